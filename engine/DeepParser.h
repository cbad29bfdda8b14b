// Cuts runs of text into messages by the deep scan's rules: lines ended by LF or CR LF, header blocks of any size
// up to 16 KiB (engine/DeepHeaders.h), mbox "From " envelope lines, 8-bit text, MIME multiparts and attached
// messages kept whole (engine/MimeState.h). Finds where messages begin anywhere in a run. Stateless.
#pragma once

#include "engine/Email.h"
#include "engine/MessagePump.h"

#include <cstdint>
#include <string_view>

class TDeepParser {
public:
    // Cuts a run of text into messages and hands each to `sink` as soon as it is cut, with its offset in `run`.
    // A message begins at the run's start, after an envelope line, at a sector start (the run lies at volume byte
    // `runOffset`; sectors are `sectorSize` bytes; 0: none), or after a blank line where the block is strong. Runs
    // `pump` once before every line of a message, once per stride of other lines that change nothing, and once at
    // the end. `cleanEnd`: what follows the run is a NUL, the volume's end or the end of the data, not another byte
    // that ends a run (stale data); a last line without a line end is kept only then.
    void SplitMessages(std::string_view run, uint64_t runOffset, uint32_t sectorSize, IMessagePump& pump,
                       const TRecordSink& sink, bool cleanEnd = true) const;

    // Cuts a run that a record header frames as one stored file or message (a dbox record, an inline or resident
    // file): the whole run is one message when it begins with a header block, so messages quoted or forwarded
    // inside it stay in it; otherwise it is cut as SplitMessages cuts it.
    void SplitFramed(std::string_view run, uint64_t runOffset, uint32_t sectorSize, IMessagePump& pump,
                     const TRecordSink& sink) const;
};
