// An NTFS file record made in memory for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A 1 KiB file record holding `value` in a resident $DATA attribute, as written to disk: the last two bytes of
// each stride replaced by the update sequence number 0x0007.
inline std::vector<uint8_t> FileRecord(const std::string& value, size_t valueAt) {
    std::vector<uint8_t> record(1024, 0);
    std::memcpy(record.data(), "FILE", 4);
    auto put = [&](size_t at, uint64_t v, size_t n) {
        for (size_t k = 0; k < n; ++k)
            record[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    put(4, 48, 2);  // update sequence array at 48
    put(6, 3, 2);   // number, then one entry per stride
    put(20, 56, 2); // first attribute
    put(28, 1024, 4);
    const size_t attr = 56;
    put(attr, 0x80, 4);
    put(attr + 4, (24 + value.size() + 7) / 8 * 8 + (valueAt - attr - 24), 4);
    put(attr + 16, value.size(), 4);
    put(attr + 20, valueAt - attr, 2);
    std::memcpy(record.data() + valueAt, value.data(), value.size());
    const size_t end = attr + 4 + 0 + (record[attr + 4] | record[attr + 5] << 8);
    put(end - 4, 0xFFFFFFFF, 4);
    put(24, end + 4, 4);
    put(48, 0x0007, 2);
    for (size_t k = 1; k <= 2; ++k) {
        record[48 + 2 * k] = record[k * 512 - 2];
        record[48 + 2 * k + 1] = record[k * 512 - 1];
        put(k * 512 - 2, 0x0007, 2);
    }
    return record;
}
