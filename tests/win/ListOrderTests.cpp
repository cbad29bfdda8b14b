// The list's text order: the fast comparison agrees with the system's on every character of the ANSI code page,
// and a sort of the list gives what a stable sort with the system's comparison gives; the filter finds a keyword
// in mail whose charset the system converts.
#include "WinTestSupport.h"

#include "ui/FileSpool.h"
#include "ui/FoundMessages.h"
#include "ui/ListOrder.h"
#include "ui/TextCollation.h"
#include "ui/UnicodeUi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

int Sign(int value) {
    return (value > 0) - (value < 0);
}

// Texts from every byte but zero, weighted towards what headers hold: letters of both cases, digits, blanks,
// hyphens and apostrophes (which the system weighs apart), accented letters, ligatures, control bytes.
std::string RandomText(std::mt19937& random) {
    static const std::string common = "aAbBcCeEsSzZ0129 -'.@_\xE9\xC9\xE6\xC6\xDF\xFC\x9C\x8C\x01\x1F\x7F\xA0\xAD";
    std::uniform_int_distribution<int> length(0, 12), pick(0, 3), anyByte(1, 255);
    std::uniform_int_distribution<size_t> fromCommon(0, common.size() - 1);
    std::string text;
    for (int n = length(random); n > 0; --n)
        text += pick(random) == 0 ? static_cast<char>(anyByte(random)) : common[fromCommon(random)];
    return text;
}

} // namespace

TEST(TextCollationTest, AgreesWithTheSystemsComparisonOnChosenPairs) {
    const std::pair<std::string, std::string> pairs[] = {
        {"Bob", "bob"},
        {"alpha", "Bravo"},
        {"co-op", "coop"},
        {"coop", "co-op"},
        {"it's", "its"},
        {"resume", "r\xE9sum\xE9"},
        {"\xE6", "ae"},
        {"stra\xDF"
         "e",
         "strasse"},
        {"a", "a "},
        {" a", "a"},
        {"", "-"},
        {"", ""},
        {"sender1@x", "sender10@x"},
        {"abc", "ab"},
        {"A-B", "AB-"},
        {"\x01"
         "a",
         "a"},
        {"z", "\xC4"},
        {"9", "a"},
        {"_", "a"},
        {"\xAD"
         "x",
         "x"},
    };
    const TTextCollation& collation = TTextCollation::Instance();
    for (const auto& [ansiA, ansiB] : pairs) {
        SCOPED_TRACE(testing::PrintToString(ansiA) + " / " + testing::PrintToString(ansiB));
        const std::string a = TUnicodeUi::FromAnsi(ansiA), b = TUnicodeUi::FromAnsi(ansiB);
        EXPECT_EQ(Sign(collation.Compare(a, b)), Sign(TTextCollation::SystemCompare(a, b)));
        EXPECT_EQ(Sign(collation.Compare(b, a)), Sign(TTextCollation::SystemCompare(b, a)));
    }
}

TEST(TextCollationTest, AgreesWithTheSystemsComparisonOnRandomTextsOfEveryByte) {
    std::mt19937 random(20261211);
    const TTextCollation& collation = TTextCollation::Instance();
    int disagreements = 0;
    for (int n = 0; n < 20000; ++n) {
        const std::string ansiA = RandomText(random);
        // Half the pairs share a long start, so that the later bytes decide.
        const std::string ansiB = n % 2 ? ansiA.substr(0, ansiA.size() / 2) + RandomText(random) : RandomText(random);
        const std::string a = TUnicodeUi::FromAnsi(ansiA), b = TUnicodeUi::FromAnsi(ansiB);
        if (Sign(collation.Compare(a, b)) != Sign(TTextCollation::SystemCompare(a, b)) && ++disagreements <= 5)
            ADD_FAILURE() << testing::PrintToString(a) << " / " << testing::PrintToString(b);
    }
    EXPECT_EQ(disagreements, 0);
}

// What the window's list did before it was virtual: the control's own stable sort with the system's
// comparison of the cell texts (Item Num by number).
TEST(ListOrderTest, SortsAsAStableSortWithTheSystemsComparisonDoesInBothDirections) {
    TScratchFolder folder;
    TFoundMessages messages(std::make_unique<TFileSpool>(folder.Path()));
    std::mt19937 random(7);
    const std::vector<std::string> repeated = {"Invoice", "invoice", "in-voice", "INVOICE ", "Re: Invoice"};
    for (int i = 0; i < 1500; ++i) {
        TEmail email;
        // Texts of the ANSI code page, as the list shows them (UTF-8).
        email.From = TUnicodeUi::FromAnsi(i % 3 ? RandomText(random) : repeated[i % repeated.size()]); // many ties
        email.To = " to@example.org";
        email.Subject = TUnicodeUi::FromAnsi(RandomText(random));
        email.Date = " Mon, 1 Mar 2004 10:00:00 +0000";
        email.FullText = "x\r\n";
        messages.Add(email);
    }
    TListOrder order(messages);
    for (int column : {2, 4}) {
        const TFoundMessages::TField field = column == 2 ? TFoundMessages::kFrom : TFoundMessages::kSubject;
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(std::to_string(column) + (ascending ? " ascending" : " descending"));
            std::vector<uint32_t> rows(messages.Size());
            std::iota(rows.begin(), rows.end(), 0u);
            std::shuffle(rows.begin(), rows.end(), random); // whatever order the rows stood in
            std::vector<uint32_t> expected = rows;
            std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
                int order = TTextCollation::SystemCompare(messages.Field(a, field), messages.Field(b, field));
                return ascending ? order < 0 : order > 0;
            });
            order.Sort(rows, column, ascending);
            EXPECT_EQ(rows, expected);
        }
    }
}

// Charsets that the system converts on Windows (MultiByteToWideChar with the code page): a keyword in Cyrillic or
// Japanese is found in the text as read, whatever its case, and the bytes as stored still count.
TEST(FoundMessagesTest, TheFilterFindsAKeywordInMailThatTheSystemDecodes) {
    TScratchFolder folder;
    TFoundMessages messages(std::make_unique<TFileSpool>(folder.Path()));
    const std::string bodies[] = {
        "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xF0\xD2\xC9\xD7\xC5\xD4, \xED\xC9\xD2\r\n", // Привет, Мир
        "Content-Type: text/plain; charset=windows-1251\r\n\r\n\xEF\xF0\xE8\xE2\xE5\xF2\r\n",          // привет
        "Content-Type: text/plain; charset=iso-2022-jp\r\n\r\n\x1B$BF|K\\8l\x1B(B\r\n",                  // 日本語
        "Content-Type: text/plain; charset=shift_jis\r\n\r\n\x93\xFA\x96{\x8C\xEA\r\n",                   // 日本語
        "Subject: plain\r\n\r\nnothing here\r\n",
    };
    for (const std::string& text : bodies) {
        TEmail email;
        email.FullText = text;
        email.Body = text.substr(text.find("\r\n\r\n") + 2);
        messages.Add(email);
    }
    messages.Flush();
    EXPECT_EQ(messages.MessagesWithKeyword("\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2"), // ПРИВЕТ
              (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(messages.MessagesWithKeyword("\xE6\x97\xA5\xE6\x9C\xAC"), (std::vector<uint32_t>{2, 3})); // 日本
    EXPECT_EQ(messages.MessagesWithKeyword("$BF|K"), (std::vector<uint32_t>{2})) << "the stored bytes";
    EXPECT_EQ(messages.MessagesWithKeyword("NOTHING"), (std::vector<uint32_t>{4}));
}
