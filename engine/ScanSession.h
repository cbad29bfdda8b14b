// One scan of one volume, the same for every front end: request -> session -> walk -> sink -> result.
#pragma once

#include "engine/MessagePump.h"
#include "engine/ScanRequest.h"
#include "engine/ScanResult.h"
#include "engine/ScanSink.h"

#include <cstdint>
#include <memory>

class TScanSession {
public:
    // Threads that walk when the request leaves it to the session: one per core, at most this many. Each reader
    // holds a window and the run of text it is cutting (up to 20 MiB), so the cap keeps memory flat on machines
    // with many cores.
    static constexpr unsigned kMaxDefaultThreads = 4;
    static constexpr uint32_t kHalfWindowBytes = kDefaultHalfWindowBytes;

    // Opens and measures the volume (once). Raises TVolumeError naming the source and the cause when it cannot be
    // used. `pump` (the desktop's, to keep its windows alive) is passed at points all through the walk; none:
    // nothing is pumped.
    explicit TScanSession(TScanRequest request, IMessagePump* pump = nullptr);
    ~TScanSession();
    TScanSession(const TScanSession&) = delete;
    TScanSession& operator=(const TScanSession&) = delete;

    uint64_t SectorCount() const;
    uint32_t SectorSize() const;
    // Threads that will walk: 1 means the walk runs on the calling thread.
    unsigned Threads() const { return threads_; }

    // Walks the sectors asked for and hands every message found to `sink`, in volume order, on this thread.
    // Called once. Raises TVolumeError (or what the sink raises) when the volume fails beyond single sectors.
    TScanResult Run(IScanSink& sink);

private:
    class TSingle;
    class TThreaded;
    struct TState;

    TScanRequest request_;
    unsigned threads_ = 1;
    std::unique_ptr<TState> state_;
};
