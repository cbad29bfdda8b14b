// The message list's model: rows, ticks, the keyword filter, the sort and the way from a row to its message,
// over messages kept in a spool in memory.
#include "ui/MemorySpool.h"
#include "ui/MessageList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct TMessage {
    std::string Date, From, To, Subject, Body;
};

// Five messages whose dates, senders and subjects sort differently by text, by time and by case; the third has
// a date that cannot be read.
const std::vector<TMessage>& FiveMessages() {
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
    const std::string text = "Date: " + message.Date + "\r\nFrom: " + message.From + "\r\nTo: " + message.To +
                             "\r\nSubject: " + message.Subject + "\r\n\r\n" + message.Body;
    TEmailView view;
    view.FullText = text;
    view.Body = std::string_view(text).substr(text.find("\r\n\r\n") + 2);
    const auto value = [&text](const std::string& value) {
        return std::string_view(text).substr(text.find(value), value.size());
    };
    view.Date = value(message.Date);
    view.From = value(message.From);
    view.To = value(message.To);
    view.Subject = value(message.Subject);
    found.Add(view);
}

TFoundMessages Found(const std::vector<TMessage>& messages) {
    TFoundMessages found(std::make_unique<TMemorySpool>());
    for (const TMessage& message : messages)
        Add(found, message);
    found.Flush();
    return found;
}

std::vector<uint32_t> Rows(std::initializer_list<uint32_t> rows) {
    return rows;
}

class MessageListTest : public ::testing::Test {
protected:
    void SetUp() override { List.SetMessages(Found(FiveMessages())); }
    TMessageList List;
};

} // namespace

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
    EXPECT_EQ(List.SortColumn(), -1);
    EXPECT_FALSE(List.FilterOn());
}

TEST_F(MessageListTest, SortsEachColumnBothWaysAndKeepsEqualRowsInTheOrderFound) {
    struct TCase {
        int Column;
        std::vector<uint32_t> Ascending;
    };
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
        if (c.Column == 4)
            descending = {4, 2, 0, 3, 1};
        else
            descending.assign(c.Ascending.rbegin(), c.Ascending.rend());
        EXPECT_EQ(List.Rows(), descending);
    }
    List.SortBy(-1);
    List.SortBy(TMessageList::kColumnCount);
    EXPECT_EQ(List.SortColumn(), 4);
}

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
    List.SetTicked(7, true); // no such row
    EXPECT_EQ(List.TickedCount(), 0u);
}

TEST_F(MessageListTest, FilterListsTheMessagesWhoseBodyHoldsTheKeywordAndClearRestoresAll) {
    List.SetTicked(0, true);
    List.SetTicked(1, true);
    EXPECT_FALSE(List.ApplyFilter(""));
    EXPECT_FALSE(List.FilterOn());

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
    ASSERT_TRUE(List.ApplyFilter("numbers"));
    EXPECT_EQ(List.Rows(), Rows({0}));
    EXPECT_TRUE(List.ApplyFilter("no such words"));
    EXPECT_TRUE(List.Rows().empty());
    EXPECT_TRUE(List.TickedMessages().empty());
    EXPECT_EQ(List.HiddenTickedCount(), 4u);
}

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

    List.SetMessages(TFoundMessages());
    EXPECT_TRUE(List.Rows().empty());
    EXPECT_EQ(List.CellText(0, 0), "");
}

// A full spool refuses the message that does not fit; the messages stored before it stay readable.
TEST(FoundMessagesTest, AFullSpoolKeepsWhatItStored) {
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
        found.DropUnstored();
    }
    EXPECT_EQ(added, 2u);
    ASSERT_EQ(found.Size(), 2u);
    EXPECT_EQ(found.Body(1), "\r\nthe KEYWORD here\r\n");

    TMemorySpool spool(10);
    EXPECT_EQ(spool.Append("0123456789"), 0u);
    EXPECT_THROW(spool.Append("x"), TSpoolError);
    EXPECT_EQ(spool.Read(2, 3), "234");
    EXPECT_THROW(spool.Read(8, 3), TSpoolError);
}
