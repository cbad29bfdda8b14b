#include "volume/UnreadableLedger.h"

#include <algorithm>
#include <iterator>

void TUnreadableLedger::Add(uint64_t sector) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto next = ranges_.upper_bound(sector);
    auto merged = ranges_.end();
    if (next != ranges_.begin()) {
        auto previous = std::prev(next);
        if (previous->second > sector)
            return; // told again
        if (previous->second == sector) {
            previous->second = sector + 1;
            merged = previous;
        }
    }
    if (merged == ranges_.end())
        merged = ranges_.emplace(sector, sector + 1).first;
    ++count_;
    next = std::next(merged);
    if (next != ranges_.end() && next->first == merged->second) {
        merged->second = next->second;
        ranges_.erase(next);
    }
}

uint64_t TUnreadableLedger::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

uint64_t TUnreadableLedger::CountBetween(uint64_t first, uint64_t end) const {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t count = 0;
    auto range = ranges_.upper_bound(first);
    if (range != ranges_.begin())
        --range;
    for (; range != ranges_.end() && range->first < end; ++range) {
        const uint64_t from = std::max(range->first, first);
        const uint64_t to = std::min(range->second, end);
        if (to > from)
            count += to - from;
    }
    return count;
}

std::vector<std::pair<uint64_t, uint64_t>> TUnreadableLedger::Ranges() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {ranges_.begin(), ranges_.end()};
}
