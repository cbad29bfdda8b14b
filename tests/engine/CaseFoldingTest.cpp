// Unicode simple case folding, the keyword filter on decoded text, and the sort order of decoded fields.
#include "engine/CaseFolding.h"
#include "engine/UnicodeKeyword.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(CaseFolding, FoldsOneCodePointToOneInEveryScript) {
    const std::pair<char32_t, char32_t> cases[] = {
        {U'A', U'a'},           {U'z', U'z'},           {U'\u00C4', U'\u00E4'}, // Ä
        {U'\u00DF', U'\u00DF'}, {U'\u1E9E', U'\u00DF'},                         // capital sharp s: simple form
        {U'\u0130', U'\u0130'},                                                 // İ has no simple folding
        {U'\u03A3', U'\u03C3'}, {U'\u03C2', U'\u03C3'},                         // Σ and final ς
        {U'\u212A', U'k'},      {U'\u2126', U'\u03C9'},                         // Kelvin, Ohm signs
        {U'\u00B5', U'\u03BC'}, {U'\u0100', U'\u0101'}, {U'\u0101', U'\u0101'}, // a run of every other one
        {U'\u0410', U'\u0430'}, {U'\u0401', U'\u0451'},                         // Cyrillic
        {U'\u13F8', U'\u13F0'}, {U'\uAB70', U'\u13A0'},                         // Cherokee folds to upper
        {U'\U00010400', U'\U00010428'},                                         // Deseret, beyond 16 bits
        {U'\uFF21', U'\uFF41'},                                                 // full-width A
        {U'\u6771', U'\u6771'}, {U'\U0010FFFF', U'\U0010FFFF'},
    };
    for (const auto& [from, to] : cases)
        EXPECT_EQ(static_cast<uint32_t>(TCaseFolding::Fold(from)), static_cast<uint32_t>(to)) << std::hex << static_cast<uint32_t>(from);
    EXPECT_EQ(TCaseFolding::Folded("Gr\xc3\x9c\xc3\x9f" "E \xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91 \xff"),
              "gr\xc3\xbc\xc3\x9f" "e \xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1 \xff");
}

TEST(UnicodeKeyword, FindsTheWordInTheDecodedTextOrTheStoredBytes) {
    struct TCase {
        std::string_view Keyword;
        std::string_view Text;
        bool Found;
    };
    const TCase cases[] = {
        {"sm\xc3\xb6rg\xc3\xa5sbord", "Today: SM\xc3\x96RG\xc3\x85SBORD!", true},
        {"\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1", "\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91", true}, // σοφια
        {"\xd0\x9c\xd0\x98\xd0\xa0", "\xd0\xbc\xd0\xb8\xd1\x80", true},                                 // МИР / мир
        {"kelvin", "\xe2\x84\xaa" "ELVIN", true},
        {"stra\xc3\x9f" "e", "STRASSE", false}, // simple folding: ß is not "ss"
        {"\xe6\x9d\xb1\xe4\xba\xac", "in \xe6\x9d\xb1\xe4\xba\xac today", true},
        {"abc", "ab", false},
        {"", "anything", true},
        {"gr", "GR\xfc\xdf" "E", true}, // stored Latin-1 bytes: the ASCII part still matches
        {"\xfc", "GR\xfc" "E", true},   // and a keyword in those bytes matches them byte for byte
        // ASCII keyword in ASCII text (searched without folding a copy): letters of either case, nothing else.
        {"NeedLE", "a haystack with a nEEDLE", true},
        {"aab", "aaab", true},
        {"needle", "needl", false},
        {"[x]", "{X}", false},
        {"@", "`", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TUnicodeKeyword(c.Keyword).FoundIn(c.Text), c.Found) << c.Keyword << " in " << c.Text;
    const TUnicodeKeyword keyword("m\xc3\xbcller");
    EXPECT_TRUE(keyword.FoundInEither("Grete M\xc3\xbcller", "Grete =?utf-8?q?M=C3=BCller?="));
    EXPECT_TRUE(keyword.FoundInEither("", "Grete M\xc3\x9cLLER"));
    EXPECT_FALSE(keyword.FoundInEither("Grete Mueller", "Grete =?utf-8?q?M=C3=BCller?="));
}

TEST(CaseFolding, SortsDecodedFieldsWithCaseIgnored) {
    std::vector<std::string> names = {"\xc3\x96" "ffner", "zeta", "Alpha", "alpha", "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1",
                                      "Beta", "\xc3\xa4rger", ""};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return TCaseFolding::Compare(a, b) < 0; });
    const std::vector<std::string> expected = {
        "", "Alpha", "alpha", "Beta", "zeta", "\xc3\xa4rger", "\xc3\x96" "ffner",
        "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(TCaseFolding::Compare("abc", "ABC"), 1); // equal folded: the bytes decide, so the order is total
    EXPECT_EQ(TCaseFolding::Compare("abc", "abc"), 0);
    EXPECT_LT(TCaseFolding::Compare("ab", "abc"), 0);
}

} // namespace
