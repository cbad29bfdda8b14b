// The zstd expander, by libzstd.
#include "engine/StreamExpander.h"

#include <zstd.h>

#include <algorithm>

namespace {

// Wraps one libzstd decompression stream, kept across Expand calls so a frame can be fed in any
// number of slices; each slice goes through ExpandInPieces like the zlib expander's.
class TZstdExpander : public IStreamExpander {
public:
    // ZSTD_createDStream may return null; the constructor then sets nothing, and every Expand
    // reports Error.
    TZstdExpander() : stream_(ZSTD_createDStream()) {
        // Frames that ask for a window over 128 MiB are refused rather than allocated.
        if (stream_)
            ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, 27);
    }
    // ZSTD_freeDStream accepts a null stream, so a failed creation needs no check here.
    ~TZstdExpander() override { ZSTD_freeDStream(stream_); }
    TZstdExpander(const TZstdExpander&) = delete;
    TZstdExpander& operator=(const TZstdExpander&) = delete;

    // With no stream, Error is returned and nothing is consumed.
    TStep Expand(std::span<const uint8_t> input, size_t& consumed, std::vector<uint8_t>& out, size_t limit) override {
        if (!stream_) {
            consumed = 0;
            return TStep::Error;
        }
        return ExpandInPieces(input, consumed, out, limit,
                              [this](std::span<const uint8_t> in, std::span<uint8_t> piece) {
                                  ZSTD_inBuffer from{in.data(), in.size(), 0};
                                  ZSTD_outBuffer to{piece.data(), piece.size(), 0};
                                  // ZSTD_decompressStream returns 0 only once a frame is fully
                                  // decoded and flushed; any other non-error value just hints at
                                  // more input, so the outcome stays unset.
                                  const size_t result = ZSTD_decompressStream(stream_, &to, &from);
                                  // Both buffers start at position 0, so their final positions are
                                  // the bytes read and written by this one call.
                                  TExpandCall call{from.pos, to.pos, std::nullopt};
                                  if (ZSTD_isError(result))
                                      call.Outcome = TStep::Error;
                                  else if (result == 0)
                                      call.Outcome = TStep::End;
                                  return call;
                              });
    }

private:
    ZSTD_DStream* stream_;
};

} // namespace

std::unique_ptr<IStreamExpander> MakeZstdExpander() {
    return std::make_unique<TZstdExpander>();
}
