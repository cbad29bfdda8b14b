/*
 * Folds case code point by code point: ASCII letters directly, everything else by a binary search
 * in a table of runs sorted by First. AppendFolded and Compare decode UTF-8 through
 * TCharsetConverter and call Fold on each code point.
 */
#include "engine/CaseFolding.h"

#include "engine/CharsetConverter.h"

#include <algorithm>
#include <cstdint>

namespace {

// Count code points from First, Step apart, each folded by adding Delta; Step is a divisor in
// Fold, so it must not be zero.
struct TFoldRun {
    uint32_t First;
    uint16_t Count;
    uint8_t Step;
    int32_t Delta;
};

constexpr TFoldRun kRuns[] = {
#include "engine/CaseFoldingData.inc"
};

} // namespace

// For a run {First 0x100, Count 3, Step 2, Delta 1}: 0x104 gives offset 4, index 2 below 3, and
// folds to 0x105; 0x101 gives offset 1, not a multiple of 2, and stays as it is.
char32_t TCaseFolding::Fold(char32_t cp) {
    if (cp < 0x80)
        return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    // The last run that starts at or before cp.
    const auto* it = std::upper_bound(std::begin(kRuns), std::end(kRuns), cp,
                                      [](char32_t c, const TFoldRun& run) { return c < run.First; });
    if (it == std::begin(kRuns))
        return cp;
    --it;
    const uint32_t offset = cp - it->First;
    if (offset % it->Step != 0 || offset / it->Step >= it->Count)
        return cp;
    return static_cast<char32_t>(static_cast<int32_t>(cp) + it->Delta);
}

void TCaseFolding::AppendFolded(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out += static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b);
            ++pos;
            continue;
        }
        const size_t start = pos;
        const char32_t cp = TCharsetConverter::NextCodePoint(text, pos);
        // A U+FFFD that the bytes do not spell out means NextCodePoint rejected a single byte, so
        // pos - start is 1.
        if (cp == 0xFFFD && text.compare(start, 3, "\xEF\xBF\xBD") != 0)
            out.append(text.substr(start, pos - start)); // not UTF-8: the byte as it is
        else
            TCharsetConverter::AppendCodePoint(Fold(cp), out);
    }
}

std::string TCaseFolding::Folded(std::string_view text) {
    std::string out;
    AppendFolded(text, out);
    return out;
}

int TCaseFolding::Compare(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = Fold(TCharsetConverter::NextCodePoint(a, i));
        const char32_t y = Fold(TCharsetConverter::NextCodePoint(b, j));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Folding found no difference: the bytes decide, so "ab" against "AB" gives 1, as 'a' is above
    // 'A', and 0 comes only for equal bytes.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}
