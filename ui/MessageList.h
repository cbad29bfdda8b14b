// The message list as the desktop program shows it, without any window: the messages of the last scan, the
// rows the list shows (message indices, in the order shown), the ticks, the filter, the folding of duplicates and
// the sort. The main window asks it for each cell it paints and hands it every click; the model's own tests run
// natively.
#pragma once

#include "ui/FoundMessages.h"
#include "ui/ListOrder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the list is narrowed to; every part that is given must hold.
struct TListFilter {
    // Where the keyword is looked for.
    enum TWhere { kBody, kFrom, kTo, kSubject };
    std::string Keyword; // UTF-8; empty: any message
    TWhere Where = kBody;
    // The date range, inclusive, in seconds since 1970 UTC; a message whose date cannot be read is outside any range.
    std::optional<int64_t> Since;
    std::optional<int64_t> Until;

    bool Empty() const { return Keyword.empty() && !Since && !Until; }
    // What the list shows, for the status line: `those whose body holds "word", dated 2024-01-01 to 2024-01-31`.
    std::string Description() const;
    // A day typed as 2024-01-31 (or 2024-1-31): the moment its first second (or, with `endOfDay`, its last
    // second) begins, in UTC. Empty when the text is no such day; an empty text too.
    static std::optional<int64_t> DayMoment(std::string_view text, bool endOfDay);
};

class TMessageList {
public:
    // Item Num, Date, From, To, Subject as TListOrder sorts them, then Copies (shown while duplicates are folded).
    static constexpr int kCopiesColumn = TListOrder::kColumnCount;
    static constexpr int kColumnCount = kCopiesColumn + 1;

    TMessageList() = default;
    TMessageList(const TMessageList&) = delete;
    TMessageList& operator=(const TMessageList&) = delete;

    // A new scan's messages: every one passes the filter (if it is on) into the rows, in the order found;
    // no row is ticked, no column sorted.
    void SetMessages(TFoundMessages messages);
    const TFoundMessages& Messages() const { return Messages_; }

    // Row -> message index, top to bottom.
    const std::vector<uint32_t>& Rows() const { return Rows_; }
    size_t RowCount() const { return Rows_.size(); }
    // The row's message; -1 when there is no such row.
    int MessageOfRow(int row) const;
    // The row that shows `message`; -1 when it is not listed.
    int RowOfMessage(int message) const;
    // The text of a cell (UTF-8): the message's index under Item Num, its header values decoded, the number of
    // copies of its text under Copies (empty while duplicates are not folded).
    std::string CellText(int row, int column) const;

    // Ticks: a tick belongs to a message, however the rows are ordered, and outlives a filter that hides it
    // (a hidden ticked message is not exported).
    bool Ticked(int row) const;
    void SetTicked(int row, bool ticked);
    void ToggleTicked(int row);
    // Ticks or unticks every listed row.
    void SetAllTicked(bool ticked);
    // The ticked messages that are listed, in the order the rows show them.
    std::vector<uint32_t> TickedMessages() const;
    // Every ticked message, listed or not, and those of them the filter hides.
    size_t TickedCount() const;
    size_t HiddenTickedCount() const;

    // The filter: only the messages that hold the keyword (in the body, as read or as stored, or in a header
    // value, decoded or as stored; case ignored by Unicode's simple case folding) and whose date lies in the range
    // are listed, sorted as before. Applying an empty filter does nothing; false then. A filter replaces the one
    // before it.
    bool ApplyFilter(const TListFilter& filter);
    bool ApplyFilter(const std::string& keyword) {
        TListFilter filter;
        filter.Keyword = keyword;
        return ApplyFilter(filter);
    }
    void ClearFilter();
    bool FilterOn() const { return FilterOn_; }
    const TListFilter& Filter() const { return Filter_; }
    const std::string& Keyword() const { return Filter_.Keyword; }

    // Folding of duplicates: each full text is listed once, at its first place, with the number of its copies.
    // Ticks stay with the messages: a ticked copy that is folded away is hidden and not exported.
    void SetHideDuplicates(bool hide);
    bool HideDuplicates() const { return HideDuplicates_; }
    // How many messages of the scan have the message's full text (itself included); 0 before the texts have been
    // compared (the first fold compares them).
    uint32_t Copies(int message) const;

    // A column's first sort is ascending, the next one on it reverses it. -1 while in the order found.
    void SortBy(int column);
    int SortColumn() const { return SortColumn_; }
    bool SortAscending() const { return SortAscending_; }

private:
    // Lists `rows` (in the order found), sorted by the column the list is sorted by.
    void ShowRows(std::vector<uint32_t> rows);
    std::vector<uint32_t> RowsThroughFilter() const;
    // Works out, once per scan, which messages have the same full text.
    void FindDuplicates();
    void SortRows();

    TFoundMessages Messages_;
    std::unique_ptr<TListOrder> Order; // reads Messages_
    std::vector<uint32_t> Rows_;
    std::vector<uint8_t> Ticks; // message index -> ticked
    bool FilterOn_ = false;
    TListFilter Filter_;
    bool HideDuplicates_ = false;
    std::vector<uint32_t> FirstCopy; // message -> the first message with its text; empty until worked out
    std::vector<uint32_t> CopyCount; // first message -> its copies
    int SortColumn_ = -1;
    bool SortAscending_ = true;
};
