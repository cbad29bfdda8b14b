// Decompression of one compressed stream, fed in pieces, behind one small interface so that a build without a
// library for a kind simply has no expander for it (the Windows builds have zlib but no zstd).
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class IStreamExpander {
public:
    enum class TStep {
        More,  // wants more input
        End,   // the stream ended
        Full,  // the output reached its limit
        Error, // not a stream of this kind, or damaged
    };
    virtual ~IStreamExpander() = default;
    // Expands from `input`, appending to `out` until it holds `limit` bytes; `consumed` is set to the input bytes
    // used.
    virtual TStep Expand(std::span<const uint8_t> input, size_t& consumed, std::vector<uint8_t>& out, size_t limit) = 0;
};

// One expander per kind of stream; nullptr where this build has no library for the kind.
std::unique_ptr<IStreamExpander> MakeGzipExpander();    // a gzip member, header and all
std::unique_ptr<IStreamExpander> MakeDeflateExpander(); // raw deflate data (a zip entry)
std::unique_ptr<IStreamExpander> MakeZlibExpander();    // a zlib stream (a btrfs extent)
std::unique_ptr<IStreamExpander> MakeZstdExpander();    // a zstd frame

// How one call of a library went: the input bytes it used, the output bytes it made, and, when it can go no further,
// what Expand returns (nothing while it goes on).
struct TExpandCall {
    size_t Used = 0;
    size_t Made = 0;
    std::optional<IStreamExpander::TStep> Outcome;
};

// The loop of every expander: the output grows by pieces of at most 256 KiB up to `limit`, and `call(input, piece)`
// expands the input not yet used into the piece, until the stream ends, fails, fills the output, or has used all
// the input without filling a piece (it wants more).
template <typename TCall>
IStreamExpander::TStep ExpandInPieces(std::span<const uint8_t> input, size_t& consumed, std::vector<uint8_t>& out,
                                      size_t limit, TCall call) {
    constexpr size_t kPiece = 256 * 1024;
    consumed = 0;
    for (;;) {
        if (out.size() >= limit)
            return IStreamExpander::TStep::Full;
        const size_t before = out.size();
        const size_t room = std::min(kPiece, limit - before);
        out.resize(before + room);
        const TExpandCall result = call(input.subspan(consumed), std::span<uint8_t>(out.data() + before, room));
        consumed += result.Used;
        out.resize(before + result.Made);
        if (result.Outcome)
            return *result.Outcome;
        if (consumed == input.size() && result.Made < room)
            return IStreamExpander::TStep::More;
    }
}
