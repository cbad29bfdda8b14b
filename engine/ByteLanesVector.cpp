// The sixteen-byte scans, through GCC's portable vector extension: SSE2 on x86, NEON on arm64. The 32-bit x86
// build compiles this file alone with SSE2 (engine/CMakeLists.txt) and calls it only where the processor has SSE2,
// so nothing here may be shared with other files: every helper has internal linkage and no library header is used.
#include "engine/ByteLanes.h"
#include "engine/ByteLaneLoops.h"

namespace {

using TByteVector = int8_t __attribute__((vector_size(16)));
using TUByteVector = uint8_t __attribute__((vector_size(16)));

// Compared as signed bytes, "below 0x20" also takes 0x80..0xFF; tab, line feed, vertical tab and carriage return
// are let through, DEL is not.
TByteVector PrintableStops(const uint8_t* bytes) {
    TByteVector lanes;
    __builtin_memcpy(&lanes, bytes, sizeof lanes);
    const TByteVector control = lanes < 0x20;
    const TByteVector allowed = ((lanes >= 0x09) & (lanes <= 0x0B)) | (lanes == 0x0D);
    return (control & ~allowed) | (lanes == 0x7F);
}

// The same for deep runs: compared as unsigned bytes, so 0x80..0xFF belong to the text; ESC does too.
TByteVector TextStops(const uint8_t* bytes) {
    TUByteVector lanes;
    __builtin_memcpy(&lanes, bytes, sizeof lanes);
    const TByteVector control = lanes < 0x20;
    const TByteVector allowed = ((lanes >= 0x09) & (lanes <= 0x0B)) | (lanes == 0x0D) | (lanes == 0x1B);
    return (control & ~allowed) | (lanes == 0x7F);
}

// Every byte that TextStops finds, and tab, vertical tab and ESC too: fewer compares, for text that holds no control
// byte but its line ends.
TByteVector MaybeTextStops(const uint8_t* bytes) {
    TUByteVector lanes;
    __builtin_memcpy(&lanes, bytes, sizeof lanes);
    return ((lanes < 0x20) & ~((lanes == 0x0A) | (lanes == 0x0D))) | (lanes == 0x7F);
}

// The lanes of the sixteen positions from `at` on where a noteworthy line begins (see NextNoteworthyLine).
TByteVector NoteworthyLanes(const uint8_t* at) {
    TByteVector previous, current;
    __builtin_memcpy(&previous, at - 1, sizeof previous);
    __builtin_memcpy(&current, at, sizeof current);
    return (previous == '\n') & ((current == '\n') | (current == '\r') | (current == 'F'));
}

void Halves(TByteVector lanes, uint64_t (&halves)[2]) {
    __builtin_memcpy(halves, &lanes, sizeof halves);
}

bool AnyLane(TByteVector lanes) {
    uint64_t halves[2];
    Halves(lanes, halves);
    return (halves[0] | halves[1]) != 0;
}

// The block tests of ByteLaneLoops.h for sixteen bytes; the wide steps test four blocks at once, merging the lanes before
// the one test that leaves the vector unit, which costs more than the compares.
struct TVectorLanes {
    static constexpr ptrdiff_t kBlock = 16;
    static constexpr ptrdiff_t kWide = 64;

    static bool HasPrintableStop(const uint8_t* p) { return AnyLane(PrintableStops(p)); }
    static bool HasPrintableStopWide(const uint8_t* p) {
        return AnyLane(PrintableStops(p) | PrintableStops(p + 16) | PrintableStops(p + 32) | PrintableStops(p + 48));
    }
    static bool HasTextStop(const uint8_t* p) { return AnyLane(TextStops(p)); }
    static bool HasTextStopWide(const uint8_t* p) {
        return AnyLane(TextStops(p) | TextStops(p + 16) | TextStops(p + 32) | TextStops(p + 48));
    }
    static bool MayHaveTextStopWide(const uint8_t* p) {
        return AnyLane(MaybeTextStops(p) | MaybeTextStops(p + 16) | MaybeTextStops(p + 32) | MaybeTextStops(p + 48));
    }
    static bool AllTextStops(const uint8_t* p) {
        uint64_t halves[2];
        Halves(TextStops(p), halves);
        return (halves[0] & halves[1]) == ~uint64_t{0};
    }
    static bool CleanTextBlock16(const uint8_t* p) { return !HasTextStop(p); }
    static int LastLineFeed(const uint8_t* p) {
        TByteVector lanes;
        __builtin_memcpy(&lanes, p, sizeof lanes);
        uint64_t halves[2];
        Halves(lanes == '\n', halves);
        if (halves[1] != 0)
            return 8 + LastHitByte(halves[1]);
        if (halves[0] != 0)
            return LastHitByte(halves[0]);
        return -1;
    }
    static bool Noteworthy(const uint8_t* p) { return AnyLane(NoteworthyLanes(p)); }
    static bool NoteworthyWide(const uint8_t* p) {
        return AnyLane(NoteworthyLanes(p) | NoteworthyLanes(p + 16) | NoteworthyLanes(p + 32) |
                       NoteworthyLanes(p + 48));
    }
};

} // namespace

size_t PrintablePrefixBy16(const uint8_t* bytes, size_t size) {
    return PrintablePrefixOf<TVectorLanes>(bytes, size);
}

size_t TextPrefixBy16(const uint8_t* bytes, size_t size) {
    return TextPrefixOf<TVectorLanes>(bytes, size);
}

size_t TextStopPrefixBy16(const uint8_t* bytes, size_t size) {
    return TextStopPrefixOf<TVectorLanes>(bytes, size);
}

size_t LongTextRunFloorBy16(const uint8_t* bytes, size_t size, size_t limit, size_t minLength) {
    return LongTextRunFloorOf<TVectorLanes>(bytes, size, limit, minLength);
}

size_t LastLineStartBy16(const char* text, size_t from, size_t at) {
    return LastLineStartOf<TVectorLanes>(text, from, at);
}

size_t NextNoteworthyLineBy16(const char* text, size_t from, size_t to) {
    return NextNoteworthyLineOf<TVectorLanes>(text, from, to);
}
