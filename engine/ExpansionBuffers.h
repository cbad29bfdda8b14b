// The buffers that compressed streams are expanded into, shared by every walking thread of a process: a few of
// them, each up to TCompressedData::kMaxExpandedBytes, so that memory stays flat however many threads walk
// compressed data at once. A thread that finds none free waits for one (walks never wait for one another while
// they hold a buffer, so this cannot deadlock).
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

    // Waits for a free buffer of `level`; its bytes are those the last holder left (clear them first).
    static TLease Acquire(size_t reserve, unsigned level = 0);
};
