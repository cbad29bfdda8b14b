// The printable bytes that a run of message text may hold, and the measure of such a run. Each measure takes the
// width chosen at start-up (engine/ByteLanes.h); inline, so that the walks call the chosen width directly.
#pragma once

#include "engine/ByteLanes.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Tab, line feed, vertical tab, carriage return and 0x20..0x7E; every other byte ends a run.
inline bool IsPrintableRunByte(uint8_t byte) {
    return kPrintableBytes.Holds[byte];
}

// The number of printable bytes at the start of `bytes`.
inline size_t PrintablePrefix(std::span<const uint8_t> bytes) {
    return LaneWidth() == TLaneWidth::Vector16 ? PrintablePrefixBy16(bytes.data(), bytes.size())
                                               : PrintablePrefixBy8(bytes.data(), bytes.size());
}

// Deep scan: every byte but NUL and the other control bytes (tab, line feed, vertical tab, carriage return, ESC for
// ISO-2022 text, 0x20..0x7E and 0x80..0xFF for 8-bit charsets); form feed, DEL and the rest end a run.
inline bool IsTextRunByte(uint8_t byte) {
    return kTextBytes.Holds[byte];
}

inline size_t TextPrefix(std::span<const uint8_t> bytes) {
    return LaneWidth() == TLaneWidth::Vector16 ? TextPrefixBy16(bytes.data(), bytes.size())
                                               : TextPrefixBy8(bytes.data(), bytes.size());
}

// The number of bytes at the start of `bytes` that no deep run may hold (NUL stretches are skipped quickly).
inline size_t TextStopPrefix(std::span<const uint8_t> bytes) {
    return LaneWidth() == TLaneWidth::Vector16 ? TextStopPrefixBy16(bytes.data(), bytes.size())
                                               : TextStopPrefixBy8(bytes.data(), bytes.size());
}

// `limit` when no run of `minLength` text bytes or more (minLength at least 32) can begin in the first `limit` bytes
// of `bytes` (which reach `minLength` bytes further where they can); else a position before which neither such a
// run nor a run that reaches the end of `bytes` begins: a quick test, sixteen bytes at a time, that lets the deep
// walk pass random data without measuring its many short runs one by one, and measure only from near where a long
// run may begin.
inline size_t LongTextRunFloor(std::span<const uint8_t> bytes, size_t limit, size_t minLength) {
    return LaneWidth() == TLaneWidth::Vector16 ? LongTextRunFloorBy16(bytes.data(), bytes.size(), limit, minLength)
                                               : LongTextRunFloorBy8(bytes.data(), bytes.size(), limit, minLength);
}

