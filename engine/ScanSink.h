// Where a scan's messages and progress go: the front end's one receiver. Delivery and progress answer "go on?", so
// a front end stops or cancels a scan by returning false, never by throwing.
#pragma once

#include "engine/Email.h"

#include <any>
#include <cstddef>
#include <cstdint>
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

// Every call is made on the thread that called TScanSession::Run, but for Prepare in a threaded walk.
class IScanSink {
public:
    virtual ~IScanSink() = default;
    // Each message of a walk on one thread, in volume order, as it is found. Its fields are views into the sector
    // window, valid until Deliver returns: what the sink keeps, it copies. False stops the scan
    // (TScanEnd::Stopped).
    virtual bool Deliver(const TEmailView& email, const TFoundLocation& location) = 0;
    // Called often enough for a progress bar and a cancel button: at least every few thousand sectors, after
    // every run that held messages and within long runs. False cancels the scan (TScanEnd::Cancelled) at the
    // next point where it can stop with whole messages. Cheap calls only.
    virtual bool Progress(const TScanProgress&) { return true; }

    // A threaded walk finds messages on several threads at once, out of order, and hands them on in volume order
    // later, after the engine has chosen which of them the walk on one thread would find. On the walking thread
    // (several at once) it asks Prepare for what the sink will need of a message, whose views are valid only
    // during the call: the costly part (formatting, hashing) is done there. In the message's turn it hands that
    // to DeliverPrepared, which answers as Deliver does; some prepared messages are never delivered. The
    // defaults keep a copy of the message and hand it to Deliver.
    virtual std::any Prepare(const TEmailView& email, const TFoundLocation& location);
    virtual bool DeliverPrepared(std::any& prepared, const TFoundLocation& location);
};
