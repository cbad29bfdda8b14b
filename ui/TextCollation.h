// Text order as the user's locale sees it (CompareStringA, case ignored), fast enough to sort a million rows. The
// texts are UTF-8 (the list shows decoded header values); characters of the ANSI code page sort as the locale
// sorts them, every other character after them by its Unicode code point with case folded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE) costs microseconds per call (about 10 under Wine), too
// much for the twenty million comparisons of a sort of a million rows. A Windows sort key puts the primary
// weights of all characters first; each ANSI byte's primary weights are learned once from its own sort key and
// renumbered as small codes in their order, so a string's primary key is a byte string that compares with
// memcmp (or as numbers, 8 bytes at a time). A character that the code page lacks gets a code above all of
// them followed by its case-folded code point. Where two primary keys differ, they decide, as in the system's
// comparison; where they are equal and either string holds a character with weights beyond the primary ones
// (accents, hyphens, apostrophes, control bytes), the system's comparison of the texts in the code page decides.
// On a code page of more than one byte per character every comparison is the system's.
class TTextCollation {
public:
    // Built once from the system's tables.
    static const TTextCollation& Instance();

    // Below 0, 0 or above 0 as `a` sorts before, with or after `b` (UTF-8 texts).
    int Compare(std::string_view a, std::string_view b) const;
    // Sixteen bytes of a primary key as two big-endian numbers, zeros past its end: keys whose prefixes differ
    // sort as their prefixes do.
    struct TPrefix {
        uint64_t High = 0;
        uint64_t Low = 0;
    };
    // Appends `text`'s whole primary key (nothing on a multi-byte code page) to `key`.
    void AppendPrimaryKey(std::string_view text, std::string& key) const;
    // True when two texts of equal primary keys may still differ for the system: `text` holds a character whose
    // weights go beyond its primary ones.
    bool NeedsSystemCompare(std::string_view text) const;
    // The system's own comparison of the two texts written in the ANSI code page (a character it lacks as '?').
    static int SystemCompare(std::string_view a, std::string_view b);
    // `utf8` in the ANSI code page, as the system writes it (a character it lacks as '?').
    static std::string AnsiText(std::string_view utf8);

private:
    TTextCollation();
    // The ANSI byte of each code point of the Basic Multilingual Plane that the code page has.
    void LearnCodePoints(const std::array<char32_t, 256>& codePointOfByte);
    // The byte of the code page that writes `cp`; 0 when there is none.
    uint8_t AnsiByte(char32_t cp) const { return cp < 0x80 ? static_cast<uint8_t>(cp) : cp < AnsiOfCodePoint.size() ? AnsiOfCodePoint[cp] : 0; }

    static constexpr uint8_t kBeyondCodePage = 0xFE; // then the folded code point in three bytes of 1 to 128

    struct TByteWeights {
        uint8_t Codes[3] = {}; // primary weights as codes from 1 up; 0 ends them early
        uint8_t Count = 0;
        bool Simple = true; // no weights beyond the primary ones
    };
    bool Usable = false;
    std::array<TByteWeights, 256> Bytes{};
    std::vector<uint8_t> AnsiOfCodePoint; // code point -> byte, for the Basic Multilingual Plane
};
