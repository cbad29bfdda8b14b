#include "engine/ByteLanes.h"
#include "engine/ByteLaneLoops.h"

#include "engine/Processor.h"

#include <cstdlib>
#include <cstring>

namespace {

// Eight bytes at once in plain integer arithmetic.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

uint64_t Word(const uint8_t* bytes) {
    uint64_t word;
    __builtin_memcpy(&word, bytes, sizeof word);
    return word;
}

// 0x80 in every byte of `x` that is zero, and nothing elsewhere: exact per byte (no borrow crosses bytes).
uint64_t ZeroBytes(uint64_t x) {
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}
uint64_t BytesEqual(uint64_t word, uint8_t value) {
    return ZeroBytes(word ^ (value * kOnes));
}

uint64_t PrintableStops(const uint8_t* bytes) {
    const uint64_t word = Word(bytes);
    // Bytes whose bits 5 and 6 are clear: the control bytes 0x00..0x1F (and 0x80..0x9F, stopped anyway).
    const uint64_t control = ZeroBytes(word & (0x60 * kOnes));
    const uint64_t allowed =
        BytesEqual(word, 0x09) | BytesEqual(word, 0x0A) | BytesEqual(word, 0x0B) | BytesEqual(word, 0x0D);
    return (word & kHigh) | (control & ~allowed) | BytesEqual(word, 0x7F);
}

uint64_t TextStops(const uint8_t* bytes) {
    const uint64_t word = Word(bytes);
    // Bytes whose three top bits are clear: the control bytes 0x00..0x1F only.
    const uint64_t control = ZeroBytes(word & (0xE0 * kOnes));
    const uint64_t allowed = BytesEqual(word, 0x09) | BytesEqual(word, 0x0A) | BytesEqual(word, 0x0B) |
                             BytesEqual(word, 0x0D) | BytesEqual(word, 0x1B);
    return (control & ~allowed) | BytesEqual(word, 0x7F);
}

// The block tests of ByteLaneLoops.h for eight bytes; a wide step is one block (merging words gains nothing).
struct TWordLanes {
    static constexpr ptrdiff_t kBlock = 8;
    static constexpr ptrdiff_t kWide = 8;

    static bool HasPrintableStop(const uint8_t* p) { return PrintableStops(p) != 0; }
    static bool HasPrintableStopWide(const uint8_t* p) { return HasPrintableStop(p); }
    static bool HasTextStop(const uint8_t* p) { return TextStops(p) != 0; }
    static bool HasTextStopWide(const uint8_t* p) { return HasTextStop(p); }
    static bool MayHaveTextStopWide(const uint8_t* p) { return HasTextStop(p); } // no cheaper test here
    static bool AllTextStops(const uint8_t* p) { return TextStops(p) == kHigh; }
    static bool CleanTextBlock16(const uint8_t* p) { return (TextStops(p) | TextStops(p + 8)) == 0; }
    static int LastLineFeed(const uint8_t* p) {
        const uint64_t hits = BytesEqual(Word(p), '\n');
        return hits != 0 ? LastHitByte(hits) : -1;
    }
    static bool Noteworthy(const uint8_t* p) {
        const uint64_t current = Word(p);
        return (BytesEqual(Word(p - 1), '\n') &
                (BytesEqual(current, '\n') | BytesEqual(current, '\r') | BytesEqual(current, 'F'))) != 0;
    }
    static bool NoteworthyWide(const uint8_t* p) { return Noteworthy(p); }
};

// OSTREVAN_LANE_WIDTH=8 in the environment makes a processor with a vector unit take the eight-byte paths too, so
// that whole scans and their benchmarks run on the paths the oldest processors take.
TLaneWidth StartWidth() {
    const char* forced = std::getenv("OSTREVAN_LANE_WIDTH");
    if (forced != nullptr && std::strcmp(forced, "8") == 0)
        return TLaneWidth::Word8;
    return ProcessorHasVectorUnit() ? TLaneWidth::Vector16 : TLaneWidth::Word8;
}

} // namespace

// Zero (Word8) until start-up has asked the processor: safe on any processor.
TLaneWidth chosenLaneWidth = StartWidth();

void SetLaneWidth(TLaneWidth width) {
    chosenLaneWidth = width;
}

size_t PrintablePrefixBy8(const uint8_t* bytes, size_t size) {
    return PrintablePrefixOf<TWordLanes>(bytes, size);
}

size_t TextPrefixBy8(const uint8_t* bytes, size_t size) {
    return TextPrefixOf<TWordLanes>(bytes, size);
}

size_t TextStopPrefixBy8(const uint8_t* bytes, size_t size) {
    return TextStopPrefixOf<TWordLanes>(bytes, size);
}

size_t LongTextRunFloorBy8(const uint8_t* bytes, size_t size, size_t limit, size_t minLength) {
    return LongTextRunFloorOf<TWordLanes>(bytes, size, limit, minLength);
}

size_t LastLineStartBy8(const char* text, size_t from, size_t at) {
    return LastLineStartOf<TWordLanes>(text, from, at);
}

size_t NextNoteworthyLineBy8(const char* text, size_t from, size_t to) {
    return NextNoteworthyLineOf<TWordLanes>(text, from, to);
}

size_t LastLineStart(const char* text, size_t from, size_t at) {
    return chosenLaneWidth == TLaneWidth::Vector16 ? LastLineStartBy16(text, from, at) : LastLineStartBy8(text, from, at);
}

size_t NextNoteworthyLine(const char* text, size_t from, size_t to) {
    return chosenLaneWidth == TLaneWidth::Vector16 ? NextNoteworthyLineBy16(text, from, to)
                                               : NextNoteworthyLineBy8(text, from, to);
}
