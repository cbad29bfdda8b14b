#include "engine/Processor.h"

#include <cpuid.h>

// The Windows builds are x86: cpuid leaf 1 reports SSE2 in bit 26 of EDX (every x86-64 processor has it).
bool ProcessorHasVectorUnit() {
    if (sizeof(void*) >= 8)
        return true;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
}
