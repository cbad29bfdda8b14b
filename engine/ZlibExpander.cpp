// The gzip and deflate expanders, by zlib.
#include "engine/StreamExpander.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace {

class TZlibExpander : public IStreamExpander {
public:
    // windowBits: 15 + 16 reads a gzip header and trailer; 15 a zlib header; -15 raw deflate data.
    explicit TZlibExpander(int windowBits) { ready_ = inflateInit2(&stream_, windowBits) == Z_OK; }
    ~TZlibExpander() override {
        if (ready_)
            inflateEnd(&stream_);
    }
    TZlibExpander(const TZlibExpander&) = delete;
    TZlibExpander& operator=(const TZlibExpander&) = delete;

    TStep Expand(std::span<const uint8_t> input, size_t& consumed, std::vector<uint8_t>& out, size_t limit) override {
        consumed = 0;
        if (!ready_)
            return TStep::Error;
        constexpr size_t kPiece = 256 * 1024;
        for (;;) {
            if (out.size() >= limit)
                return TStep::Full;
            const size_t before = out.size();
            const size_t room = std::min(kPiece, limit - before);
            out.resize(before + room);
            const size_t available = std::min<size_t>(input.size() - consumed, UINT_MAX);
            stream_.next_in = const_cast<Bytef*>(input.data() + consumed);
            stream_.avail_in = static_cast<uInt>(available);
            stream_.next_out = out.data() + before;
            stream_.avail_out = static_cast<uInt>(room);
            const int result = inflate(&stream_, Z_NO_FLUSH);
            consumed += available - stream_.avail_in;
            out.resize(before + room - stream_.avail_out);
            if (result == Z_STREAM_END)
                return TStep::End;
            if (result == Z_BUF_ERROR && stream_.avail_in == 0)
                return TStep::More;
            if (result != Z_OK)
                return TStep::Error;
            if (stream_.avail_in == 0 && stream_.avail_out > 0)
                return TStep::More;
        }
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

} // namespace

std::unique_ptr<IStreamExpander> MakeGzipExpander() {
    return std::make_unique<TZlibExpander>(15 + 16);
}

std::unique_ptr<IStreamExpander> MakeZlibExpander() {
    return std::make_unique<TZlibExpander>(15);
}

std::unique_ptr<IStreamExpander> MakeDeflateExpander() {
    return std::make_unique<TZlibExpander>(-15);
}
