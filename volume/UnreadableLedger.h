// The sectors of one volume that could not be read, each counted once however often and on however many threads
// its read failed. The sector windows over the volume report every failure to it; the scan reads the count.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

class TUnreadableLedger {
public:
    // Notes that `sector` could not be read; safe to call on several threads at once.
    void Add(uint64_t sector);
    // Distinct sectors added so far.
    uint64_t Count() const;
    // Those of them from `first` up to `end`.
    uint64_t CountBetween(uint64_t first, uint64_t end) const;
    // Every one of them, as ranges [first, end) in order.
    std::vector<std::pair<uint64_t, uint64_t>> Ranges() const;

private:
    mutable std::mutex mutex_;
    // Merged ranges [first, end): bad sectors come in runs, and a dying disk may have millions of them.
    std::map<uint64_t, uint64_t> ranges_;
    uint64_t count_ = 0;
};
