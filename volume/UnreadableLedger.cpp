#include "volume/UnreadableLedger.h"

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
