/*
 * Keeps every appended text in one string and returns offsets into it, refusing any append that
 * would pass the size limit.
 */
#include "ui/MemorySpool.h"

#include <cstring>

uint64_t TMemorySpool::Append(std::string_view text) {
    const uint64_t offset = Texts.size();
    // Written as size > Limit - offset so that nothing overflows, even with kNoLimit; offset never
    // exceeds Limit.
    if (text.size() > Limit - offset)
        throw TSpoolError("The spool in memory reached its size limit of " + std::to_string(Limit) + " bytes.");
    Texts.append(text);
    return offset;
}

void TMemorySpool::ReadInto(uint64_t offset, size_t size, char* buffer) {
    if (offset > Texts.size() || size > Texts.size() - offset)
        throw TSpoolError("The spool in memory holds no bytes " + std::to_string(offset) + " to " +
                          std::to_string(offset + size) + ".");
    std::memcpy(buffer, Texts.data() + offset, size);
}
