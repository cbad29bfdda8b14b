// Compressed data made in memory for the tests: deflate streams (gzip, raw) and zip local entries.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>

// `text` compressed by zlib: windowBits 15 + 16 for gzip, -15 for raw deflate.
inline std::string Deflate(const std::string& text, int windowBits) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, text.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::string Le(uint64_t value, size_t bytes) {
    std::string out;
    for (size_t k = 0; k < bytes; ++k)
        out += static_cast<char>(value >> (8 * k) & 0xFF);
    return out;
}

// A zip local entry: its 30-byte header, the name and the data (deflated or stored).
inline std::string ZipEntry(const std::string& name, const std::string& text, bool deflated) {
    const std::string data = deflated ? Deflate(text, -15) : text;
    return "PK\x03\x04" + Le(20, 2) + Le(0, 2) + Le(deflated ? 8 : 0, 2) + Le(0, 4) +
           Le(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())), 4) +
           Le(data.size(), 4) + Le(text.size(), 4) + Le(name.size(), 2) + Le(0, 2) + name + data;
}
