/*
 * Keeps one process-wide pool of expansion buffers under a single mutex. Acquire marks a free slot
 * of the requested level as used and returns a lease naming that slot; the lease's destructor
 * clears the mark and wakes every waiter. The Users count decides whether storage outlives a
 * lease: storage is kept while any TUser lives, and is released once no TUser is alive.
 */
#include "engine/ExpansionBuffers.h"

#include <array>
#include <condition_variable>
#include <mutex>

namespace {

struct TPool {
    std::mutex Mutex;
    std::condition_variable Freed;
    static constexpr unsigned kAll = TExpansionBuffers::kBuffers * TExpansionBuffers::kLevels;
    std::array<std::vector<uint8_t>, kAll> Buffers;
    std::array<bool, kAll> Used{};
    unsigned Users = 0;

    // Swapping with an empty vector gives the capacity back, which clear() would not.
    void Free(unsigned k) { std::vector<uint8_t>().swap(Buffers[k]); }
};

TPool& Pool() {
    static TPool pool;
    return pool;
}

} // namespace

TExpansionBuffers::TLease TExpansionBuffers::Acquire(size_t reserve, unsigned level) {
    TPool& pool = Pool();
    std::unique_lock<std::mutex> lock(pool.Mutex);
    for (;;) {
        // Only the slots of the requested level are tried: with two buffers per level, level 1
        // owns indices 2 and 3.
        for (unsigned k = level * kBuffers; k < (level + 1) * kBuffers; ++k) {
            if (!pool.Used[k]) {
                pool.Used[k] = true;
                // Reserved once and whole: growing by doubling would hold the old and the new array at once.
                if (pool.Buffers[k].capacity() < reserve)
                    pool.Buffers[k].reserve(reserve);
                return TLease(k);
            }
        }
        pool.Freed.wait(lock);
    }
}

TExpansionBuffers::TLease::~TLease() {
    if (index_ == kNone)
        return;
    TPool& pool = Pool();
    {
        std::lock_guard<std::mutex> lock(pool.Mutex);
        pool.Used[index_] = false;
        if (pool.Users == 0)
            pool.Free(index_);
    }
    // Notified after the lock is released, and to every waiter, because waiters may be waiting on
    // different levels.
    pool.Freed.notify_all();
}

std::vector<uint8_t>& TExpansionBuffers::TLease::Bytes() const {
    return Pool().Buffers[index_];
}

TExpansionBuffers::TUser::TUser() {
    TPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.Mutex);
    ++pool.Users;
}

TExpansionBuffers::TUser::~TUser() {
    TPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.Mutex);
    if (--pool.Users != 0)
        return;
    for (unsigned k = 0; k < TPool::kAll; ++k)
        if (!pool.Used[k])
            pool.Free(k);
}

size_t TExpansionBuffers::HeldBytes() {
    TPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.Mutex);
    size_t held = 0;
    for (const std::vector<uint8_t>& buffer : pool.Buffers)
        held += buffer.capacity();
    return held;
}
