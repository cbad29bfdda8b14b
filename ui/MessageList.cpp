/*
 * Implements the windowless list model: the day arithmetic behind the date filter, and rows kept
 * in step with the scan's messages. Every change to the messages, the filter or the folding
 * rebuilds the rows through RowsThroughFilter and then ShowRows, which reapplies the current sort.
 * Ticks, copy counts and first copies are kept per message index, so they survive any rebuild.
 * FindDuplicates must have run before rows are built while folding, because RowsThroughFilter
 * reads FirstCopy.
 */
#include "ui/MessageList.h"

#include "engine/UnicodeKeyword.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <numeric>

namespace {

// The header values of the columns after Item Num.
constexpr TFoundMessages::TField kColumnFields[] = {TFoundMessages::kDate, TFoundMessages::kFrom, TFoundMessages::kTo,
                                                    TFoundMessages::kSubject};

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so 29 February is the last day of its year and January and
    // February belong to the year before.
    year -= month <= 2;
    // Floor division into 400-year eras of 146097 days each, so that years below zero land in the
    // right era.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // The day of a year that starts on 1 March: 1 March gives 0, and 31 January gives (153 * 10 +
    // 2) / 5 + 30 = 336.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// The day a moment falls on, as 2024-01-31 (UTC).
std::string DayText(int64_t moment) {
    // Floor division by a day's seconds, so a moment before 1970 falls on the day before: -1 gives
    // 1969-12-31.
    int64_t days = (moment >= 0 ? moment : moment - 86399) / 86400 + 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2);
    char text[32];
    std::snprintf(text, sizeof(text), "%04lld-%02u-%02u", static_cast<long long>(year), month, day);
    return text;
}

} // namespace

std::string TListFilter::Description() const {
    static const char* const kWhere[] = {"body", "From", "To", "Subject"};
    std::string text = "those";
    if (!Keyword.empty())
        text += std::string(" whose ") + kWhere[Where] + " holds \"" + Keyword + "\"";
    if (Since && Until)
        text += (Keyword.empty() ? " " : ", ") + std::string("dated ") + DayText(*Since) + " to " + DayText(*Until);
    else if (Since)
        text += (Keyword.empty() ? " " : ", ") + std::string("dated ") + DayText(*Since) + " or later";
    else if (Until)
        text += (Keyword.empty() ? " " : ", ") + std::string("dated ") + DayText(*Until) + " or earlier";
    return text;
}

std::optional<int64_t> TListFilter::DayMoment(std::string_view text, bool endOfDay) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    int parts[3] = {};
    size_t digits[3] = {};
    int part = 0;
    for (const char c : text) {
        // A dash ends a part only when that part has a digit, and only twice, so -1-1, 2024--1 and
        // 2024-1-1-1 are all rejected; no part takes more than four digits.
        if (c == '-' && digits[part] > 0 && part < 2) {
            ++part;
        } else if (std::isdigit(static_cast<unsigned char>(c)) && digits[part] < 4) {
            parts[part] = parts[part] * 10 + (c - '0');
            ++digits[part];
        } else {
            return std::nullopt;
        }
    }
    // The year must have exactly four digits and the month and day one or two each: 2024-1-31
    // passes, while 24-01-31 and 2024-001-31 do not.
    if (part != 2 || digits[0] != 4 || digits[1] > 2 || digits[2] == 0 || digits[2] > 2)
        return std::nullopt;
    const int year = parts[0], month = parts[1], day = parts[2];
    static const int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // 29 February stands in the table and is then refused outside leap years; 2000 is a leap year,
    // 1900 is not.
    if (month < 1 || month > 12 || day < 1 || day > kDaysInMonth[month - 1] || (month == 2 && day == 29 && !leap))
        return std::nullopt;
    const int64_t start = DaysFromCivil(year, month, day) * 86400;
    // For example, 1970-01-02 gives 86400, or 172799 with endOfDay, so an Until bound takes in its
    // whole day.
    return endOfDay ? start + 86399 : start;
}

void TMessageList::SetMessages(TFoundMessages messages) {
    // Order reads Messages_, so it is dropped before the messages are replaced and then rebuilt on
    // the new ones.
    Order.reset();
    Messages_ = std::move(messages);
    Order = std::make_unique<TListOrder>(Messages_);
    Ticks.assign(Messages_.Size(), 0);
    // The last scan's copy data would index the wrong messages. While folding it is worked out
    // again at once, because RowsThroughFilter reads FirstCopy.
    FirstCopy.clear();
    CopyCount.clear();
    if (HideDuplicates_)
        FindDuplicates();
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
    if (column == kCopiesColumn)
        return HideDuplicates_ ? std::to_string(Copies(message)) : std::string();
    // The columns between Item Num and Copies take the header values in kColumnFields' order.
    return std::string(Messages_.Field(message, kColumnFields[column - 1]));
}

bool TMessageList::Ticked(int row) const {
    const int message = MessageOfRow(row);
    // Ticks are indexed by message rather than row, which lets a tick follow its message through
    // sorts and filters.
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
    // Every listed ticked message is also counted in TickedCount, so the difference is the ticked
    // messages hidden by the filter or the folding.
    return TickedCount() - TickedMessages().size();
}

bool TMessageList::ApplyFilter(const TListFilter& filter) {
    if (filter.Empty())
        return false;
    FilterOn_ = true;
    Filter_ = filter;
    ShowRows(RowsThroughFilter());
    return true;
}

void TMessageList::ClearFilter() {
    FilterOn_ = false;
    Filter_ = TListFilter();
    ShowRows(RowsThroughFilter());
}

void TMessageList::SetHideDuplicates(bool hide) {
    if (hide == HideDuplicates_)
        return;
    HideDuplicates_ = hide;
    // FirstCopy is sized to the scan only after a fold has compared the texts, so turning folding
    // off and on again compares them just once per scan.
    if (hide && FirstCopy.size() != Messages_.Size())
        FindDuplicates();
    // The Copies column cannot sort while duplicates are shown, so the list goes back to the order
    // found.
    if (!hide && SortColumn_ == kCopiesColumn)
        SortColumn_ = -1;
    ShowRows(RowsThroughFilter());
}

uint32_t TMessageList::Copies(int message) const {
    if (message < 0 || static_cast<size_t>(message) >= FirstCopy.size())
        return 0;
    return CopyCount[FirstCopy[message]];
}

// Messages are grouped by a hash of their text; within a group of equal hashes, texts are compared byte for byte,
// so that two texts are folded together only when they are the same.
void TMessageList::FindDuplicates() {
    const size_t count = Messages_.Size();
    const std::vector<uint64_t> hashes = Messages_.TextHashes();
    std::vector<uint32_t> byHash(count);
    std::iota(byHash.begin(), byHash.end(), 0u);
    // The stable sort keeps each run of equal hashes in ascending message order, so the first of
    // each text within a run is its lowest index.
    std::stable_sort(byHash.begin(), byHash.end(), [&](uint32_t a, uint32_t b) { return hashes[a] < hashes[b]; });
    FirstCopy.assign(count, 0);
    CopyCount.assign(count, 0);
    for (size_t first = 0; first < count;) {
        size_t last = first + 1;
        while (last < count && hashes[byHash[last]] == hashes[byHash[first]])
            ++last;
        std::vector<uint32_t> leaders; // ascending: each run is in message order
        for (size_t k = first; k < last; ++k) {
            const uint32_t message = byHash[k];
            uint32_t leader = message;
            // Each message is compared only with the leaders found so far in its run. With 2, 5
            // and 9 in one run, where 9 has 2's text and 5 differs, the leaders are 2 and 5,
            // FirstCopy[9] is 2 and CopyCount[2] is 2.
            for (uint32_t candidate : leaders) {
                if (Messages_.SameText(candidate, message)) {
                    leader = candidate;
                    break;
                }
            }
            if (leader == message)
                leaders.push_back(message);
            FirstCopy[message] = leader;
            ++CopyCount[leader];
        }
        first = last;
    }
}

void TMessageList::SortBy(int column) {
    if (!Order || column < 0 || column >= kColumnCount || (column == kCopiesColumn && !HideDuplicates_))
        return;
    SortAscending_ = column == SortColumn_ ? !SortAscending_ : true;
    SortColumn_ = column;
    SortRows();
}

void TMessageList::SortRows() {
    if (SortColumn_ < 0 || !Order)
        return;
    if (SortColumn_ != kCopiesColumn)
        return Order->Sort(Rows_, SortColumn_, SortAscending_);
    std::stable_sort(Rows_.begin(), Rows_.end(), [this](uint32_t a, uint32_t b) {
        return SortAscending_ ? Copies(a) < Copies(b) : Copies(a) > Copies(b);
    });
}

std::vector<uint32_t> TMessageList::RowsThroughFilter() const {
    std::vector<uint32_t> rows;
    rows.reserve(Messages_.Size());
    const TUnicodeKeyword keyword(Filter_.Keyword);
    const bool inField = !Filter_.Keyword.empty() && Filter_.Where != TListFilter::kBody;
    const auto field = static_cast<TFoundMessages::TField>(TFoundMessages::kFrom + (Filter_.Where - TListFilter::kFrom));
    for (uint32_t message = 0; message < Messages_.Size(); ++message) {
        // Folded-away copies drop out before any filtering, so only the first message of each text
        // can be listed.
        if (HideDuplicates_ && FirstCopy[message] != message)
            continue;
        if (FilterOn_) {
            if (Filter_.Since || Filter_.Until) {
                const std::optional<int64_t> moment = Messages_.DateMoment(message);
                if (!moment || (Filter_.Since && *moment < *Filter_.Since) || (Filter_.Until && *moment > *Filter_.Until))
                    continue;
            }
            if (inField &&
                !keyword.FoundInEither(Messages_.Field(message, field), Messages_.StoredField(message, field)))
                continue;
        }
        rows.push_back(message);
    }
    // A body keyword is looked for last, only among the rows that passed everything else; those
    // rows are handed to MessagesWithKeyword, whose result becomes the rows.
    if (FilterOn_ && !Filter_.Keyword.empty() && Filter_.Where == TListFilter::kBody)
        return Messages_.MessagesWithKeyword(Filter_.Keyword, &rows);
    return rows;
}

void TMessageList::ShowRows(std::vector<uint32_t> rows) {
    Rows_ = std::move(rows);
    SortRows();
}
