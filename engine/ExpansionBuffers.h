// The buffers that compressed streams are expanded into, shared by every walking thread of a process: a few of
// them, each up to TCompressedData::kMaxExpandedBytes, so that memory stays flat however many threads walk
// compressed data at once. A thread that finds none free waits for one (walks never wait for one another while
// they hold a buffer, so this cannot deadlock).
// While a scan runs (a TUser lives) a buffer keeps its storage from one stream to the next: filling fresh pages
// for every stream would cost more than expanding a small one. Once no scan runs, a buffer's storage goes back as
// soon as it is not leased, so a long-lived process (the desktop program) does not hold it after a deep scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TExpansionBuffers {
public:
    static constexpr unsigned kBuffers = 2;
    // Level 0 for streams on the volume, 1 for streams nested in their expanded bytes: a thread that holds a
    // buffer of level 0 may wait for one of level 1, never the other way round.
    static constexpr unsigned kLevels = 2;

    // One buffer, held until the lease goes.
    class TLease {
    public:
        TLease(TLease&& other) noexcept : index_(other.index_) { other.index_ = kNone; }
        TLease& operator=(TLease&&) = delete;
        ~TLease();
        std::vector<uint8_t>& Bytes() const;

    private:
        friend class TExpansionBuffers;
        static constexpr unsigned kNone = ~0u;
        explicit TLease(unsigned index) : index_(index) {}
        // level * kBuffers + buffer
        unsigned index_;
    };

    // A scan that may expand streams, from its start to its end.
    class TUser {
    public:
        TUser();
        ~TUser();
        TUser(const TUser&) = delete;
        TUser& operator=(const TUser&) = delete;
    };

    // Waits for a free buffer of `level`; its bytes are those the last holder left (clear them first).
    static TLease Acquire(size_t reserve, unsigned level = 0);

    // The storage the buffers hold now, leased or not.
    static size_t HeldBytes();
};
