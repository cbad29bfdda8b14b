// Byte scans that test many bytes at once, in two widths that give the same answers: sixteen bytes in a vector
// register (SSE2 on x86, NEON on arm64) and eight bytes in a 64-bit word, for the processors without SSE2 that the
// 32-bit Windows release still starts on. Which width runs is chosen once, at start-up, by asking the processor.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes a run may hold, by the rules of each mode.
struct TByteClass {
    bool Holds[256];
};

// Tab, line feed, vertical tab, carriage return and 0x20..0x7E.
constexpr TByteClass MakePrintableBytes() {
    TByteClass bytes{};
    for (int byte = 0x20; byte <= 0x7E; ++byte)
        bytes.Holds[byte] = true;
    bytes.Holds[0x09] = bytes.Holds[0x0A] = bytes.Holds[0x0B] = bytes.Holds[0x0D] = true;
    return bytes;
}
// The printable bytes, ESC (ISO-2022 text) and 0x80..0xFF (8-bit charsets).
constexpr TByteClass MakeTextBytes() {
    TByteClass bytes = MakePrintableBytes();
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        bytes.Holds[byte] = true;
    bytes.Holds[0x1B] = true;
    return bytes;
}
inline constexpr TByteClass kPrintableBytes = MakePrintableBytes();
inline constexpr TByteClass kTextBytes = MakeTextBytes();

enum class TLaneWidth { Word8, Vector16 };

// The width the scans take: Vector16 where the processor has a vector unit (every 64-bit one), Word8 otherwise.
// Read inline: the walks ask once per run, and random data has many short runs.
extern TLaneWidth chosenLaneWidth;
inline TLaneWidth LaneWidth() {
    return chosenLaneWidth;
}
// Makes every scan take `width` from now on, so that tests run the whole program on either path.
void SetLaneWidth(TLaneWidth width);

// Each scan in both widths; callers normally use the ones that follow the chosen width (below, and the text
// measures of engine/PrintableRun.h).
//   PrintablePrefix, TextPrefix: the number of bytes at the start that a standard or deep run may hold.
//   TextStopPrefix: the number of bytes at the start that no deep run may hold.
//   LongTextRunFloor: where a run of minLength deep-run bytes or more (minLength at least 32) may begin first among
//     the first `limit` bytes (which reach minLength further where they can): `limit` when none can; below it, a
//     position before which neither such a run nor one that reaches the end of the bytes begins.
//   LastLineStart: the start of the last line that begins at or before `at` and at or after `from` (a line start).
//   NextNoteworthyLine: the first q in [max(from, 1), to) where text[q - 1] is LF and text[q] is LF, CR or 'F';
//     `to` when there is none.
size_t PrintablePrefixBy16(const uint8_t* bytes, size_t size);
size_t PrintablePrefixBy8(const uint8_t* bytes, size_t size);
size_t TextPrefixBy16(const uint8_t* bytes, size_t size);
size_t TextPrefixBy8(const uint8_t* bytes, size_t size);
size_t TextStopPrefixBy16(const uint8_t* bytes, size_t size);
size_t TextStopPrefixBy8(const uint8_t* bytes, size_t size);
size_t LongTextRunFloorBy16(const uint8_t* bytes, size_t size, size_t limit, size_t minLength);
size_t LongTextRunFloorBy8(const uint8_t* bytes, size_t size, size_t limit, size_t minLength);
size_t LastLineStartBy16(const char* text, size_t from, size_t at);
size_t LastLineStartBy8(const char* text, size_t from, size_t at);
size_t NextNoteworthyLineBy16(const char* text, size_t from, size_t to);
size_t NextNoteworthyLineBy8(const char* text, size_t from, size_t to);

size_t LastLineStart(const char* text, size_t from, size_t at);
size_t NextNoteworthyLine(const char* text, size_t from, size_t to);
