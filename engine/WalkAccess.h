// What a scan mode's rules use of the walk while they examine a sector: the volume's bytes, runs measured by the
// mode's run end, and the delivery of what they find (engine/ScanRules.h).
#pragma once

#include "engine/Email.h"
#include "engine/MessagePump.h"
#include "engine/ScanSink.h"

#include <cstdint>
#include <span>
#include <vector>

class IWalkAccess {
public:
    // The most bytes one run may cover.
    static constexpr uint32_t kRunCap = 0x1400000;

    virtual uint32_t SectorBytes() const = 0;
    virtual uint64_t VolumeBytes() const = 0;
    // `count` bytes of the volume from `offset` (zeros past its end): a view into the window or the map, else a
    // copy in `scratch`. Valid until the next call that may move the window, or until `scratch` changes.
    virtual std::span<const uint8_t> Bytes(uint64_t offset, uint32_t count, std::vector<uint8_t>& scratch) = 0;
    // The bytes of the run from `offset` on, by the mode's run end, at most kRunCap. May move the
    // window. When the user cancels meanwhile, Stopped() is then true and the run is measured short.
    virtual uint32_t RunLength(uint64_t offset) = 0;
    virtual bool Stopped() const = 0;
    virtual IMessagePump& MessagePump() = 0;
    // Hands on one message found, with where it lies.
    virtual void Deliver(const TEmailView& email, const TFoundLocation& location) = 0;

protected:
    ~IWalkAccess() = default;
};
