// The gzip and deflate expanders, by zlib.
#include "engine/StreamExpander.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace {

// Wraps one zlib inflate stream kept for the expander's whole life, so each Expand call carries on
// from where the previous one stopped; ExpandInPieces hands the lambda one input slice and one
// output piece at a time and collects what it reports.
class TZlibExpander : public IStreamExpander {
public:
    // windowBits: 15 + 16 reads a gzip header and trailer; 15 a zlib header; -15 raw deflate data.
    explicit TZlibExpander(int windowBits) { ready_ = inflateInit2(&stream_, windowBits) == Z_OK; }
    // inflateEnd runs only when inflateInit2 succeeded, since a stream that failed to initialise
    // holds nothing to free.
    ~TZlibExpander() override {
        if (ready_)
            inflateEnd(&stream_);
    }
    TZlibExpander(const TZlibExpander&) = delete;
    TZlibExpander& operator=(const TZlibExpander&) = delete;

    // A stream that failed to initialise reports Error at once and consumes no input.
    TStep Expand(std::span<const uint8_t> input, size_t& consumed, std::vector<uint8_t>& out, size_t limit) override {
        if (!ready_) {
            consumed = 0;
            return TStep::Error;
        }
        return ExpandInPieces(
            input, consumed, out, limit, [this](std::span<const uint8_t> in, std::span<uint8_t> piece) {
                // avail_in is a uInt, so input longer than UINT_MAX is offered only in part; the
                // bytes actually taken are reported back, and the rest stays for a later call.
                const size_t available = std::min<size_t>(in.size(), UINT_MAX);
                stream_.next_in = const_cast<Bytef*>(in.data());
                stream_.avail_in = static_cast<uInt>(available);
                stream_.next_out = piece.data();
                stream_.avail_out = static_cast<uInt>(piece.size());
                const int result = inflate(&stream_, Z_NO_FLUSH);
                // Both counts come from how far inflate lowered avail_in and avail_out; for
                // example, a 4096-byte piece left with 1000 free gives 3096 bytes produced.
                TExpandCall call{available - stream_.avail_in, piece.size() - stream_.avail_out, std::nullopt};
                // Z_BUF_ERROR with all input used means inflate needs more input; with input still
                // left it counts as Error; on Z_OK the outcome stays unset, for ExpandInPieces to
                // decide.
                if (result == Z_STREAM_END)
                    call.Outcome = TStep::End;
                else if (result == Z_BUF_ERROR && stream_.avail_in == 0)
                    call.Outcome = TStep::More;
                else if (result != Z_OK)
                    call.Outcome = TStep::Error;
                return call;
            });
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

} // namespace

// 15 + 16 makes inflate expect a gzip header and check its trailer.
std::unique_ptr<IStreamExpander> MakeGzipExpander() {
    return std::make_unique<TZlibExpander>(15 + 16);
}

std::unique_ptr<IStreamExpander> MakeZlibExpander() {
    return std::make_unique<TZlibExpander>(15);
}

std::unique_ptr<IStreamExpander> MakeDeflateExpander() {
    return std::make_unique<TZlibExpander>(-15);
}
