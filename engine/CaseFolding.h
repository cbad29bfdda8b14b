// Unicode simple case folding (one code point to one, the table made by tools/make-case-folding), for matching
// and sorting decoded text with case ignored in every script.
#pragma once

#include <string>
#include <string_view>

class TCaseFolding {
public:
    static char32_t Fold(char32_t cp);
    // Appends `text` (UTF-8) folded. Bytes that are not valid UTF-8 are copied as they are, so that stored bytes
    // in another charset still match byte for byte.
    static void AppendFolded(std::string_view text, std::string& out);
    static std::string Folded(std::string_view text);
    // Order for sorting decoded fields: folded code point by code point, ties broken by the bytes themselves.
    // Negative, zero or positive as a is before, equal to or after b.
    static int Compare(std::string_view a, std::string_view b);
};
