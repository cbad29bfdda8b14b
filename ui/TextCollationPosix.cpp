// Where there is no Windows to ask (the list model's native tests): Windows-1252 as the code page, in the order
// of its upper-case mapping, byte by byte, which is what the program's comparison gives for plain letters on a
// western system.
#include "ui/TextCollation.h"

#include "engine/CharsetConverter.h"
#include "engine/FastStrings.h"

#include <algorithm>

namespace {

std::array<char32_t, 256> CodePointsOfWindows1252() {
    std::array<char32_t, 256> codePoints{};
    for (int b = 0; b < 256; ++b) {
        std::string utf8;
        TCharsetConverter::AppendWindows1252(std::string_view(reinterpret_cast<const char*>(&b), 1), utf8);
        size_t pos = 0;
        codePoints[b] = TCharsetConverter::NextCodePoint(utf8, pos);
    }
    return codePoints;
}

} // namespace

TTextCollation::TTextCollation() {
    const TAnsiCaseTable& upper = AnsiUpperTable();
    // Codes from 1 up in the order of the upper-case bytes; a byte and its capital share one.
    std::array<uint8_t, 256> codeOfUpper{};
    for (int b = 1; b < 256; ++b)
        codeOfUpper[upper[b]] = 1;
    uint8_t next = 1;
    for (int b = 1; b < 256; ++b)
        if (codeOfUpper[b])
            codeOfUpper[b] = next++;
    for (int b = 1; b < 256; ++b) {
        Bytes[b].Codes[0] = codeOfUpper[upper[b]];
        Bytes[b].Count = 1;
    }
    Bytes[0].Simple = false;
    LearnCodePoints(CodePointsOfWindows1252());
    Usable = true;
}

std::string TTextCollation::AnsiText(std::string_view utf8) {
    static const TTextCollation& collation = Instance();
    std::string ansi;
    for (size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = TCharsetConverter::NextCodePoint(utf8, pos);
        const uint8_t byte = collation.AnsiByte(cp);
        ansi += byte != 0 || cp == 0 ? static_cast<char>(byte) : '?';
    }
    return ansi;
}

int TTextCollation::SystemCompare(std::string_view utf8A, std::string_view utf8B) {
    const std::string a = AnsiText(utf8A), b = AnsiText(utf8B);
    const TAnsiCaseTable& upper = AnsiUpperTable();
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char ca = upper[static_cast<unsigned char>(a[i])];
        const unsigned char cb = upper[static_cast<unsigned char>(b[i])];
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
