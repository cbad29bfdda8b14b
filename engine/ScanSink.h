// Where a scan's messages and progress go: the front end's one receiver. Every call answers "go on?", so a front
// end stops or cancels a scan by returning false, never by throwing.
#pragma once

#include "engine/Email.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Where a message was found: the byte where its first line starts, and where its printable run began.
struct TFoundLocation {
    uint64_t Offset = 0;
    uint64_t RunOffset = 0;
    // Inside compressed data: the forensic path "STREAM-KIND-INNER" (the stream's volume offset, which Offset and
    // RunOffset then hold, its kind, the message's offset in the expanded bytes); empty elsewhere.
    std::string Path;
};

// How far a scan has come.
struct TScanProgress {
    uint64_t Sector = 0;      // the walk has passed every sector before this one
    uint64_t SectorCount = 0; // of the volume
    uint64_t MessagesFound = 0;
};

// The messages found in one range of sectors by a threaded walk. Add runs on the thread that walks the range
// (several batches are filled at once, on different threads); Deliver runs on the thread that called
// TScanSession::Run, range after range in volume order, for the messages that the walk on one thread would find
// (some of a range's messages may never be delivered). A batch does the costly part of a message (formatting,
// hashing) in Add, and its writing in Deliver.
class IScanBatch {
public:
    virtual ~IScanBatch() = default;
    // Message number n of the range (n counts from 0 in the order added). Its fields are views into the walking
    // thread's window, valid until Add returns: what the batch keeps, it copies.
    virtual void Add(const TEmailView& email, const TFoundLocation& location) = 0;
    // Hands message `index` on, in volume order; false stops the scan.
    virtual bool Deliver(size_t index) = 0;
};

class IScanSink {
public:
    virtual ~IScanSink() = default;
    // Each message, in volume order, on the thread that called TScanSession::Run. Its fields are views into the
    // sector window, valid until Deliver returns. False stops the scan (TScanEnd::Stopped).
    virtual bool Deliver(const TEmailView& email, const TFoundLocation& location) = 0;
    // Called often enough for a progress bar and a cancel button: at least every few thousand sectors, after
    // every run that held messages and within long runs. False cancels the scan (TScanEnd::Cancelled) at the
    // next point where it can stop with whole messages. Cheap calls only.
    virtual bool Progress(const TScanProgress&) { return true; }
    // A batch for one range of a threaded walk; called on the walking threads, several at once. The default one
    // keeps a copy of each message and hands it to Deliver.
    virtual std::unique_ptr<IScanBatch> MakeBatch();
};
