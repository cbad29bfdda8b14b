// A small btrfs volume built in memory, as the file system lays it out: the superblock at 64 KiB, one chunk that
// maps the trees' addresses to volume offsets (listed in the superblock and in the chunk tree), a root tree leaf that
// names the file tree, and one file tree leaf that holds the given files inline. Nodes of 4 KiB.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace btrfstest {

constexpr uint32_t kNodeBytes = 4096;
constexpr uint64_t kChunkLogical = 0x400000; // the chunk's first address
constexpr uint64_t kChunkAt = 0x20000;       // and where it lies on the volume
constexpr uint64_t kChunkBytes = 0x40000;
constexpr uint64_t kChunkLeafAt = kChunkAt, kRootLeafAt = kChunkAt + kNodeBytes,
                   kFileLeafAt = kChunkAt + 2 * kNodeBytes;
constexpr uint8_t kFsid[16] = {0x0e, 0x5a, 0x20, 0x27, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr uint64_t kGeneration = 7;

inline void PutLe(std::vector<uint8_t>& bytes, uint64_t at, uint64_t value, size_t count) {
    for (size_t k = 0; k < count; ++k)
        bytes[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

inline void PutText(std::vector<uint8_t>& bytes, uint64_t at, const std::string& text) {
    std::memcpy(bytes.data() + at, text.data(), text.size());
}

// An inline file extent's 21-byte header: generation, length, no compression, encryption or other encoding, inline.
inline std::string InlineHeader(uint64_t length, uint64_t generation = kGeneration) {
    std::string header(21, '\0');
    for (size_t k = 0; k < 8; ++k) {
        header[k] = static_cast<char>(generation >> (8 * k));
        header[8 + k] = static_cast<char>(length >> (8 * k));
    }
    return header;
}

// A chunk item of one stripe on device 1.
inline std::string ChunkItem(uint64_t type = 2) {
    std::vector<uint8_t> item(48 + 32, 0);
    PutLe(item, 0, kChunkBytes, 8);
    PutLe(item, 8, 2, 8);      // owner: the chunk tree
    PutLe(item, 16, 65536, 8); // stripe length
    PutLe(item, 24, type, 8);  // 2: system (and metadata here)
    PutLe(item, 32, 4096, 4);
    PutLe(item, 36, 4096, 4);
    PutLe(item, 40, 4096, 4);
    PutLe(item, 44, 1, 2); // one stripe
    PutLe(item, 48, 1, 8); // device 1
    PutLe(item, 56, kChunkAt, 8);
    return {item.begin(), item.end()};
}

struct TItem {
    uint64_t Id;
    uint8_t Type;
    uint64_t Offset;
    std::string Data;
};

// A leaf at volume offset `at` (address kChunkLogical + at - kChunkAt): its items' data packed from its end, as
// btrfs packs it. Returns where each item's data lies on the volume.
inline std::vector<uint64_t> PutLeaf(std::vector<uint8_t>& volume, uint64_t at, const std::vector<TItem>& items) {
    std::memcpy(volume.data() + at + 32, kFsid, sizeof kFsid);
    PutLe(volume, at + 48, kChunkLogical + (at - kChunkAt), 8);
    PutLe(volume, at + 80, kGeneration, 8);
    PutLe(volume, at + 96, items.size(), 4);
    volume[at + 100] = 0;
    std::vector<uint64_t> placed;
    uint64_t dataEnd = kNodeBytes - 101;
    for (size_t k = 0; k < items.size(); ++k) {
        const uint64_t item = at + 101 + 25 * k;
        dataEnd -= items[k].Data.size();
        PutLe(volume, item, items[k].Id, 8);
        volume[item + 8] = items[k].Type;
        PutLe(volume, item + 9, items[k].Offset, 8);
        PutLe(volume, item + 17, dataEnd, 4);
        PutLe(volume, item + 21, items[k].Data.size(), 4);
        PutText(volume, at + 101 + dataEnd, items[k].Data);
        placed.push_back(at + 101 + dataEnd);
    }
    return placed;
}

// A volume of `bytes` bytes holding `files` inline in its file tree; `fileAt` receives where each file's bytes lie.
inline std::vector<uint8_t> MakeVolume(uint64_t bytes, const std::vector<std::string>& files,
                                       std::vector<uint64_t>* fileAt = nullptr) {
    std::vector<uint8_t> volume(bytes, 0);
    const uint64_t super = 0x10000;
    std::memcpy(volume.data() + super + 0x20, kFsid, sizeof kFsid);
    PutLe(volume, super + 0x30, super, 8);
    PutText(volume, super + 0x40, "_BHRfS_M");
    PutLe(volume, super + 0x48, kGeneration, 8);
    PutLe(volume, super + 0x50, kChunkLogical + (kRootLeafAt - kChunkAt), 8);
    PutLe(volume, super + 0x58, kChunkLogical, 8);
    PutLe(volume, super + 0x90, 4096, 4);
    PutLe(volume, super + 0x94, kNodeBytes, 4);
    PutLe(volume, super + 0xC9, 1, 8); // this device's id
    PutLeaf(volume, kChunkLeafAt, {{256, 228, kChunkLogical, ChunkItem()}});
    std::vector<uint8_t> systemChunk(17, 0);
    PutLe(systemChunk, 0, 256, 8);
    systemChunk[8] = 228;
    PutLe(systemChunk, 9, kChunkLogical, 8);
    const std::string system = std::string(systemChunk.begin(), systemChunk.end()) + ChunkItem();
    PutLe(volume, super + 0xA0, system.size(), 4);
    PutText(volume, super + 0x32B, system);
    // The root tree names the file tree (5): its root item gives the leaf's address (at 176) and level (at 238).
    std::vector<uint8_t> root(439, 0);
    PutLe(root, 176, kChunkLogical + (kFileLeafAt - kChunkAt), 8);
    PutLeaf(volume, kRootLeafAt, {{5, 132, 0, std::string(root.begin(), root.end())}});
    std::vector<TItem> items;
    for (size_t k = 0; k < files.size(); ++k)
        items.push_back({257 + k, 108, 0, InlineHeader(files[k].size()) + files[k]});
    std::vector<uint64_t> placed = PutLeaf(volume, kFileLeafAt, items);
    for (uint64_t& at : placed)
        at += 21;
    if (fileAt)
        *fileAt = placed;
    return volume;
}

} // namespace btrfstest
