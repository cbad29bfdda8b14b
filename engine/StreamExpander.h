// Decompression of one compressed stream, fed in pieces, behind one small interface so that a build without a
// library for a kind simply has no expander for it (the Windows builds have zlib but no zstd).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
