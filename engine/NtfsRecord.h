// An NTFS file record ("FILE", 1 KiB as a rule): a small file's bytes are kept inside it (a resident $DATA
// attribute). On disk the last two bytes of each 512-byte stride of the record hold the update sequence number;
// their true bytes sit in the record's update sequence array. The fixups are undone before the record is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class TNtfsRecord {
public:
    // Records are this many bytes at most and lie at multiples of kAlignment bytes on the volume.
    static constexpr size_t kMaxBytes = 4096;
    static constexpr size_t kAlignment = 1024;

    // The record's size when `bytes` begin a file record ("FILE", a sane update sequence array and size); 0 when
    // they do not.
    static size_t RecordBytes(std::span<const uint8_t> bytes);

    // Puts the true bytes back at the end of each 512-byte stride of `record` (RecordBytes() long). False, and
    // `record` unchanged, when a stride's end does not hold the update sequence number (a torn record).
    static bool UndoFixups(std::span<uint8_t> record);

    // Where the values of the resident $DATA attributes lie in a record whose fixups are undone: offset from the
    // record's start and length.
    struct TValue {
        size_t Offset;
        size_t Length;
    };
    static std::vector<TValue> ResidentData(std::span<const uint8_t> record);
};
