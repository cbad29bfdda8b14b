#include "engine/StandardRules.h"

#include <string_view>

// The sector begins a message when its two-sector sample passes the parser's start test; the printable run from
// there is cut into messages at recognised header lines.
uint32_t TStandardRules::Examine(IWalkAccess& walk, uint64_t offset) {
    const uint32_t sectorSize = walk.SectorBytes();
    std::vector<uint8_t> copied;
    const std::span<const uint8_t> sample = walk.Bytes(offset, 2 * sectorSize, copied);
    if (!parser_.IsMessageStart({reinterpret_cast<const char*>(sample.data()), sample.size()}, sectorSize))
        return 0;
    const uint32_t length = walk.RunLength(offset);
    if (walk.Stopped()) // not measured to its end: cutting it would cut its last message short
        return 0;
    // The run is handed to the parser as a view over the window: nothing touches the window until the
    // messages have been cut out of it.
    const std::span<const uint8_t> run = walk.Bytes(offset, length, runCopy_);
    IMessagePump& pump = walk.MessagePump();
    parser_.SplitMessages({reinterpret_cast<const char*>(run.data()), run.size()}, pump,
                          [&](const TEmailView& email, uint64_t start) {
                              pump.ProcessMessages();
                              walk.Deliver(email, {offset + start, offset, {}});
                          });
    return length;
}
