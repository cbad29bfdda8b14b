// The message list's model: rows, ticks, the keyword filter, the sort and the way from a row to its message,
// over messages kept in a spool in memory.
#include "engine/MboxWriter.h"
#include "ui/MemorySpool.h"
#include "ui/MessageList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The parts one test message is made of; Add joins them into a single CR LF text, and the index of
// a message in a list of these is its found order, which the expected rows refer to.
struct TMessage {
    std::string Date, From, To, Subject, Body;
};

// Five messages whose dates, senders and subjects sort differently by text, by time and by case; the third has
// a date that cannot be read.
const std::vector<TMessage>& FiveMessages() {
    // Static so that every call returns the same five: the fixture loads them, other tests index
    // into them, and the new-scan test copies them and appends a sixth, which becomes message 5.
    static const std::vector<TMessage> messages = {
        {"Tue, 02 Jan 2024 10:00:00 +0000", "carol@example.com", "x@example.com", "Budget", "numbers inside\r\n"},
        {"Mon, 01 Jan 2024 10:00:00 +0000", "Alice@example.com", "y@example.com", "agenda", "the KEYWORD here\r\n"},
        {"not a date", "bob@example.com", "z@example.com", "Coffee", "nothing\r\n"},
        {"Wed, 03 Jan 2024 09:00:00 +0100", "dave@example.com", "w@example.com", "budget", "a keyword too\r\n"},
        {"Wed, 03 Jan 2024 07:30:00 +0000", "erin@example.com", "v@example.com", "Zebra", "keywordless? no\r\n"},
    };
    return messages;
}

// Adds a message as a scan hands it over: its full text with its header values and body cut from it.
void Add(TFoundMessages& found, const TMessage& message) {
    // The header lines, a blank line, then the body. Add looks up each value by its first
    // occurrence in this text, so a value that also appears earlier still gives a view with the
    // same characters.
    const std::string text = "Date: " + message.Date + "\r\nFrom: " + message.From + "\r\nTo: " + message.To +
                             "\r\nSubject: " + message.Subject + "\r\n\r\n" + message.Body;
    TEmailView view;
    view.FullText = text;
    // The cut is two bytes past the start of the blank line's CR LF CR LF, so the body keeps one
    // leading CR LF. For message 1 that gives "\r\nthe KEYWORD here\r\n", as the first test
    // expects.
    view.Body = std::string_view(text).substr(text.find("\r\n\r\n") + 2);
    // Each value becomes a view of its own length at its first match in text. These views, like
    // FullText and Body, point into the local string text, which is destroyed when Add returns, so
    // they are only valid during the found.Add call.
    const auto value = [&text](const std::string& value) {
        return std::string_view(text).substr(text.find(value), value.size());
    };
    view.Date = value(message.Date);
    view.From = value(message.From);
    view.To = value(message.To);
    view.Subject = value(message.Subject);
    found.Add(view);
}

// Adds every message to a set backed by an unbounded in-memory spool and calls Flush after the
// last Add, before anything reads the set.
TFoundMessages Found(const std::vector<TMessage>& messages) {
    TFoundMessages found(std::make_unique<TMemorySpool>());
    for (const TMessage& message : messages)
        Add(found, message);
    found.Flush();
    return found;
}

// Turns a brace list into the vector type that Rows() and TickedMessages() are compared with, so
// EXPECT_EQ sees matching types.
std::vector<uint32_t> Rows(std::initializer_list<uint32_t> rows) {
    return rows;
}

// Each TEST_F gets a fresh list holding the five messages, unsorted and unfiltered, with rows
// equal to message indexes 0 to 4.
class MessageListTest : public ::testing::Test {
protected:
    void SetUp() override { List.SetMessages(Found(FiveMessages())); }
    TMessageList List;
};

} // namespace

// Column 0 shows the message index as found (row 1 shows "1"), and columns 1 to 4 show Date, From,
// To and Subject.
TEST_F(MessageListTest, ListsEveryMessageInTheOrderFoundWithItsHeaderValues) {
    EXPECT_EQ(List.Rows(), Rows({0, 1, 2, 3, 4}));
    EXPECT_EQ(List.CellText(1, 0), "1");
    EXPECT_EQ(List.CellText(1, 1), "Mon, 01 Jan 2024 10:00:00 +0000");
    EXPECT_EQ(List.CellText(1, 2), "Alice@example.com");
    EXPECT_EQ(List.CellText(1, 3), "y@example.com");
    EXPECT_EQ(List.CellText(1, 4), "agenda");
    EXPECT_EQ(List.Messages().Body(1), "\r\nthe KEYWORD here\r\n");
    // Cells beyond the rows and columns are empty, and no row maps to no message.
    EXPECT_EQ(List.CellText(5, 0), "");
    EXPECT_EQ(List.CellText(0, 5), "");
    EXPECT_EQ(List.MessageOfRow(-1), -1);
    EXPECT_EQ(List.MessageOfRow(5), -1);
    // -1 means no sort column is set.
    EXPECT_EQ(List.SortColumn(), -1);
    EXPECT_FALSE(List.FilterOn());
}

// The first SortBy on a column sorts ascending and a second SortBy on the same column flips it to
// descending. For column 1, in UTC: message 1 is Jan 1 10:00, message 0 is Jan 2 10:00, message 4
// is Jan 3 07:30, and message 3 is Jan 3 08:00, so 4 comes before 3.
TEST_F(MessageListTest, SortsEachColumnBothWaysAndKeepsEqualRowsInTheOrderFound) {
    struct TCase {
        int Column;
        std::vector<uint32_t> Ascending;
    };
    // The expected ascending orders. From: Alice 1, bob 2, carol 0, dave 3, erin 4. To: v 4, w 3,
    // x 0, y 1, z 2. Subject: agenda 1, Budget 0 and budget 3, Coffee 2, Zebra 4.
    const TCase cases[] = {
        {0, {0, 1, 2, 3, 4}},
        // By the moment named; the date that cannot be read comes after the others.
        {1, {1, 0, 4, 3, 2}}, // 09:00 +0100 is after 07:30 +0000
        // Case ignored.
        {2, {1, 2, 0, 3, 4}},
        {3, {4, 3, 0, 1, 2}},
        // "Budget" and "budget" compare equal: found order both ways.
        {4, {1, 0, 3, 2, 4}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.Column));
        List.SortBy(c.Column);
        EXPECT_EQ(List.SortColumn(), c.Column);
        EXPECT_TRUE(List.SortAscending());
        EXPECT_EQ(List.Rows(), c.Ascending);
        List.SortBy(c.Column);
        EXPECT_FALSE(List.SortAscending());
        std::vector<uint32_t> descending = c.Ascending;
        // A descending Subject sort is not the ascending list reversed. The tie between messages 0
        // and 3 keeps found order in both directions, so 0 still precedes 3 and the result is {4,
        // 2, 0, 3, 1}.
        if (c.Column == 4)
            descending = {4, 2, 0, 3, 1};
        else
            descending.assign(c.Ascending.rbegin(), c.Ascending.rend());
        EXPECT_EQ(List.Rows(), descending);
    }
    // Both values lie outside the columns; the sort column staying 4 shows that SortBy ignores
    // them.
    List.SortBy(-1);
    List.SortBy(TMessageList::kColumnCount);
    EXPECT_EQ(List.SortColumn(), 4);
}

// Ticks are kept per message, while Ticked and SetTicked take a row. Toggling 3 twice leaves it
// unticked. After the Subject sort the rows are {1, 0, 3, 2, 4}, so row 0 (message 1) and row 4
// (message 4) are ticked and row 1 (message 0) is not. TickedMessages lists message indexes in
// ascending order.
TEST_F(MessageListTest, TicksBelongToMessagesAndFollowThemThroughASort) {
    List.SetTicked(1, true);
    List.ToggleTicked(3);
    List.ToggleTicked(3);
    List.ToggleTicked(4);
    EXPECT_EQ(List.TickedMessages(), Rows({1, 4}));
    EXPECT_EQ(List.TickedCount(), 2u);
    List.SortBy(4); // agenda, Budget, budget, Coffee, Zebra
    EXPECT_TRUE(List.Ticked(0));
    EXPECT_TRUE(List.Ticked(4));
    EXPECT_FALSE(List.Ticked(1));
    EXPECT_EQ(List.TickedMessages(), Rows({1, 4}));
    // The row that shows a message, as the selection follows it.
    EXPECT_EQ(List.RowOfMessage(3), 2);
    EXPECT_EQ(List.MessageOfRow(2), 3);
    EXPECT_EQ(List.RowOfMessage(-1), -1);
    List.SetAllTicked(true);
    EXPECT_EQ(List.TickedCount(), 5u);
    List.SetAllTicked(false);
    EXPECT_EQ(List.TickedCount(), 0u);
    // Row 7 is past the five rows, so the call ticks nothing.
    List.SetTicked(7, true); // no such row
    EXPECT_EQ(List.TickedCount(), 0u);
}

// Ticks messages 0 and 1 first so the test can follow a tick that the filter hides. An empty
// keyword is refused and leaves the filter off.
TEST_F(MessageListTest, FilterListsTheMessagesWhoseBodyHoldsTheKeywordAndClearRestoresAll) {
    List.SetTicked(0, true);
    List.SetTicked(1, true);
    EXPECT_FALSE(List.ApplyFilter(""));
    EXPECT_FALSE(List.FilterOn());

    // The matching bodies are those of message 1 ("KEYWORD"), message 3 ("keyword") and message 4
    // ("keywordless"). Message 0 drops out of the rows, so it has no row.
    ASSERT_TRUE(List.ApplyFilter("keyword"));
    EXPECT_TRUE(List.FilterOn());
    EXPECT_EQ(List.Keyword(), "keyword");
    // Case ignored, body only ("Subject" holds no keyword; "budget" is not searched in the header).
    EXPECT_EQ(List.Rows(), Rows({1, 3, 4}));
    EXPECT_EQ(List.RowOfMessage(0), -1);
    // The hidden ticked message keeps its tick but is not among those to export; Select All ticks what is listed.
    EXPECT_EQ(List.TickedMessages(), Rows({1}));
    EXPECT_EQ(List.HiddenTickedCount(), 1u);
    List.SetAllTicked(true);
    EXPECT_EQ(List.TickedMessages(), Rows({1, 3, 4}));

    List.ClearFilter();
    EXPECT_FALSE(List.FilterOn());
    EXPECT_EQ(List.Rows(), Rows({0, 1, 2, 3, 4}));
    EXPECT_EQ(List.TickedMessages(), Rows({0, 1, 3, 4}));
    EXPECT_EQ(List.HiddenTickedCount(), 0u);

    // A second keyword filters all the messages again, not only those listed.
    ASSERT_TRUE(List.ApplyFilter("keyword"));
    // "numbers" is only in message 0's body, and message 0 was hidden by the previous filter.
    // Finding it shows that each filter starts again from all the messages.
    ASSERT_TRUE(List.ApplyFilter("numbers"));
    EXPECT_EQ(List.Rows(), Rows({0}));
    // A keyword that matches nothing is still applied and returns true. All four ticked messages
    // (0, 1, 3 and 4) are then hidden.
    EXPECT_TRUE(List.ApplyFilter("no such words"));
    EXPECT_TRUE(List.Rows().empty());
    EXPECT_TRUE(List.TickedMessages().empty());
    EXPECT_EQ(List.HiddenTickedCount(), 4u);
}

// From descending is erin 4, dave 3, carol 0, bob 2, Alice 1. The filter keeps 1, 3 and 4 in that
// order, and clearing the filter brings back all five still sorted.
TEST_F(MessageListTest, TheSortOutlivesApplyAndClear) {
    List.SortBy(2);
    List.SortBy(2); // From, descending: erin, dave, carol, bob, Alice
    ASSERT_TRUE(List.ApplyFilter("keyword"));
    EXPECT_EQ(List.SortColumn(), 2);
    EXPECT_FALSE(List.SortAscending());
    EXPECT_EQ(List.Rows(), Rows({4, 3, 1}));
    List.ClearFilter();
    EXPECT_EQ(List.Rows(), Rows({4, 3, 0, 2, 1}));
}

// The filter, the ticks on all listed rows and a From sort are set before the rescan. Afterwards
// the keyword is matched against the new messages: the sixth message, index 5, has "keyword" in
// its body and is listed. The ticks are cleared and the sort column is reset to -1.
TEST_F(MessageListTest, ANewScanKeepsTheFilterAndDropsTheTicksAndTheSort) {
    ASSERT_TRUE(List.ApplyFilter("KEYWORD"));
    List.SetAllTicked(true);
    List.SortBy(2);
    std::vector<TMessage> next = FiveMessages();
    next.push_back({"Thu, 04 Jan 2024 10:00:00 +0000", "fay@example.com", "u@example.com", "late", "keyword\r\n"});
    List.SetMessages(Found(next));
    EXPECT_TRUE(List.FilterOn());
    EXPECT_EQ(List.Rows(), Rows({1, 3, 4, 5}));
    EXPECT_EQ(List.TickedCount(), 0u);
    EXPECT_EQ(List.SortColumn(), -1);

    // A default-constructed set has no messages, so there are no rows and even cell (0, 0) is
    // empty.
    List.SetMessages(TFoundMessages());
    EXPECT_TRUE(List.Rows().empty());
    EXPECT_EQ(List.CellText(0, 0), "");
}

// A full spool refuses the message that does not fit; the messages stored before it stay readable.
TEST(FoundMessagesTest, AFullSpoolKeepsWhatItStored) {
    // The full-text sizes of messages 0 and 1, each measured in a set of its own. A limit 10 bytes
    // above their sum holds both, and the test expects the third Add to throw TSpoolError.
    const uint64_t firstTwo = Found({FiveMessages()[0], FiveMessages()[1]}).FullText(1).size() +
                              Found({FiveMessages()[0]}).FullText(0).size();
    TFoundMessages found(std::make_unique<TMemorySpool>(firstTwo + 10));
    size_t added = 0;
    try {
        for (const TMessage& message : FiveMessages()) {
            Add(found, message);
            ++added;
        }
        ADD_FAILURE() << "the spool took every message";
    } catch (const TSpoolError&) {
        // After the throw, the test expects the set to hold only the two messages already stored,
        // with their bodies still readable.
        found.DropUnstored();
    }
    EXPECT_EQ(added, 2u);
    ASSERT_EQ(found.Size(), 2u);
    EXPECT_EQ(found.Body(1), "\r\nthe KEYWORD here\r\n");

    // A spool of 10 bytes. The first Append returns offset 0 and fills it, so one more byte
    // throws. Read takes an offset and a length: (2, 3) gives "234", and (8, 3) reaches past byte
    // 10 and throws.
    TMemorySpool spool(10);
    EXPECT_EQ(spool.Append("0123456789"), 0u);
    EXPECT_THROW(spool.Append("x"), TSpoolError);
    EXPECT_EQ(spool.Read(2, 3), "234");
    EXPECT_THROW(spool.Read(8, 3), TSpoolError);
}

// ---- Decoded header values, the filter on what is read and what is stored, narrowing, duplicates ----

namespace {

// A message given as its whole stored text (CR LF lines); the header values and the body are cut from it as the
// parser cuts them.
void AddText(TFoundMessages& found, const std::string& text) {
    // Like Add, the views point into the caller's text, which must outlive the found.Add call. The
    // value after a name runs to the end of its line.
    TEmailView view;
    view.FullText = text;
    const size_t blank = text.find("\r\n\r\n");
    view.Body = std::string_view(text).substr(blank + 2);
    // Finds a header by its exact, case-sensitive name. A name at position 0 is the first line;
    // otherwise the name must follow a CR LF. A match that starts after the blank line, or no
    // match, gives an empty view. The value keeps the text after the colon as it is, so "Date:
    // Mon, ... +0000 " yields "  Mon, ... +0000 " with its spaces.
    const auto value = [&](const char* name) {
        const size_t at = text.find(std::string("\r\n") + name);
        const size_t lineStart = text.rfind(name, 0) == 0 ? 0 : at == std::string::npos ? std::string::npos : at + 2;
        if (lineStart == std::string::npos || lineStart > blank)
            return std::string_view();
        const size_t start = lineStart + std::strlen(name);
        return std::string_view(text).substr(start, text.find("\r\n", start) - start);
    };
    view.Date = value("Date:");
    view.From = value("From:");
    view.To = value("To:");
    view.Subject = value("Subject:");
    found.Add(view);
}

// Works like Found, but each message is given as its whole text.
TFoundMessages FoundTexts(const std::vector<std::string>& texts) {
    TFoundMessages found(std::make_unique<TMemorySpool>());
    for (const std::string& text : texts)
        AddText(found, text);
    found.Flush();
    return found;
}

// sizeof minus 1 drops only the literal's final zero. The string therefore keeps the zero inside
// the From value and everything after it, where a const char* constructor would stop at the zero.
constexpr char kZeroInFromText[] = "From: Grete\0 <grete@example.de>\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000";
const std::string kZeroInFrom(kZeroInFromText, sizeof kZeroInFromText - 1);

// The headers are passed without a trailing CR LF; this adds the blank line between them and the
// body.
std::string Mail(const std::string& headers, const std::string& body) {
    return headers + "\r\n\r\n" + body;
}

} // namespace

// CellText shows values decoded and trimmed, while StoredField returns the bytes as found. The
// Date value's leading and trailing spaces are not shown in the cell.
TEST(MessageListDecodingTest, ShowsHeaderValuesDecodedAndKeepsThemAsStored) {
    TMessageList list;
    list.SetMessages(FoundTexts({
        Mail("From: =?UTF-8?Q?Grete_M=C3=BCller?= <grete@example.de>\r\nTo: J\xF6rg <j@example.de>\r\n"
             "Subject: Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\r\nDate:  Mon, 01 Jan 2024 10:00:00 +0000 ",
             "Hallo\r\n"),
        Mail("From: =?KOI8-R?B?4c7OwQ==?= <anna@example.ru>\r\nTo: x@example.org\r\n"
             "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\nDate: not a date",
             "body\r\n"),
        Mail(kZeroInFrom, "body\r\n"),
    }));
    EXPECT_EQ(list.CellText(0, 1), "Mon, 01 Jan 2024 10:00:00 +0000");
    EXPECT_EQ(list.CellText(0, 2), "Grete M\xC3\xBCller <grete@example.de>");
    EXPECT_EQ(list.CellText(0, 3), "J\xC3\xB6rg <j@example.de>") << "undeclared 8-bit text read as Windows-1252";
    EXPECT_EQ(list.CellText(0, 4), "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln") << "UTF-8 as it is";
    EXPECT_EQ(list.CellText(1, 4), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E") << "ISO-2022-JP";
    EXPECT_EQ(list.CellText(1, 2), "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 <anna@example.ru>") << "KOI8-R";
    const TFoundMessages& messages = list.Messages();
    EXPECT_EQ(messages.StoredField(0, TFoundMessages::kFrom), "=?UTF-8?Q?Grete_M=C3=BCller?= <grete@example.de>");
    EXPECT_EQ(messages.StoredField(0, TFoundMessages::kTo), "J\xF6rg <j@example.de>");
    // The Subject is already plain UTF-8, so the decoded value and the stored value are equal.
    EXPECT_EQ(messages.StoredField(0, TFoundMessages::kSubject), messages.Field(0, TFoundMessages::kSubject));
    EXPECT_EQ(messages.StoredField(1, TFoundMessages::kTo), "x@example.org");
    // A zero byte: the list shows what comes before it; the mailbox export's "From " line is made from the value
    // as found, as the command line makes it.
    EXPECT_EQ(list.CellText(2, 2), "Grete");
    // The length 25 keeps the zero byte and the address after it.
    EXPECT_EQ(messages.StoredField(2, TFoundMessages::kFrom), std::string("Grete\0 <grete@example.de>", 25));
    // The separator line is made from the stored values. It takes the address in angle brackets
    // after the zero byte and writes the date as "Mon Jan  1 10:00:00 2024".
    EXPECT_EQ(TMboxWriter::SeparatorLine(messages.StoredField(2, TFoundMessages::kFrom),
                                         messages.StoredField(2, TFoundMessages::kDate)),
              "From grete@example.de Mon Jan  1 10:00:00 2024\n");
}

// The sort compares the shown subject: "=?UTF-8?Q?Zebra?=" sorts as Zebra.
TEST(MessageListDecodingTest, SortsByWhatIsShown) {
    TMessageList list;
    list.SetMessages(FoundTexts({
        Mail("Subject: =?UTF-8?Q?Zebra?=", "1\r\n"),                                  // shown "Zebra"
        Mail("Subject: \xD0\xAF\xD1\x80\xD0\xBE\xD1\x81\xD0\xBB\xD0\xB0\xD0\xB2", "2\r\n"), // Ярослав
        Mail("Subject: apple", "3\r\n"),
        Mail("Subject: =?UTF-8?B?0LDQvdC90LA=?=", "4\r\n"),                            // анна
        Mail("Subject: \xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", "5\r\n"),                      // Анна: equal, case ignored
        Mail("Subject: Banana", "6\r\n"),
    }));
    list.SortBy(4);
    // Letters of the code page first, in its order; the others after them by folded code point, case ignored.
    EXPECT_EQ(list.Rows(), Rows({2, 5, 0, 3, 4, 1}));
    list.SortBy(4);
    // Descending is not a plain reverse: the tie between 3 and 4 still keeps found order.
    EXPECT_EQ(list.Rows(), Rows({1, 3, 4, 0, 5, 2}));
}

// The upper-case UTF-8 keyword is matched, with case folded, against each body read according to
// its encoding. These are: undeclared UTF-8; quoted-printable with a soft line break inside a
// character; base64; declared Latin-1; undeclared 8-bit read as Windows-1252; and HTML with
// character references. Message 6 has the word only in its Subject, and message 7 lacks its
// letters, so neither is listed.
TEST(MessageListDecodingTest, TheKeywordIsFoundInTheTextAsReadOrAsStoredWithCaseFolded) {
    const std::string smorgasbord = "sm\xC3\xB6rg\xC3\xA5sbord";
    TMessageList list;
    list.SetMessages(FoundTexts({
        Mail("Subject: utf-8, undeclared", "a " + smorgasbord + " b\r\n"),
        Mail("Subject: qp\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable",
             "a sm=C3=B6rg=C3=\r\n=A5sbord b\r\n"),
        Mail("Subject: base64\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64",
             "U23DlnJHw4VTQk9SRA==\r\n"), // "SmÖrGÅSBORD"
        Mail("Subject: latin-1\r\nContent-Type: text/plain; charset=iso-8859-1", "a sm\xF6rg\xE5sbord\r\n"),
        Mail("Subject: windows-1252, undeclared", "a SM\xD6RG\xC5SBORD\r\n"),
        Mail("Subject: html\r\nContent-Type: text/html; charset=utf-8",
             "<p>sm&ouml;rg&aring;sbord</p>\r\n"),
        Mail("Subject: " + smorgasbord, "the word only in the subject\r\n"),
        Mail("Subject: ascii", "smorgasbord without its letters\r\n"),
    }));
    ASSERT_TRUE(list.ApplyFilter("SM\xC3\x96RG\xC3\x85SBORD"));
    EXPECT_EQ(list.Rows(), Rows({0, 1, 2, 3, 4, 5}));
    // The stored bytes count too: a word of the quoted-printable source.
    ASSERT_TRUE(list.ApplyFilter("sm=c3=b6rg"));
    EXPECT_EQ(list.Rows(), Rows({1}));
    ASSERT_TRUE(list.ApplyFilter("<P>"));
    EXPECT_EQ(list.Rows(), Rows({5}));
}

// In UTC the four dates are Jan 1 10:00, Jan 31 23:30 and Feb 1 00:30; message 3's date cannot be
// read.
TEST(MessageListDecodingTest, NarrowsByAFieldAndADateRangeCombinedAndClearRestoresAll) {
    TMessageList list;
    list.SetMessages(FoundTexts({
        Mail("From: =?UTF-8?Q?Grete_M=C3=BCller?= <g@example.de>\r\nTo: team@example.org\r\nSubject: Plan\r\n"
             "Date: Mon, 01 Jan 2024 10:00:00 +0000",
             "see the report\r\n"),
        Mail("From: Bob <bob@example.com>\r\nTo: grete@example.de\r\nSubject: Re: report from M\xFCller\r\n"
             "Date: Wed, 31 Jan 2024 23:30:00 +0000",
             "thanks\r\n"),
        Mail("From: MULLER <m@example.com>\r\nTo: team@example.org\r\nSubject: report\r\n"
             "Date: Thu, 01 Feb 2024 00:30:00 +0000",
             "M\xC3\xBCller wrote\r\n"),
        Mail("From: Grete <grete@example.de>\r\nTo: team@example.org\r\nSubject: report\r\nDate: someday",
             "m\xC3\xBCller\r\n"),
    }));
    struct TCase {
        const char* Name;
        std::string Keyword;
        TListFilter::TWhere Where;
        const char* Since;
        const char* Until;
        std::vector<uint32_t> Rows;
    };
    // Message 1 is listed for Until 2024-01-31 because the end-of-day moment covers 23:30. Message
    // 3 drops out whenever a day bound is set. "2024-1-1" is read as a day, or the filter would
    // have nothing to narrow by. In "field and dates", Subjects 1, 2 and 3 hold "report", and the
    // bounds keep 1 and 2.
    const TCase cases[] = {
        {"body", "M\xC3\x9CLLER", TListFilter::kBody, "", "", {2, 3}},
        {"From, decoded", "m\xC3\xBCller", TListFilter::kFrom, "", "", {0}},
        {"From, as stored", "=?utf-8?", TListFilter::kFrom, "", "", {0}},
        {"To", "GRETE", TListFilter::kTo, "", "", {1}},
        {"Subject, Latin-1 stored", "m\xC3\xBCller", TListFilter::kSubject, "", "", {1}},
        {"Subject, as stored", "M\xFCller", TListFilter::kSubject, "", "", {1}},
        {"dates only, the last day whole", "", TListFilter::kBody, "2024-01-01", "2024-01-31", {0, 1}},
        {"from a day on", "", TListFilter::kBody, "2024-02-01", "", {2}},
        {"up to a day", "", TListFilter::kBody, "", "2024-1-1", {0}},
        {"field and dates", "report", TListFilter::kSubject, "2024-01-15", "2024-12-31", {1, 2}},
        {"body and dates", "report", TListFilter::kBody, "2023-12-31", "2024-01-01", {0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TListFilter filter;
        filter.Keyword = c.Keyword;
        filter.Where = c.Where;
        filter.Since = TListFilter::DayMoment(c.Since, false);
        filter.Until = TListFilter::DayMoment(c.Until, true);
        ASSERT_TRUE(list.ApplyFilter(filter));
        EXPECT_EQ(list.Rows(), c.Rows);
    }
    // An empty filter is refused, and the previous one stays on.
    EXPECT_FALSE(list.ApplyFilter(TListFilter())) << "nothing to narrow by";
    EXPECT_TRUE(list.FilterOn());
    list.ClearFilter();
    EXPECT_EQ(list.Rows(), Rows({0, 1, 2, 3}));
}

// DayMoment returns seconds since 1970-01-01 UTC. With its flag set it returns the last second of
// that day, 86399 later. Surrounding spaces are accepted, and days before 1970 give negative
// values. EXPECT_FALSE checks that the result is empty, not that it is zero: 1970-01-01 gives a
// result holding 0.
TEST(MessageListDecodingTest, ReadsADayInItsOneForm) {
    EXPECT_EQ(TListFilter::DayMoment("1970-01-01", false), 0);
    EXPECT_EQ(TListFilter::DayMoment("1970-01-01", true), 86399);
    EXPECT_EQ(TListFilter::DayMoment(" 2024-02-29 ", false), 1709164800);
    EXPECT_EQ(TListFilter::DayMoment("1969-12-31", false), -86400);
    for (const char* bad : {"", "2023-02-29", "2024-13-01", "2024-00-10", "24-01-01", "2024-01-", "2024/01/01",
                            "2024-01-01x", "2024-1-100", "-2024-01-01"})
        EXPECT_FALSE(TListFilter::DayMoment(bad, false)) << bad;
}

// Messages a, b, a, c, a, b: a is at 0, 2 and 4, b at 1 and 5, and c at 3. Copies takes a message
// index, and a duplicate needs equal header values and an equal body.
TEST(MessageListDecodingTest, FoldsDuplicatesAtTheirFirstPlaceWithTheirCopies) {
    const std::string a = Mail("Subject: a\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000", "same text\r\n");
    const std::string b = Mail("Subject: b\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000", "other text\r\n");
    // Same header values as a, another body: not a copy.
    const std::string c = Mail("Subject: a\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000", "same text.\r\n");
    TMessageList list;
    list.SetMessages(FoundTexts({a, b, a, c, a, b}));
    EXPECT_EQ(list.Copies(0), 0u) << "not compared before the first fold";
    list.SetTicked(4, true); // a copy, ticked before the fold
    list.SetHideDuplicates(true);
    EXPECT_TRUE(list.HideDuplicates());
    // Each group is shown at its first message, and its count is shown in the Copies column.
    EXPECT_EQ(list.Rows(), Rows({0, 1, 3}));
    EXPECT_EQ(list.CellText(0, TMessageList::kCopiesColumn), "3");
    EXPECT_EQ(list.CellText(1, TMessageList::kCopiesColumn), "2");
    EXPECT_EQ(list.CellText(2, TMessageList::kCopiesColumn), "1");
    EXPECT_EQ(list.Copies(4), 3u);
    // The folded copy keeps its tick, hidden; ticking the folded row exports that one message.
    EXPECT_TRUE(list.TickedMessages().empty());
    EXPECT_EQ(list.HiddenTickedCount(), 1u);
    list.SetTicked(0, true);
    EXPECT_EQ(list.TickedMessages(), Rows({0}));

    // The first sort is ascending by count (c 1, b 2, a 3). Every body holds "text", so the filter
    // keeps all three folded rows in that order.
    list.SortBy(TMessageList::kCopiesColumn);
    EXPECT_EQ(list.Rows(), Rows({3, 1, 0}));
    ASSERT_TRUE(list.ApplyFilter("text"));
    EXPECT_EQ(list.Rows(), Rows({3, 1, 0})) << "filtered and sorted as folded";

    // Turning folding off resets the sort and shows all six messages again. Message 4's hidden
    // tick comes back beside message 0's.
    list.SetHideDuplicates(false);
    EXPECT_EQ(list.SortColumn(), -1) << "Copies is gone";
    EXPECT_EQ(list.Rows(), Rows({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(list.CellText(0, TMessageList::kCopiesColumn), "");
    EXPECT_EQ(list.TickedMessages(), Rows({0, 4}));

    // A new scan while folding folds its messages at once.
    list.SetHideDuplicates(true);
    // In b, b, a, the b group stays at 0 with a count of 2, and a is at 2.
    list.SetMessages(FoundTexts({b, b, a}));
    EXPECT_EQ(list.Rows(), Rows({0, 2}));
    EXPECT_EQ(list.CellText(0, TMessageList::kCopiesColumn), "2");
}

// With only a keyword, the description says "body"; a Where field replaces that word. Since and
// Until become "to", "or later" or "or earlier". The end-of-day moment of Until is shown as its
// day, 2024-02-29.
TEST(MessageListDecodingTest, DescribesTheFilterForTheStatusLine) {
    TListFilter filter;
    filter.Keyword = "report";
    EXPECT_EQ(filter.Description(), "those whose body holds \"report\"");
    filter.Where = TListFilter::kSubject;
    filter.Since = TListFilter::DayMoment("2024-01-01", false);
    filter.Until = TListFilter::DayMoment("2024-02-29", true);
    EXPECT_EQ(filter.Description(), "those whose Subject holds \"report\", dated 2024-01-01 to 2024-02-29");
    filter.Keyword.clear();
    filter.Until.reset();
    EXPECT_EQ(filter.Description(), "those dated 2024-01-01 or later");
    filter.Since.reset();
    filter.Until = TListFilter::DayMoment("1969-12-31", true);
    EXPECT_EQ(filter.Description(), "those dated 1969-12-31 or earlier");
}
