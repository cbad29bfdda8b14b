#include "engine/UnicodeKeyword.h"

#include "engine/CaseFolding.h"

namespace {

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// `folded` (ASCII, folded) in `text` (ASCII) with ASCII letters of either case.
bool FoundInAscii(std::string_view text, std::string_view folded) {
    if (text.size() < folded.size())
        return false;
    const char first = folded[0];
    const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - ('a' - 'A')) : first;
    const size_t last = text.size() - folded.size();
    for (size_t at = 0; at <= last; ++at) {
        if (text[at] != first && text[at] != firstUpper)
            continue;
        size_t k = 1;
        while (k < folded.size() && AsciiLower(text[at + k]) == folded[k])
            ++k;
        if (k == folded.size())
            return true;
    }
    return false;
}

bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

TUnicodeKeyword::TUnicodeKeyword(std::string_view keyword)
    : Folded(TCaseFolding::Folded(keyword)), IsAsciiKeyword(IsAscii(Folded)) {}

bool TUnicodeKeyword::FoundIn(std::string_view text) const {
    if (Folded.empty())
        return true;
    if (text.size() < Folded.size() / 3) // folding changes a code point's length by at most 3 to 1
        return false;
    // ASCII folds to ASCII letter by letter: no copy of the text is needed. (Only non-ASCII text can fold into
    // ASCII, as the Kelvin sign does into k.)
    if (IsAsciiKeyword && IsAscii(text))
        return FoundInAscii(text, Folded);
    // The text folded once into one buffer, then searched: one allocation per text, none per byte. UTF-8 is
    // self-synchronising, so a match of a valid keyword starts and ends on character boundaries.
    const std::string folded = TCaseFolding::Folded(text);
    return folded.find(Folded) != std::string::npos;
}
