// Where the clusters of a QCOW2 image lie in its file, read from its header and its L1 and L2 tables: so that
// the plain clusters (most of any image) are read straight from the file, and only what needs decoding
// (compressed clusters) goes through the library. Images with features it does not know (encryption, an external
// data file, extended L2 entries, a backing file) are left whole to the library.
#pragma once

#include "volume/ReadOnlyFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TQcowClusterMap {
public:
    enum class TKind {
        Data,   // stored as it is at HostOffset
        Zero,   // reads as zeros (never written, or marked all zeros)
        Decode, // compressed (or not understood): read it through the library
    };
    struct TExtent {
        TKind Kind = TKind::Decode;
        uint64_t HostOffset = 0; // for Data
        uint64_t Length = 0;     // bytes from the asked offset that are of this kind (within one cluster or more)
    };

    // Reads the header and L1 table of the image at `path`; Usable() tells whether the map can be used.
    explicit TQcowClusterMap(const std::string& path);
    ~TQcowClusterMap();

    bool Usable() const { return usable_; }
    // The disk's size as the header gives it.
    uint64_t DiskBytes() const { return diskBytes_; }
    // What lies at disk offset `offset` (below DiskBytes), and for how many bytes (at most `most`); Decode when a
    // table cannot be read or names a place outside the file.
    TExtent Locate(uint64_t offset, uint64_t most);
    // Reads `length` bytes of the file at `hostOffset`.
    bool ReadHost(uint64_t hostOffset, uint8_t* buffer, size_t length);

private:
    // The L2 entry of cluster `cluster`; false when its table cannot be read.
    bool L2Entry(uint64_t cluster, uint64_t& entry);

    std::unique_ptr<TReadOnlyFile> file_;
    bool usable_ = false;
    uint32_t clusterBits_ = 0;
    uint64_t clusterBytes_ = 0;
    uint64_t diskBytes_ = 0;
    uint64_t fileBytes_ = 0;
    std::vector<uint64_t> l1_;
    std::unordered_map<uint64_t, std::vector<uint64_t>> l2_; // by L1 index, loaded when first needed
};
