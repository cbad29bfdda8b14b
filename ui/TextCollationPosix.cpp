// Where there is no Windows to ask (the list model's native tests): the order of the Windows-1252 upper-case
// mapping, byte by byte, which is what the program's comparison gives for plain letters on a western system.
#include "ui/TextCollation.h"

#include "engine/FastStrings.h"

#include <algorithm>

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
    Usable = true;
}

int TTextCollation::SystemCompare(std::string_view a, std::string_view b) {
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
