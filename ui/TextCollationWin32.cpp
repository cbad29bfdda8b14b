#include "ui/TextCollation.h"

#include "engine/CharsetConverter.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

// A sort key's primary section: two-byte weights up to the first level separator (1). Empty when the key
// does not have that shape.
struct TSortKey {
    std::vector<uint16_t> Primary;
    bool OnlyPrimary = false; // every later level is empty
    bool Shaped = false;
};

TSortKey SortKeyOfByte(char byte) {
    unsigned char key[64] = {};
    int length = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, &byte, 1,
                              reinterpret_cast<char*>(key), sizeof(key));
    TSortKey result;
    int p = 0;
    while (p + 1 < length && key[p] != 1) {
        result.Primary.push_back(static_cast<uint16_t>(key[p] << 8 | key[p + 1]));
        p += 2;
    }
    if (p >= length || key[p] != 1)
        return result;
    result.Shaped = true;
    // What follows the primary weights when nothing else has weight: the separators of the later levels
    // and the end.
    const unsigned char kEmptyLevels[] = {1, 1, 1, 1, 0};
    result.OnlyPrimary = length - p == static_cast<int>(sizeof(kEmptyLevels)) &&
                         std::equal(kEmptyLevels, kEmptyLevels + sizeof(kEmptyLevels), key + p);
    return result;
}

} // namespace

TTextCollation::TTextCollation() {
    CPINFO codePage = {};
    if (!GetCPInfo(CP_ACP, &codePage) || codePage.MaxCharSize != 1)
        return;
    std::vector<TSortKey> keys(256);
    std::map<uint16_t, uint8_t> codes; // every primary weight in use, in order
    for (int b = 1; b < 256; ++b) {
        keys[b] = SortKeyOfByte(static_cast<char>(b));
        if (!keys[b].Shaped || keys[b].Primary.size() > 3)
            return;
        for (uint16_t weight : keys[b].Primary)
            codes[weight] = 0;
    }
    if (codes.size() >= kBeyondCodePage) // the codes stay below the mark of characters the code page lacks
        return;
    uint8_t next = 1;
    for (auto& entry : codes)
        entry.second = next++;
    for (int b = 1; b < 256; ++b) {
        TByteWeights& weights = Bytes[b];
        weights.Count = static_cast<uint8_t>(keys[b].Primary.size());
        for (size_t i = 0; i < keys[b].Primary.size(); ++i)
            weights.Codes[i] = codes[keys[b].Primary[i]];
        weights.Simple = keys[b].OnlyPrimary;
    }
    Bytes[0].Simple = false; // the list shows texts up to their first zero byte; leave zeros to the system
    std::array<char32_t, 256> codePoints{};
    for (int b = 0x80; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t unit = 0;
        if (MultiByteToWideChar(CP_ACP, 0, &byte, 1, &unit, 1) == 1) // as TUnicodeUi::FromAnsi reads it
            codePoints[b] = unit;
    }
    LearnCodePoints(codePoints);
    Usable = true;
}

std::string TTextCollation::AnsiText(std::string_view utf8) {
    const std::u16string wide = TCharsetConverter::ToUtf16(utf8);
    if (wide.empty())
        return {};
    const auto* units = reinterpret_cast<const wchar_t*>(wide.data());
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_ACP, 0, units, size, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, units, size, ansi.data(), length, nullptr, nullptr);
    return ansi;
}

int TTextCollation::SystemCompare(std::string_view utf8A, std::string_view utf8B) {
    const std::string a = AnsiText(utf8A), b = AnsiText(utf8B);
    int order = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                               static_cast<int>(b.size()));
    return order == 0 ? 0 : order - CSTR_EQUAL;
}
