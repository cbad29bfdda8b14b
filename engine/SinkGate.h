// The engine's side of a scan's sink: hands messages and progress to the IScanSink, latches its "stop" and
// "cancel" answers so that the walks can ask for them at the points where they can stop with whole messages, and
// keeps the figures of the result.
#pragma once

#include "engine/ScanResult.h"
#include "engine/ScanSink.h"

#include <algorithm>
#include <any>
#include <cstddef>
#include <cstdint>

class TSinkGate {
public:
    // `firstSector`: where the walk begins.
    TSinkGate(IScanSink& sink, uint64_t sectorCount, uint32_t sectorSize, uint64_t firstSector)
        : sink_(sink), sectorCount_(sectorCount), sectorSize_(sectorSize), position_(firstSector) {}

    IScanSink& Sink() { return sink_; }
    bool GoOn() const { return !cancelled_ && !stopped_; }

    // The next message in volume order, found on this thread or prepared on a walking one; dropped once the sink
    // has said stop or cancel. False from then on.
    bool Deliver(const TEmailView& email, const TFoundLocation& location) {
        if (GoOn())
            Note(sink_.Deliver(email, location), location);
        return GoOn();
    }
    bool Deliver(std::any& prepared, const TFoundLocation& location) {
        if (GoOn())
            Note(sink_.DeliverPrepared(prepared, location), location);
        return GoOn();
    }
    // The walk has passed every sector before `sector`; false once the sink has said stop or cancel.
    bool Progress(uint64_t sector) {
        position_ = std::max(position_, sector);
        if (GoOn() && !sink_.Progress({position_, sectorCount_, found_}))
            cancelled_ = true;
        return GoOn();
    }
    // The progress point after a run that held messages: the position stays.
    bool Progress() { return Progress(position_); }

    // The result of a walk that went on up to `reached`.
    TScanResult Result(uint64_t reached, uint64_t unreadable) const {
        TScanResult result;
        result.End = stopped_ ? TScanEnd::Stopped : cancelled_ ? TScanEnd::Cancelled : TScanEnd::Complete;
        result.SectorsWalked = stopped_ ? std::min(reached, stopSector_) : reached;
        result.SectorCount = sectorCount_;
        result.SectorSize = sectorSize_;
        result.UnreadableSectors = unreadable;
        result.MessagesFound = found_;
        return result;
    }

private:
    void Note(bool taken, const TFoundLocation& location) {
        if (taken) {
            ++found_;
        } else {
            stopped_ = true;
            stopSector_ = location.Offset / sectorSize_; // every message before it was delivered
        }
    }

    IScanSink& sink_;
    uint64_t sectorCount_;
    uint32_t sectorSize_;
    uint64_t position_;
    uint64_t found_ = 0;
    bool cancelled_ = false;
    bool stopped_ = false;
    uint64_t stopSector_ = 0;
};
