// The two other Japanese mail charsets rewritten as Shift_JIS (code page 932), for a system that converts
// Shift_JIS but has no converter for ISO-2022-JP or EUC-JP (Wine; a Windows without those code pages). All three
// encode the same JIS X 0208 characters, so the rewrite is arithmetic.
#pragma once

#include <string>
#include <string_view>

class TJisTranscoding {
public:
    // ISO-2022-JP (and CP50221's half-width katakana): escape sequences switch between ASCII, JIS-Roman, JIS X
    // 0208 and katakana. A pair that is no JIS X 0208 character, or JIS X 0212 text, becomes the geta mark.
    static std::string Iso2022JpToShiftJis(std::string_view bytes);
    // EUC-JP: JIS X 0208 pairs with the high bit set, 0x8E for half-width katakana, 0x8F for JIS X 0212 (no
    // Shift_JIS form: the geta mark).
    static std::string EucJpToShiftJis(std::string_view bytes);
};
