// The zstd expander, by libzstd.
#include "engine/StreamExpander.h"

#include <zstd.h>

#include <algorithm>

namespace {

class TZstdExpander : public IStreamExpander {
public:
    TZstdExpander() : stream_(ZSTD_createDStream()) {
        // Frames that ask for a window over 128 MiB are refused rather than allocated.
        if (stream_)
            ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, 27);
    }
    ~TZstdExpander() override { ZSTD_freeDStream(stream_); }
    TZstdExpander(const TZstdExpander&) = delete;
    TZstdExpander& operator=(const TZstdExpander&) = delete;

    TStep Expand(std::span<const uint8_t> input, size_t& consumed, std::vector<uint8_t>& out, size_t limit) override {
        consumed = 0;
        if (!stream_)
            return TStep::Error;
        constexpr size_t kPiece = 256 * 1024;
        for (;;) {
            if (out.size() >= limit)
                return TStep::Full;
            const size_t before = out.size();
            const size_t room = std::min(kPiece, limit - before);
            out.resize(before + room);
            ZSTD_inBuffer in{input.data(), input.size(), consumed};
            ZSTD_outBuffer piece{out.data() + before, room, 0};
            const size_t result = ZSTD_decompressStream(stream_, &piece, &in);
            consumed = in.pos;
            out.resize(before + piece.pos);
            if (ZSTD_isError(result))
                return TStep::Error;
            if (result == 0)
                return TStep::End;
            if (in.pos == in.size && piece.pos < room)
                return TStep::More;
        }
    }

private:
    ZSTD_DStream* stream_;
};

} // namespace

std::unique_ptr<IStreamExpander> MakeZstdExpander() {
    return std::make_unique<TZstdExpander>();
}
