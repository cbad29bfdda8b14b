// A build without libzstd (the Windows builds): no zstd expander; zstd frames are passed over as other binary data.
#include "engine/StreamExpander.h"

std::unique_ptr<IStreamExpander> MakeZstdExpander() {
    return nullptr;
}
