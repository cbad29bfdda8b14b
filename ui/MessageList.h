// The message list as the desktop program shows it, without any window: the messages of the last scan, the
// rows the list shows (message indices, in the order shown), the ticks, the keyword filter and the sort. The
// main window asks it for each cell it paints and hands it every click; the model's own tests run natively.
#pragma once

#include "ui/FoundMessages.h"
#include "ui/ListOrder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TMessageList {
public:
    static constexpr int kColumnCount = TListOrder::kColumnCount; // Item Num, Date, From, To, Subject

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
    // The text of a cell: the message's index under Item Num, else its header value as found.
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

    // The keyword filter: only the messages whose body holds the keyword (case ignored) are listed, sorted as
    // before. Applying an empty keyword does nothing; false then. A filter may be applied over another one.
    bool ApplyFilter(const std::string& keyword);
    void ClearFilter();
    bool FilterOn() const { return FilterOn_; }
    const std::string& Keyword() const { return Keyword_; }

    // A column's first sort is ascending, the next one on it reverses it. -1 while in the order found.
    void SortBy(int column);
    int SortColumn() const { return SortColumn_; }
    bool SortAscending() const { return SortAscending_; }

private:
    // Lists `rows` (in the order found), sorted by the column the list is sorted by.
    void ShowRows(std::vector<uint32_t> rows);
    std::vector<uint32_t> RowsThroughFilter() const;

    TFoundMessages Messages_;
    std::unique_ptr<TListOrder> Order; // reads Messages_
    std::vector<uint32_t> Rows_;
    std::vector<uint8_t> Ticks; // message index -> ticked
    bool FilterOn_ = false;
    std::string Keyword_;
    int SortColumn_ = -1;
    bool SortAscending_ = true;
};
