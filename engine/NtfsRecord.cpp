/*
 * Checks, repairs and reads NTFS file records from raw bytes, using little-endian reads.
 * RecordBytes validates the header and gives the size. UndoFixups restores the stride ends in
 * place. Only then does ResidentData walk the attribute list.
 */
#include "engine/NtfsRecord.h"

#include <cstring>

namespace {

constexpr size_t kStride = 512;
constexpr uint32_t kDataAttribute = 0x80;
constexpr uint32_t kEndOfAttributes = 0xFFFFFFFF;

uint32_t Read16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t Read32(std::span<const uint8_t> bytes, size_t at) {
    return Read16(bytes, at) | Read16(bytes, at + 2) << 16;
}

} // namespace

size_t TNtfsRecord::RecordBytes(std::span<const uint8_t> bytes) {
    if (bytes.size() < 48 || std::memcmp(bytes.data(), "FILE", 4) != 0)
        return 0;
    const size_t allocated = Read32(bytes, 28);
    const size_t arrayAt = Read16(bytes, 4);
    const size_t arrayCount = Read16(bytes, 6);
    // The array holds the update sequence number plus one saved pair per stride. A 1024-byte
    // record has 2 strides, so 3 entries. The whole array must fit within the first stride.
    if (allocated < kAlignment || allocated > kMaxBytes || allocated % kStride != 0 || allocated > bytes.size() ||
        arrayCount != allocated / kStride + 1 || arrayAt < 40 || arrayAt + 2 * arrayCount > kStride)
        return 0;
    return allocated;
}

bool TNtfsRecord::UndoFixups(std::span<uint8_t> record) {
    const size_t arrayAt = Read16(record, 4);
    const size_t strides = record.size() / kStride;
    // Every stride is checked before any is written, so a torn record stays unchanged.
    for (size_t k = 1; k <= strides; ++k)
        if (std::memcmp(record.data() + k * kStride - 2, record.data() + arrayAt, 2) != 0)
            return false;
    for (size_t k = 1; k <= strides; ++k)
        std::memcpy(record.data() + k * kStride - 2, record.data() + arrayAt + 2 * k, 2);
    return true;
}

std::vector<TNtfsRecord::TValue> TNtfsRecord::ResidentData(std::span<const uint8_t> record) {
    std::vector<TValue> values;
    const size_t inUse = Read32(record, 24);
    // The in-use size is clamped to the buffer, so a bad header cannot lead reads past it.
    const size_t end = inUse <= record.size() ? inUse : record.size();
    size_t at = Read16(record, 20);
    while (at + 24 <= end) {
        const uint32_t type = Read32(record, at);
        const size_t length = Read32(record, at + 4);
        // A length of at least 24 guarantees progress; a length past the in-use end stops the
        // walk.
        if (type == kEndOfAttributes || length < 24 || length > end - at)
            break;
        // Byte 8 is the non-resident flag; only resident attributes keep their value inside the
        // record.
        if (type == kDataAttribute && record[at + 8] == 0) {
            const size_t valueLength = Read32(record, at + 16);
            const size_t valueAt = Read16(record, at + 20);
            // The value must lie inside its attribute. Empty values are skipped.
            if (valueAt <= length && valueLength <= length - valueAt && valueLength > 0)
                values.push_back({at + valueAt, valueLength});
        }
        at += length;
    }
    return values;
}
