// Numbers as the on-disk formats read here (zip, btrfs, Dovecot and NTFS records) store them: little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// The unsigned number in the `bytes` (at most 8) bytes at `p`, least significant first.
inline uint64_t LittleEndian(const uint8_t* p, size_t bytes) {
    uint64_t value = 0;
    for (size_t k = bytes; k-- > 0;)
        value = value << 8 | p[k];
    return value;
}
