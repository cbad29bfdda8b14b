/*
 * Reads a QCOW2 header and its L1 table once, in the constructor. Each Locate then finds the
 * cluster's L2 entry, loading and caching whole L2 tables by L1 index. It classes the bytes as
 * data at a file offset, zeros, or something to decode. Any failed check leaves usable_ false or
 * returns a Decode extent, so the caller sends those bytes through the library instead.
 */
#include "volume/QcowClusterMap.h"
#include "volume/VolumeError.h"

#include <algorithm>

namespace {

// Example: bytes 00 01 00 00 with count 4 give 0x10000.
uint64_t BigEndian(const uint8_t* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t k = 0; k < count; ++k)
        value = (value << 8) | bytes[k];
    return value;
}

constexpr uint64_t kOffsetMask = 0x00fffffffffffe00ull; // bits 9 to 55 of an L1 or L2 entry
// Bit 62 marks a compressed cluster, whose entry this map does not follow; bit 0 of an L2 entry
// marks a cluster that reads as zeros.
constexpr uint64_t kCompressed = 1ull << 62;
constexpr uint64_t kAllZeros = 1ull;
// The most L1 entries taken (4 M entries: 32 MiB of table, a disk of 2^53 bytes at 64 KiB clusters).
constexpr uint64_t kMostL1Entries = 4u << 20;

} // namespace

TQcowClusterMap::TQcowClusterMap(const std::string& path) {
    try {
        // An unopenable file leaves the map unusable instead of raising.
        file_ = std::make_unique<TReadOnlyFile>(path);
    } catch (const TVolumeError&) {
        return;
    }
    fileBytes_ = file_->Size();
    uint8_t header[104] = {};
    // The first 72 bytes hold every field read for version 2; the field at 72 is read only for
    // version 3 and a file of at least 104 bytes.
    if (fileBytes_ < 72 || !file_->ReadAt(0, header, std::min<uint64_t>(sizeof header, fileBytes_)))
        return;
    const uint64_t version = BigEndian(header + 4, 4);
    const uint64_t backingOffset = BigEndian(header + 8, 8);
    clusterBits_ = static_cast<uint32_t>(BigEndian(header + 20, 4));
    diskBytes_ = BigEndian(header + 24, 8);
    const uint64_t encryption = BigEndian(header + 32, 4);
    const uint64_t l1Entries = BigEndian(header + 36, 4);
    const uint64_t l1Offset = BigEndian(header + 40, 8);
    const uint64_t incompatible = version >= 3 && fileBytes_ >= 104 ? BigEndian(header + 72, 8) : 0;
    // Bit 0 "dirty" (refcounts may be stale) and bit 1 "corrupt" leave the tables of clusters as they are.
    const bool plain = (version == 2 || version == 3) && backingOffset == 0 && encryption == 0 &&
                       (incompatible & ~3ull) == 0 && clusterBits_ >= 9 && clusterBits_ <= 21;
    // The L1 cap bounds the table allocation before it is made; cluster bits 9 to 21 allow
    // clusters of 512 bytes to 2 MiB.
    if (!plain || l1Entries > kMostL1Entries)
        return;
    clusterBytes_ = 1ull << clusterBits_;
    // Each L2 table fills one cluster with 8-byte entries: at 64 KiB clusters that is 8192
    // entries, so one L1 entry covers 8192 × 64 KiB = 512 MiB.
    const uint64_t l2Entries = clusterBytes_ / 8;
    // Refuses a disk larger than the tables can cover; with the caps the product is at most 2^22 ×
    // 2^18 × 2^21 = 2^61, so it cannot overflow.
    if (diskBytes_ > (l1Entries * l2Entries) << clusterBits_)
        return;
    l1_.resize(static_cast<size_t>(l1Entries));
    std::vector<uint8_t> table(static_cast<size_t>(l1Entries) * 8);
    // Written as a subtraction so l1Offset + size cannot overflow.
    if (l1Offset > fileBytes_ || table.size() > fileBytes_ - l1Offset || !file_->ReadAt(l1Offset, table.data(), table.size()))
        return;
    for (size_t k = 0; k < l1_.size(); ++k)
        l1_[k] = BigEndian(table.data() + 8 * k, 8);
    // Set only once every check and read above has passed.
    usable_ = true;
}

TQcowClusterMap::~TQcowClusterMap() = default;

bool TQcowClusterMap::L2Entry(uint64_t cluster, uint64_t& entry) {
    const uint64_t perTable = clusterBytes_ / 8;
    // Example: cluster 20000 at 64 KiB clusters (8192 per table) is L1 index 2, entry 3616.
    const uint64_t index = cluster / perTable;
    if (index >= l1_.size())
        return false;
    const uint64_t tableOffset = l1_[index] & kOffsetMask;
    if (tableOffset == 0) {
        entry = 0; // no L2 table: never written
        return true;
    }
    auto found = l2_.find(index);
    if (found == l2_.end()) {
        // A table that fails to read is not cached, so a later call tries it again.
        if (tableOffset > fileBytes_ || clusterBytes_ > fileBytes_ - tableOffset)
            return false;
        std::vector<uint8_t> bytes(static_cast<size_t>(clusterBytes_));
        if (!file_->ReadAt(tableOffset, bytes.data(), bytes.size()))
            return false;
        std::vector<uint64_t> table(static_cast<size_t>(perTable));
        for (size_t k = 0; k < table.size(); ++k)
            table[k] = BigEndian(bytes.data() + 8 * k, 8);
        found = l2_.emplace(index, std::move(table)).first;
    }
    entry = found->second[static_cast<size_t>(cluster % perTable)];
    return true;
}

TQcowClusterMap::TExtent TQcowClusterMap::Locate(uint64_t offset, uint64_t most) {
    TExtent extent;
    // Example: offset 0x10200 at 64 KiB clusters gives within 0x200, so the extent covers at most
    // 0xFE00 bytes, up to the cluster's end.
    const uint64_t within = offset & (clusterBytes_ - 1);
    extent.Length = std::min(most, clusterBytes_ - within);
    uint64_t entry = 0;
    if (!usable_ || offset >= diskBytes_ || !L2Entry(offset >> clusterBits_, entry))
        return extent;
    // Compressed clusters stay Decode for the library.
    if (entry & kCompressed)
        return extent;
    const uint64_t host = entry & kOffsetMask;
    if ((entry & kAllZeros) || host == 0) {
        extent.Kind = TKind::Zero;
        return extent;
    }
    // Checked as a subtraction so host + clusterBytes_ cannot overflow.
    if (host > fileBytes_ || clusterBytes_ > fileBytes_ - host)
        return extent; // outside the file: the library reports it
    extent.Kind = TKind::Data;
    extent.HostOffset = host + within;
    // Following clusters stored right behind this one are read in the same request.
    while (extent.Length < most && offset + extent.Length < diskBytes_) {
        uint64_t next = 0;
        const uint64_t nextOffset = offset + extent.Length;
        if (!L2Entry(nextOffset >> clusterBits_, next) || (next & (kCompressed | kAllZeros)) ||
            (next & kOffsetMask) != extent.HostOffset + extent.Length || (next & kOffsetMask) > fileBytes_ - clusterBytes_)
            break;
        extent.Length = std::min(most, extent.Length + clusterBytes_);
    }
    return extent;
}

bool TQcowClusterMap::ReadHost(uint64_t hostOffset, uint8_t* buffer, size_t length) {
    // Offsets come from Data extents, which Locate checked to lie inside the file.
    return file_->ReadAt(hostOffset, buffer, length);
}
