#include "engine/BtrfsInlineIndex.h"

#include "engine/ByteOrder.h"
#include "engine/MessagePump.h"

#include <algorithm>
#include <cstring>

namespace {

// The superblock: at 64 KiB, its magic at byte 64; the fields read here.
constexpr uint64_t kSuperblockAt = 0x10000;
constexpr uint8_t kMagic[8] = {'_', 'B', 'H', 'R', 'f', 'S', '_', 'M'};
constexpr size_t kFsidAt = 0x20, kMagicAt = 0x40, kRootAt = 0x50, kChunkRootAt = 0x58, kNodeBytesAt = 0x94,
                 kSystemChunksBytesAt = 0xA0, kIncompatAt = 0xBC, kRootLevelAt = 0xC6, kChunkRootLevelAt = 0xC7,
                 kDeviceIdAt = 0xC9, kMetadataUuidAt = 0x23B, kSystemChunksAt = 0x32B;
constexpr size_t kSystemChunksMax = 2048;
constexpr uint32_t kSuperblockBytes = kSystemChunksAt + kSystemChunksMax; // what is read of it
constexpr uint64_t kMetadataUuidFlag = uint64_t{1} << 10; // tree blocks carry the metadata id, not the volume's

// A tree node: a 101-byte header (checksum, volume id, own address, flags, chunk tree id, generation, owner, item
// count, level); a leaf's items (key, data offset after the header, data size) or an inner node's key pointers
// (key, child address, generation) follow.
constexpr size_t kHeaderBytes = 101, kNodeFsidAt = 32, kNodeAddressAt = 48, kItemsAt = 96, kLevelAt = 100;
constexpr size_t kTreeKeyBytes = 17, kItemBytes = 25, kPointerBytes = 33;
constexpr int kMaxLevel = 7;

constexpr uint8_t kExtentDataKey = 108, kRootItemKey = 132, kChunkItemKey = 228;
constexpr uint64_t kFileTree = 5, kFirstSubvolume = 256, kLastSubvolume = ~uint64_t{0} - 256;
constexpr size_t kRootAddressAt = 176, kRootLevelItemAt = 238;

// A chunk item: length, owner, stripe length, type, alignments, stripe count, then each stripe (device id, offset on
// it, device uuid). Chunks striped across devices (RAID0, RAID10, RAID5, RAID6) hold no whole node on one device.
constexpr size_t kChunkBytes = 48, kStripeBytes = 32;
constexpr uint64_t kStripedChunk = 0x8 | 0x40 | 0x80 | 0x100;

uint64_t Hash(std::span<const uint8_t> header, std::span<const uint8_t> first) {
    uint64_t hash = 0xCBF29CE484222325;
    for (std::span<const uint8_t> part : {header, first})
        for (uint8_t b : part)
            hash = (hash ^ b) * 0x100000001B3;
    return hash;
}

// Each leaf item whose data the item table locates inside the leaf: `item(key type, object id, key offset, data,
// the data's place in the leaf)`.
template <class TItem> void ForEachItem(std::span<const uint8_t> leaf, const TItem& item) {
    if (leaf.size() < kHeaderBytes)
        return;
    const uint64_t items = LittleEndian(leaf.data() + kItemsAt, 4);
    const uint64_t dataBytes = leaf.size() - kHeaderBytes;
    for (uint64_t k = 0; k < items && kHeaderBytes + (k + 1) * kItemBytes <= leaf.size(); ++k) {
        const uint8_t* entry = leaf.data() + kHeaderBytes + k * kItemBytes;
        const uint64_t at = LittleEndian(entry + 17, 4);
        const uint64_t size = LittleEndian(entry + 21, 4);
        if (at > dataBytes || size > dataBytes - at)
            continue;
        item(entry[8], LittleEndian(entry, 8), LittleEndian(entry + 9, 8),
             leaf.subspan(kHeaderBytes + at, static_cast<size_t>(size)), kHeaderBytes + at);
    }
}

} // namespace

void TBtrfsInlineIndex::AddChunk(std::span<const uint8_t> item, uint64_t logical) {
    if (item.size() < kChunkBytes)
        return;
    const uint64_t length = LittleEndian(item.data(), 8);
    const uint64_t type = LittleEndian(item.data() + 24, 8);
    const size_t stripes = LittleEndian(item.data() + 44, 2);
    if ((type & kStripedChunk) != 0 || length == 0 || item.size() < kChunkBytes + stripes * kStripeBytes)
        return;
    // Each copy on this device (DUP keeps two), once (the superblock lists the system chunks again).
    for (size_t k = 0; k < stripes; ++k) {
        const uint8_t* stripe = item.data() + kChunkBytes + k * kStripeBytes;
        const TChunk chunk{logical, length, LittleEndian(stripe + 8, 8)};
        if (LittleEndian(stripe, 8) == device_ &&
            std::none_of(chunks_.begin(), chunks_.end(), [&](const TChunk& known) {
                return known.Logical == chunk.Logical && known.Length == chunk.Length && known.Offset == chunk.Offset;
            }))
            chunks_.push_back(chunk);
    }
}

std::vector<uint64_t> TBtrfsInlineIndex::Copies(uint64_t logical) const {
    std::vector<uint64_t> offsets;
    for (const TChunk& chunk : chunks_)
        if (logical >= chunk.Logical && chunk.Length >= nodeBytes_ &&
            logical - chunk.Logical <= chunk.Length - nodeBytes_)
            offsets.push_back(chunk.Offset + (logical - chunk.Logical));
    return offsets;
}

std::vector<uint8_t> TBtrfsInlineIndex::Node(uint64_t logical, int level, const TReader& read, uint64_t& at) const {
    for (const uint64_t offset : Copies(logical)) {
        if (offset > volumeBytes_ || volumeBytes_ - offset < nodeBytes_)
            continue;
        const std::span<const uint8_t> bytes = read(offset, nodeBytes_);
        if (bytes.size() != nodeBytes_ || LittleEndian(bytes.data() + kNodeAddressAt, 8) != logical ||
            std::memcmp(bytes.data() + kNodeFsidAt, fsid_, sizeof fsid_) != 0 || bytes[kLevelAt] != level ||
            LittleEndian(bytes.data() + kItemsAt, 4) >
                (nodeBytes_ - kHeaderBytes) / (level == 0 ? kItemBytes : kPointerBytes))
            continue;
        at = offset;
        return {bytes.begin(), bytes.end()};
    }
    return {};
}

void TBtrfsInlineIndex::Walk(uint64_t logical, int level, const TReader& read, IMessagePump& pump,
                             const std::function<void(std::span<const uint8_t>, uint64_t, uint64_t)>& leaf) {
    if (level < 0 || level > kMaxLevel || nodesRead_ >= kMaxNodes || !visited_.insert(logical).second)
        return;
    ++nodesRead_;
    pump.ProcessMessages(nodeBytes_);
    uint64_t at = 0;
    const std::vector<uint8_t> node = Node(logical, level, read, at);
    if (node.empty())
        return;
    if (level == 0) {
        leaf(node, at, logical);
        return;
    }
    const uint32_t items = static_cast<uint32_t>(LittleEndian(node.data() + kItemsAt, 4));
    for (uint32_t k = 0; k < items; ++k) {
        const uint8_t* pointer = node.data() + kHeaderBytes + size_t{k} * kPointerBytes;
        Walk(LittleEndian(pointer + kTreeKeyBytes, 8), level - 1, read, pump, leaf);
    }
}

void TBtrfsInlineIndex::ListFiles(std::span<const uint8_t> leaf, uint64_t at, uint64_t logical) {
    // The leaf's place in key order, at each of its copies.
    for (const uint64_t copy : Copies(logical))
        leafOrder_.emplace_back(copy, leafFiles_.size());
    leafFiles_.push_back(inOrder_.size());
    ForEachItem(leaf, [&](uint8_t type, uint64_t, uint64_t, std::span<const uint8_t> data, uint64_t dataAt) {
        // An inline extent kept as it is (no compression, encryption or other encoding) whose length is its bytes.
        if (type != kExtentDataKey || data.size() < kExtentHeaderBytes + kKeyBytes || firsts_.size() >= kMaxFiles)
            return;
        const uint64_t length = LittleEndian(data.data() + 8, 8);
        if (data[16] != 0 || data[17] != 0 || data[18] != 0 || data[19] != 0 || data[20] != 0 ||
            length != data.size() - kExtentHeaderBytes)
            return;
        const uint64_t bytesAt = at + dataAt + kExtentHeaderBytes;
        firsts_.emplace_back(Hash(data.first(kExtentHeaderBytes), data.subspan(kExtentHeaderBytes, kKeyBytes)),
                             bytesAt);
        lasts_.emplace_back(Hash({}, data.last(kKeyBytes)), bytesAt);
        inOrder_.push_back(bytesAt);
    });
}

void TBtrfsInlineIndex::Build(uint64_t volumeBytes, const TReader& read, IMessagePump& pump) {
    *this = TBtrfsInlineIndex();
    volumeBytes_ = volumeBytes;
    if (volumeBytes < kSuperblockAt + kSuperblockBytes)
        return;
    const std::span<const uint8_t> view = read(kSuperblockAt, kSuperblockBytes);
    if (view.size() != kSuperblockBytes || std::memcmp(view.data() + kMagicAt, kMagic, sizeof kMagic) != 0)
        return;
    const std::vector<uint8_t> super(view.begin(), view.end()); // reading nodes may move the view
    nodeBytes_ = static_cast<uint32_t>(LittleEndian(super.data() + kNodeBytesAt, 4));
    if (nodeBytes_ < 4096 || nodeBytes_ > 65536 || (nodeBytes_ & (nodeBytes_ - 1)) != 0)
        return;
    device_ = LittleEndian(super.data() + kDeviceIdAt, 8);
    const bool metadataUuid = (LittleEndian(super.data() + kIncompatAt, 8) & kMetadataUuidFlag) != 0;
    std::memcpy(fsid_, super.data() + (metadataUuid ? kMetadataUuidAt : kFsidAt), sizeof fsid_);

    // The system chunks, listed in the superblock, map the chunk tree; the chunk tree maps the rest.
    const size_t systemBytes = std::min<size_t>(LittleEndian(super.data() + kSystemChunksBytesAt, 4), kSystemChunksMax);
    for (size_t at = 0; at + kTreeKeyBytes + kChunkBytes <= systemBytes;) {
        const uint8_t* key = super.data() + kSystemChunksAt + at;
        const std::span<const uint8_t> item(key + kTreeKeyBytes, systemBytes - at - kTreeKeyBytes);
        const size_t itemBytes = kChunkBytes + LittleEndian(item.data() + 44, 2) * kStripeBytes;
        if (key[8] != kChunkItemKey || itemBytes > item.size())
            break;
        AddChunk(item.first(itemBytes), LittleEndian(key + 9, 8));
        at += kTreeKeyBytes + itemBytes;
    }
    // Each tree read once: a node met twice in it closes no cycle.
    Walk(LittleEndian(super.data() + kChunkRootAt, 8), super[kChunkRootLevelAt], read, pump,
         [&](std::span<const uint8_t> leaf, uint64_t, uint64_t) {
             ForEachItem(leaf, [&](uint8_t type, uint64_t, uint64_t logical, std::span<const uint8_t> data, uint64_t) {
                 if (type == kChunkItemKey)
                     AddChunk(data, logical);
             });
         });

    // The root tree names the file tree and each subvolume's (snapshots share nodes: each is read once).
    std::vector<std::pair<uint64_t, int>> roots;
    visited_.clear();
    Walk(LittleEndian(super.data() + kRootAt, 8), super[kRootLevelAt], read, pump,
         [&](std::span<const uint8_t> leaf, uint64_t, uint64_t) {
             ForEachItem(leaf, [&](uint8_t type, uint64_t id, uint64_t, std::span<const uint8_t> data, uint64_t) {
                 if (type == kRootItemKey && (id == kFileTree || (id >= kFirstSubvolume && id < kLastSubvolume)) &&
                     data.size() > kRootLevelItemAt)
                     roots.emplace_back(LittleEndian(data.data() + kRootAddressAt, 8), data[kRootLevelItemAt]);
             });
         });
    visited_.clear();
    for (const auto& [root, level] : roots)
        Walk(root, level, read, pump,
             [&](std::span<const uint8_t> leaf, uint64_t at, uint64_t logical) { ListFiles(leaf, at, logical); });
    leafFiles_.push_back(inOrder_.size());
    std::sort(leafOrder_.begin(), leafOrder_.end());
    std::sort(firsts_.begin(), firsts_.end());
    std::sort(lasts_.begin(), lasts_.end());
}

namespace {

std::vector<uint64_t> Lookup(const std::vector<std::pair<uint64_t, uint64_t>>& files, uint64_t key) {
    std::vector<uint64_t> offsets;
    for (auto it = std::lower_bound(files.begin(), files.end(), std::pair<uint64_t, uint64_t>{key, 0});
         it != files.end() && it->first == key; ++it)
        offsets.push_back(it->second);
    return offsets;
}

} // namespace

std::vector<uint64_t> TBtrfsInlineIndex::Beginning(std::span<const uint8_t> header,
                                                   std::span<const uint8_t> first) const {
    if (header.size() != kExtentHeaderBytes || first.size() < kKeyBytes)
        return {};
    return Lookup(firsts_, Hash(header, first.first(kKeyBytes)));
}

std::vector<uint64_t> TBtrfsInlineIndex::Ending(std::span<const uint8_t> last) const {
    if (last.size() < kKeyBytes)
        return {};
    return Lookup(lasts_, Hash({}, last.last(kKeyBytes)));
}

std::vector<uint64_t> TBtrfsInlineIndex::Near(uint64_t offset, size_t reach) const {
    if (nodeBytes_ == 0)
        return {};
    const uint64_t node = offset - offset % nodeBytes_;
    const auto it = std::lower_bound(leafOrder_.begin(), leafOrder_.end(), std::pair<uint64_t, size_t>{node, 0});
    if (it == leafOrder_.end() || it->first != node)
        return {};
    const size_t leaves = leafFiles_.size() - 1;
    const size_t first = it->second > reach ? it->second - reach : 0;
    const size_t last = std::min(leaves, it->second + reach + 1);
    return {inOrder_.begin() + static_cast<ptrdiff_t>(leafFiles_[first]),
            inOrder_.begin() + static_cast<ptrdiff_t>(leafFiles_[last])};
}

bool TBtrfsInlineIndex::IsNode(std::span<const uint8_t> header) const {
    return nodeBytes_ != 0 && header.size() >= kHeaderBytes &&
           std::memcmp(header.data() + kNodeFsidAt, fsid_, sizeof fsid_) == 0 && header[kLevelAt] <= kMaxLevel;
}
