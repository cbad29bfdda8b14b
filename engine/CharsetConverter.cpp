/*
 * Turns text in a declared charset into UTF-8 and works on UTF-8 itself: checking, decoding,
 * encoding and turning it into UTF-16. A charset name is reduced to a key by MakeKey and looked up
 * by binary search in kCharsets, and the entry's kind picks the path: UTF-8 is copied with bad
 * bytes replaced, Windows-1252 and its aliases and three ISO-8859 parts are decoded from built-in
 * tables, and the rest go to TSystemCharset, with a Shift_JIS rewrite for ISO-2022-JP and EUC-JP.
 * Undeclared names, and system conversions that fail, fall back to copying valid UTF-8 or reading
 * the bytes as Windows-1252. ValidSequenceLength is the one UTF-8 rule that IsValidUtf8,
 * NextCodePoint and AppendCheckedUtf8 share.
 */
#include "engine/CharsetConverter.h"

#include "engine/JisTranscoding.h"
#include "engine/SystemCharset.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// Iso8859_10, Iso8859_14 and Iso8859_16 must stay next to each other in this order, because
// AppendUtf8 picks the row of kIsoUpperHalves by subtracting Iso8859_10. Undeclared entries take
// the fallback path of AppendUtf8 but still count as known.
enum class TKind : uint8_t { Undeclared, Utf8, Windows1252, Iso8859_10, Iso8859_14, Iso8859_16, System };

struct TCharsetEntry {
    // Keys longer than the 24 characters MakeKey keeps can never be found.
    const char* Key; // the name lower-cased, without '-', '_', ' ' and '.'
    TKind Kind;
    // Read only for TKind::System entries; the other kinds leave it empty.
    TSystemCharsetName System;
};

// Sorted by Key (checked once at first use); the names and aliases met in mail.
constexpr TCharsetEntry kCharsets[] = {
    {"646", TKind::Undeclared, {}},
    {"ansix341968", TKind::Undeclared, {}},
    {"ascii", TKind::Undeclared, {}},
    {"big5", TKind::System, {"BIG5", {950}}},
    {"big5hkscs", TKind::System, {"BIG5-HKSCS", {950}}},
    {"cp1250", TKind::System, {"CP1250", {1250}}},
    {"cp1251", TKind::System, {"CP1251", {1251}}},
    {"cp1252", TKind::Windows1252, {}},
    {"cp1253", TKind::System, {"CP1253", {1253}}},
    {"cp1254", TKind::System, {"CP1254", {1254}}},
    {"cp1255", TKind::System, {"CP1255", {1255}}},
    {"cp1256", TKind::System, {"CP1256", {1256}}},
    {"cp1257", TKind::System, {"CP1257", {1257}}},
    {"cp1258", TKind::System, {"CP1258", {1258}}},
    {"cp819", TKind::Windows1252, {}},
    {"cp874", TKind::System, {"CP874", {874}}},
    {"cp932", TKind::System, {"CP932", {932}}},
    {"cp936", TKind::System, {"GBK", {936}}},
    {"cp949", TKind::System, {"CP949", {949, 51949}}},
    {"cp950", TKind::System, {"BIG5", {950}}},
    {"csbig5", TKind::System, {"BIG5", {950}}},
    {"csgb2312", TKind::System, {"GBK", {936}}},
    {"csiso2022jp", TKind::System, {"ISO-2022-JP", {50220, 50221}}},
    {"csshiftjis", TKind::System, {"CP932", {932}}},
    {"eucjp", TKind::System, {"EUC-JP", {20932, 51932}}},
    {"euckr", TKind::System, {"CP949", {949, 51949}}},
    {"gb18030", TKind::System, {"GB18030", {54936, 936}}},
    {"gb2312", TKind::System, {"GBK", {936}}},
    {"gbk", TKind::System, {"GBK", {936}}},
    {"ibm819", TKind::Windows1252, {}},
    {"iso2022jp", TKind::System, {"ISO-2022-JP", {50220, 50221}}},
    {"iso646us", TKind::Undeclared, {}},
    {"iso88591", TKind::Windows1252, {}},
    {"iso885910", TKind::Iso8859_10, {}},
    {"iso885911", TKind::System, {"ISO-8859-11", {874}}},
    {"iso885913", TKind::System, {"ISO-8859-13", {28603}}},
    {"iso885914", TKind::Iso8859_14, {}},
    {"iso885915", TKind::System, {"ISO-8859-15", {28605}}},
    {"iso885916", TKind::Iso8859_16, {}},
    {"iso88592", TKind::System, {"ISO-8859-2", {28592}}},
    {"iso88593", TKind::System, {"ISO-8859-3", {28593}}},
    {"iso88594", TKind::System, {"ISO-8859-4", {28594}}},
    {"iso88595", TKind::System, {"ISO-8859-5", {28595}}},
    {"iso88596", TKind::System, {"ISO-8859-6", {28596}}},
    {"iso88597", TKind::System, {"ISO-8859-7", {28597}}},
    {"iso88598", TKind::System, {"ISO-8859-8", {28598}}},
    {"iso88598i", TKind::System, {"ISO-8859-8", {38598, 28598}}},
    {"iso88599", TKind::System, {"ISO-8859-9", {28599}}},
    {"koi8r", TKind::System, {"KOI8-R", {20866}}},
    {"koi8u", TKind::System, {"KOI8-U", {21866}}},
    {"ksc56011987", TKind::System, {"CP949", {949, 51949}}},
    {"latin1", TKind::Windows1252, {}},
    {"latin2", TKind::System, {"ISO-8859-2", {28592}}},
    {"latin9", TKind::System, {"ISO-8859-15", {28605}}},
    {"mskanji", TKind::System, {"CP932", {932}}},
    {"shiftjis", TKind::System, {"CP932", {932}}},
    {"sjis", TKind::System, {"CP932", {932}}},
    {"tis620", TKind::System, {"CP874", {874}}},
    {"uhc", TKind::System, {"CP949", {949, 51949}}},
    {"usascii", TKind::Undeclared, {}},
    {"utf7", TKind::System, {"UTF-7", {65000}}},
    {"utf8", TKind::Utf8, {}},
    {"windows1250", TKind::System, {"CP1250", {1250}}},
    {"windows1251", TKind::System, {"CP1251", {1251}}},
    {"windows1252", TKind::Windows1252, {}},
    {"windows1253", TKind::System, {"CP1253", {1253}}},
    {"windows1254", TKind::System, {"CP1254", {1254}}},
    {"windows1255", TKind::System, {"CP1255", {1255}}},
    {"windows1256", TKind::System, {"CP1256", {1256}}},
    {"windows1257", TKind::System, {"CP1257", {1257}}},
    {"windows1258", TKind::System, {"CP1258", {1258}}},
    {"windows31j", TKind::System, {"CP932", {932}}},
    {"windows874", TKind::System, {"CP874", {874}}},
    {"windows936", TKind::System, {"GBK", {936}}},
    {"windows949", TKind::System, {"CP949", {949, 51949}}},
    {"xeucjp", TKind::System, {"EUC-JP", {20932, 51932}}},
    {"xgbk", TKind::System, {"GBK", {936}}},
    {"xsjis", TKind::System, {"CP932", {932}}},
    {"xuserdefined", TKind::Windows1252, {}},
};

// The upper halves (0xA0..0xFF) of the ISO-8859 parts that Windows has no code page for, converted here so
// that they read the same everywhere (from the ISO 8859 tables; 0x80..0x9F are the C1 controls).
constexpr char16_t kIsoUpperHalves[3][96] = {
    // ISO-8859-10
    {
      0x00A0, 0x0104, 0x0112, 0x0122, 0x012A, 0x0128, 0x0136, 0x00A7, 0x013B, 0x0110, 0x0160, 0x0166,
      0x017D, 0x00AD, 0x016A, 0x014A, 0x00B0, 0x0105, 0x0113, 0x0123, 0x012B, 0x0129, 0x0137, 0x00B7,
      0x013C, 0x0111, 0x0161, 0x0167, 0x017E, 0x2015, 0x016B, 0x014B, 0x0100, 0x00C1, 0x00C2, 0x00C3,
      0x00C4, 0x00C5, 0x00C6, 0x012E, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x0116, 0x00CD, 0x00CE, 0x00CF,
      0x00D0, 0x0145, 0x014C, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x0168, 0x00D8, 0x0172, 0x00DA, 0x00DB,
      0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x0101, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x012F,
      0x010D, 0x00E9, 0x0119, 0x00EB, 0x0117, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x0146, 0x014D, 0x00F3,
      0x00F4, 0x00F5, 0x00F6, 0x0169, 0x00F8, 0x0173, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x0138,
    },
    // ISO-8859-14
    {
      0x00A0, 0x1E02, 0x1E03, 0x00A3, 0x010A, 0x010B, 0x1E0A, 0x00A7, 0x1E80, 0x00A9, 0x1E82, 0x1E0B,
      0x1EF2, 0x00AD, 0x00AE, 0x0178, 0x1E1E, 0x1E1F, 0x0120, 0x0121, 0x1E40, 0x1E41, 0x00B6, 0x1E56,
      0x1E81, 0x1E57, 0x1E83, 0x1E60, 0x1EF3, 0x1E84, 0x1E85, 0x1E61, 0x00C0, 0x00C1, 0x00C2, 0x00C3,
      0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
      0x0174, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x1E6A, 0x00D8, 0x00D9, 0x00DA, 0x00DB,
      0x00DC, 0x00DD, 0x0176, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
      0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0175, 0x00F1, 0x00F2, 0x00F3,
      0x00F4, 0x00F5, 0x00F6, 0x1E6B, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x0177, 0x00FF,
    },
    // ISO-8859-16
    {
      0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
      0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
      0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
      0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
      0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
      0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
      0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
      0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
    },
};

// The name as a table key: lower case, separators dropped, a ":1987"-style suffix and quotes cut off.
// Longer names than any key are no key at all.
bool MakeKey(std::string_view name, std::array<char, 24>& key, size_t& length) {
    length = 0;
    // Example: "ISO_8859-1:1987" drops the '_' and '-', stops at ':' and gives "iso88591".
    for (const char c : name) {
        if (c == ':' || c == '*')
            break; // "iso_8859-1:1987"; "utf-8*en" (an RFC 2231 language)
        if (c == '-' || c == '_' || c == ' ' || c == '.' || c == '"' || c == '\'' || c == '\t')
            continue;
        // A name too long is rejected rather than cut short, so it cannot match a key that is a
        // prefix of it.
        if (length == key.size())
            return false;
        key[length++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // A name made only of separators, or starting with ':', gives no key and so matches nothing.
    return length > 0;
}

const TCharsetEntry* Find(std::string_view name) {
    std::array<char, 24> key{};
    size_t length = 0;
    if (!MakeKey(name, key, length))
        return nullptr;
    const std::string_view wanted(key.data(), length);
    const auto* end = std::end(kCharsets);
    // e.Key < k compares the text, since const char* converts to string_view; this only works
    // while kCharsets stays sorted in that byte order.
    const auto* it = std::lower_bound(std::begin(kCharsets), end, wanted,
                                      [](const TCharsetEntry& e, std::string_view k) { return e.Key < k; });
    // lower_bound yields the first key not below the wanted one, so equality has to be checked
    // before the entry counts as found.
    return it != end && it->Key == wanted ? it : nullptr;
}

// Windows-1252's 0x80..0x9F; the five holes read as the C1 controls, as Windows maps them.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The length of the valid UTF-8 sequence at `pos`, or 0 when the byte there starts none.
size_t ValidSequenceLength(std::string_view s, size_t pos) {
    // Reads relative to pos; callers ensure pos < s.size(), and each branch checks `left` before
    // it reads any continuation byte.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[pos + k]); };
    const unsigned c = b(0);
    if (c < 0x80)
        return 1;
    const size_t left = s.size() - pos;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    if (c >= 0xC2 && c <= 0xDF)
        return left >= 2 && (b(1) & 0xC0) == 0x80 ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80)
            return 0;
        // After 0xE0, a second byte below 0xA0 would encode a value below U+0800; after 0xED, 0xA0
        // and above would encode U+D800..U+DFFF.
        if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0))
            return 0; // overlong; a surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80 || (b(3) & 0xC0) != 0x80)
            return 0;
        // After 0xF0, a second byte below 0x90 would encode a value below U+10000.
        if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) >= 0x90))
            return 0; // overlong; beyond U+10FFFF
        return 4;
    }
    return 0;
}

} // namespace

// Empty input is valid. The word is put together byte by byte, so alignment does not matter; any
// byte with its high bit set ends the fast loop and is checked one sequence at a time.
bool TCharsetConverter::IsValidUtf8(std::string_view bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        // Runs of ASCII eight bytes at a time: most mail text is mostly ASCII.
        while (pos + 8 <= bytes.size()) {
            uint64_t word = 0;
            for (size_t k = 0; k < 8; ++k)
                word |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[pos + k])) << (8 * k);
            if (word & 0x8080808080808080ull)
                break;
            pos += 8;
        }
        // The fast loop can end exactly at the end of the bytes.
        if (pos >= bytes.size())
            break;
        const size_t length = ValidSequenceLength(bytes, pos);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

// Code points beyond U+10FFFF and surrogates become U+FFFD, so the output is always valid UTF-8.
// Example: 0xE9 gives 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
void TCharsetConverter::AppendCodePoint(char32_t cp, std::string& utf8) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        utf8 += static_cast<char>(cp);
    } else if (cp < 0x800) {
        const char bytes[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        utf8.append(bytes, 2);
    } else if (cp < 0x10000) {
        const char bytes[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                               static_cast<char>(0x80 | (cp & 0x3F))};
        utf8.append(bytes, 3);
    } else {
        const char bytes[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                               static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        utf8.append(bytes, 4);
    }
}

// Precondition: pos < utf8.size(). A byte that starts no valid sequence moves pos on by exactly
// one and returns U+FFFD, the same value a real encoded U+FFFD gives; only the bytes themselves
// tell the two apart.
char32_t TCharsetConverter::NextCodePoint(std::string_view utf8, size_t& pos) {
    const size_t length = ValidSequenceLength(utf8, pos);
    const auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[pos + k])); };
    char32_t cp = 0xFFFD;
    switch (length) {
    case 1: cp = b(0); break;
    case 2: cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
    // Example: E2 82 AC gives (0x2<<12)|(0x02<<6)|0x2C = 0x20AC.
    case 3: cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
    case 4: cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F); break;
    default: break;
    }
    pos += length == 0 ? 1 : length;
    return cp;
}

// Valid runs are appended whole, and each byte that starts no valid sequence becomes one U+FFFD:
// "a\xFFb" gives "a", EF BF BD, "b".
void TCharsetConverter::AppendCheckedUtf8(std::string_view bytes, std::string& utf8) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        // Copy the longest valid run at once.
        const size_t start = pos;
        size_t length = 0;
        // The assignment inside the condition keeps the length of the sequence just checked; the
        // loop stops at the first invalid byte or at the end.
        while (pos < bytes.size() && (length = ValidSequenceLength(bytes, pos)) != 0)
            pos += length;
        utf8.append(bytes.substr(start, pos - start));
        if (pos < bytes.size()) {
            utf8 += "\xEF\xBF\xBD";
            ++pos;
        }
    }
}

// ASCII runs are copied at once; 0x80..0x9F come from kCp1252High and 0xA0..0xFF are their own
// code points, so 0xE9 is written as C3 A9.
void TCharsetConverter::AppendWindows1252(std::string_view bytes, std::string& utf8) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t start = pos;
        while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80)
            ++pos;
        utf8.append(bytes.substr(start, pos - start));
        if (pos == bytes.size())
            break;
        const unsigned b = static_cast<unsigned char>(bytes[pos++]);
        AppendCodePoint(b < 0xA0 ? kCp1252High[b - 0x80] : b, utf8);
    }
}

// An empty name counts as known, matching what AppendUtf8 returns for it.
bool TCharsetConverter::IsKnown(std::string_view charset) { return charset.empty() || Find(charset) != nullptr; }

// Always appends some UTF-8 for `bytes`; the result only says whether the charset was recognised
// and converted as declared.
bool TCharsetConverter::AppendUtf8(std::string_view charset, std::string_view bytes, std::string& utf8) {
    const TCharsetEntry* entry = charset.empty() ? nullptr : Find(charset);
    bool known = charset.empty() || entry != nullptr;
    switch (entry ? entry->Kind : TKind::Undeclared) {
    case TKind::Utf8: AppendCheckedUtf8(bytes, utf8); return true;
    case TKind::Windows1252: AppendWindows1252(bytes, utf8); return true;
    case TKind::Iso8859_10:
    case TKind::Iso8859_14:
    case TKind::Iso8859_16: {
        // Bytes below 0xA0 (ASCII and the C1 controls) are their own code points; 0xA0..0xFF index
        // the 96-entry row.
        const char16_t* upper = kIsoUpperHalves[static_cast<int>(entry->Kind) - static_cast<int>(TKind::Iso8859_10)];
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            AppendCodePoint(b < 0xA0 ? b : upper[b - 0xA0], utf8);
        }
        return true;
    }
    case TKind::System: {
        // The system's converter is tried first; only when it fails are the Japanese charsets
        // rewritten into Shift_JIS and converted as CP932.
        if (TSystemCharset::AppendUtf8(entry->System, bytes, utf8))
            return true;
        // The Japanese charsets a system may lack, rewritten as the Shift_JIS it has.
        const std::string_view name = entry->System.IconvName;
        static constexpr TSystemCharsetName kShiftJis = {"CP932", {932}};
        if (name == "ISO-2022-JP" &&
            TSystemCharset::AppendUtf8(kShiftJis, TJisTranscoding::Iso2022JpToShiftJis(bytes), utf8))
            return true;
        if (name == "EUC-JP" && TSystemCharset::AppendUtf8(kShiftJis, TJisTranscoding::EucJpToShiftJis(bytes), utf8))
            return true;
        // No conversion worked: the bytes still go through the fallback below, but the call
        // reports the charset as not known.
        known = false;
        break;
    }
    case TKind::Undeclared: break;
    }
    // Undeclared text, and text whose conversion failed, comes out as valid UTF-8 either way:
    // taken as it is when it already is UTF-8, otherwise read as Windows-1252.
    if (IsValidUtf8(bytes))
        utf8.append(bytes);
    else
        AppendWindows1252(bytes, utf8);
    return known;
}

std::u16string TCharsetConverter::ToUtf16(std::string_view utf8) {
    std::u16string out;
    // No code point needs more UTF-16 units than UTF-8 bytes, so this reserve covers the whole
    // result.
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = NextCodePoint(utf8, pos);
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // Code points above U+FFFF become a surrogate pair: 0x1F600 gives 0xF600, so D800+0x3D
            // = D83D and DC00+0x200 = DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}
