#include "ui/MessageList.h"

#include <algorithm>
#include <numeric>

namespace {

// The header values of the columns after Item Num.
constexpr TFoundMessages::TField kColumnFields[] = {TFoundMessages::kDate, TFoundMessages::kFrom, TFoundMessages::kTo,
                                                    TFoundMessages::kSubject};

} // namespace

void TMessageList::SetMessages(TFoundMessages messages) {
    Order.reset();
    Messages_ = std::move(messages);
    Order = std::make_unique<TListOrder>(Messages_);
    Ticks.assign(Messages_.Size(), 0);
    SortColumn_ = -1;
    ShowRows(RowsThroughFilter());
}

int TMessageList::MessageOfRow(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= Rows_.size())
        return -1;
    return static_cast<int>(Rows_[row]);
}

int TMessageList::RowOfMessage(int message) const {
    if (message < 0)
        return -1;
    const auto at = std::find(Rows_.begin(), Rows_.end(), static_cast<uint32_t>(message));
    return at == Rows_.end() ? -1 : static_cast<int>(at - Rows_.begin());
}

std::string TMessageList::CellText(int row, int column) const {
    const int message = MessageOfRow(row);
    if (message < 0 || column < 0 || column >= kColumnCount)
        return {};
    if (column == TListOrder::kItemNumColumn)
        return std::to_string(message);
    return std::string(Messages_.Field(message, kColumnFields[column - 1]));
}

bool TMessageList::Ticked(int row) const {
    const int message = MessageOfRow(row);
    return message >= 0 && Ticks[message];
}

void TMessageList::SetTicked(int row, bool ticked) {
    const int message = MessageOfRow(row);
    if (message >= 0)
        Ticks[message] = ticked;
}

void TMessageList::ToggleTicked(int row) {
    SetTicked(row, !Ticked(row));
}

void TMessageList::SetAllTicked(bool ticked) {
    for (uint32_t message : Rows_)
        Ticks[message] = ticked;
}

std::vector<uint32_t> TMessageList::TickedMessages() const {
    std::vector<uint32_t> ticked;
    for (uint32_t message : Rows_)
        if (Ticks[message])
            ticked.push_back(message);
    return ticked;
}

size_t TMessageList::TickedCount() const {
    return static_cast<size_t>(std::count(Ticks.begin(), Ticks.end(), 1));
}

size_t TMessageList::HiddenTickedCount() const {
    return TickedCount() - TickedMessages().size();
}

bool TMessageList::ApplyFilter(const std::string& keyword) {
    if (keyword.empty())
        return false;
    FilterOn_ = true;
    Keyword_ = keyword;
    ShowRows(RowsThroughFilter());
    return true;
}

void TMessageList::ClearFilter() {
    FilterOn_ = false;
    Keyword_.clear();
    ShowRows(RowsThroughFilter());
}

void TMessageList::SortBy(int column) {
    if (!Order || column < 0 || column >= kColumnCount)
        return;
    SortAscending_ = column == SortColumn_ ? !SortAscending_ : true;
    SortColumn_ = column;
    Order->Sort(Rows_, column, SortAscending_);
}

std::vector<uint32_t> TMessageList::RowsThroughFilter() const {
    if (FilterOn_)
        return Messages_.MessagesWithKeyword(Keyword_);
    std::vector<uint32_t> rows(Messages_.Size());
    std::iota(rows.begin(), rows.end(), 0u);
    return rows;
}

void TMessageList::ShowRows(std::vector<uint32_t> rows) {
    Rows_ = std::move(rows);
    if (SortColumn_ >= 0 && Order)
        Order->Sort(Rows_, SortColumn_, SortAscending_);
}
