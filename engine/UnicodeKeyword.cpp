#include "engine/UnicodeKeyword.h"

#include "engine/CaseFolding.h"

TUnicodeKeyword::TUnicodeKeyword(std::string_view keyword) : Folded(TCaseFolding::Folded(keyword)) {}

bool TUnicodeKeyword::FoundIn(std::string_view text) const {
    if (Folded.empty())
        return true;
    if (text.size() < Folded.size() / 3) // folding changes a code point's length by at most 3 to 1
        return false;
    // The text folded once into one buffer, then searched: one allocation per text, none per byte. UTF-8 is
    // self-synchronising, so a match of a valid keyword starts and ends on character boundaries.
    const std::string folded = TCaseFolding::Folded(text);
    return folded.find(Folded) != std::string::npos;
}
