// Text in a mail charset converted to UTF-8. UTF-8, US-ASCII, ISO-8859-1 and Windows-1252 are converted here (the
// common case needs no system call); the other charsets of mail (Windows-125x, ISO-8859-x, KOI8-R/U, ISO-2022-JP,
// EUC-JP, Shift_JIS, GB2312/GBK/GB18030, Big5, EUC-KR, ...) go to the system's conversion (TSystemCharset).
// Never fails: an unknown charset, or one the system cannot convert, is read as UTF-8 where the bytes are valid
// UTF-8 and as Windows-1252 where they are not; an invalid sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

class TCharsetConverter {
public:
    // Appends `bytes`, written in `charset` (a MIME charset name, any case and common alias), to `utf8` as UTF-8.
    // An empty name or US-ASCII means "undeclared": valid UTF-8 is taken as UTF-8, anything else as
    // Windows-1252 (which is also how ISO-8859-1 is read, as mail readers do). Returns false when the charset
    // was unknown or the system could not convert it and the fallback above was used.
    static bool AppendUtf8(std::string_view charset, std::string_view bytes, std::string& utf8);
    // True when AppendUtf8 converts this charset itself or knows a system name for it.
    static bool IsKnown(std::string_view charset);

    // UTF-8 helpers shared by the decoding modules.
    static bool IsValidUtf8(std::string_view bytes);
    static void AppendCodePoint(char32_t cp, std::string& utf8);
    // Valid sequences copied, each invalid byte as U+FFFD.
    static void AppendCheckedUtf8(std::string_view bytes, std::string& utf8);
    static void AppendWindows1252(std::string_view bytes, std::string& utf8);
    // UTF-8 as UTF-16 (what the Windows W functions take); invalid bytes as U+FFFD.
    static std::u16string ToUtf16(std::string_view utf8);
    // Reads the code point at `pos` and moves `pos` past it; an invalid byte reads as U+FFFD and moves one byte.
    static char32_t NextCodePoint(std::string_view utf8, size_t& pos);
};
