#include "engine/Processor.h"

// The native builds run on 64-bit processors, all of which have a vector unit; a 32-bit build takes the 8-byte
// paths, which every processor runs.
bool ProcessorHasVectorUnit() {
    return sizeof(void*) >= 8;
}
