/*
 * Decides which bytes a run may hold by table lookup and measures runs at the start of a span.
 * Each measure calls either the sixteen-byte vector path or the eight-byte path, as LaneWidth
 * reports.
 */
#include "engine/PrintableRun.h"

#include "engine/ByteLanes.h"

bool IsPrintableRunByte(uint8_t byte) {
    return kPrintableBytes.Holds[byte];
}

size_t PrintablePrefix(std::span<const uint8_t> bytes) {
    return LaneWidth() == TLaneWidth::Vector16 ? PrintablePrefixBy16(bytes.data(), bytes.size())
                                               : PrintablePrefixBy8(bytes.data(), bytes.size());
}

bool IsTextRunByte(uint8_t byte) {
    return kTextBytes.Holds[byte];
}

size_t TextPrefix(std::span<const uint8_t> bytes) {
    return LaneWidth() == TLaneWidth::Vector16 ? TextPrefixBy16(bytes.data(), bytes.size())
                                               : TextPrefixBy8(bytes.data(), bytes.size());
}

// Counts the leading bytes that no text run may hold, so a caller can jump past them before
// measuring with TextPrefix.
size_t TextStopPrefix(std::span<const uint8_t> bytes) {
    return LaneWidth() == TLaneWidth::Vector16 ? TextStopPrefixBy16(bytes.data(), bytes.size())
                                               : TextStopPrefixBy8(bytes.data(), bytes.size());
}

bool MayHoldLongTextRun(std::span<const uint8_t> bytes, size_t limit, size_t minLength) {
    return LaneWidth() == TLaneWidth::Vector16 ? MayHoldLongTextRunBy16(bytes.data(), bytes.size(), limit, minLength)
                                               : MayHoldLongTextRunBy8(bytes.data(), bytes.size(), limit, minLength);
}
