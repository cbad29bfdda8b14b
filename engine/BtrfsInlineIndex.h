// The small files that a btrfs volume's current trees hold inline in their metadata, found from the superblock:
// the chunk tree maps the trees' logical addresses to volume offsets, the root tree names the file trees, and each
// file tree's leaves hold the inline file extents. Only where each file's bytes lie is kept, looked up by the
// extent's 21-byte header and the file's first bytes, or by its last bytes.
//
// btrfs leaves the bytes of items that it moved (a leaf split, an item inserted before others) in the leaf's free
// space, where later items cut them short at their end and the growing item table at their start; such a stale
// copy of a file that the current trees still hold whole is told apart by this index. A volume that is not btrfs,
// or whose trees cannot be read, gives an empty index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

class IMessagePump;

class TBtrfsInlineIndex {
public:
    using TReader = std::function<std::span<const uint8_t>(uint64_t offset, uint32_t count)>;

    // An inline file extent's header before its bytes: generation, length, compression, encryption, other
    // encoding, type.
    static constexpr size_t kExtentHeaderBytes = 21;
    // The first (or last) bytes of a file that its lookup takes; shorter files are not listed.
    static constexpr size_t kKeyBytes = 32;
    // The most bytes of an inline file (a page) and a tree node's header.
    static constexpr uint64_t kMaxFileBytes = 4096;
    static constexpr size_t kNodeHeaderBytes = 101;
    // What one index may cost: the tree nodes read, the files listed. Past either, the index holds what it found.
    static constexpr size_t kMaxNodes = 4096;
    static constexpr size_t kMaxFiles = size_t{1} << 17;

    // Reads the trees of the btrfs volume of `volumeBytes` whose bytes `read` gives (at most a node per call).
    void Build(uint64_t volumeBytes, const TReader& read, IMessagePump& pump);

    // The volume offsets of the bytes of every listed file whose extent header is `header` (kExtentHeaderBytes)
    // and whose bytes begin with the kKeyBytes of `first`.
    std::vector<uint64_t> Beginning(std::span<const uint8_t> header, std::span<const uint8_t> first) const;
    // The same of every listed file whose bytes end with the last kKeyBytes of `last`.
    std::vector<uint64_t> Ending(std::span<const uint8_t> last) const;

    size_t Files() const { return firsts_.size(); }
    // The volume offsets of the bytes of every listed file in the leaves within `reach` (in key order) of the file
    // tree leaf that holds `offset`; none when no such leaf holds it. Items that a leaf split or a balance moved
    // out of a leaf went to its neighbours.
    std::vector<uint64_t> Near(uint64_t offset, size_t reach) const;
    // The bytes of a tree node (0: not a btrfs volume).
    uint32_t NodeBytes() const { return nodeBytes_; }
    // Whether `header` (the first bytes of a block of NodeBytes()) is the header of a tree node of this volume,
    // of its trees now or of earlier ones: its volume id and a level a tree may have.
    bool IsNode(std::span<const uint8_t> header) const;

private:
    struct TChunk {
        uint64_t Logical;
        uint64_t Length;
        uint64_t Offset; // on this device
    };
    void AddChunk(std::span<const uint8_t> item, uint64_t logical);
    // The volume offsets of the node at `logical`, one per copy on this device.
    std::vector<uint64_t> Copies(uint64_t logical) const;
    // The node at `logical`, copied, when it is one of this volume's (its own address, its volume id and the
    // level expected), and in `at` its volume offset; empty otherwise.
    std::vector<uint8_t> Node(uint64_t logical, int level, const TReader& read, uint64_t& at) const;
    // Each leaf of the tree whose root is at `logical` (of `level`), in key order, handed to `leaf` with its volume
    // offset and its address.
    void Walk(uint64_t logical, int level, const TReader& read, IMessagePump& pump,
              const std::function<void(std::span<const uint8_t>, uint64_t, uint64_t)>& leaf);
    void ListFiles(std::span<const uint8_t> leaf, uint64_t at, uint64_t logical);

    uint64_t volumeBytes_ = 0;
    uint32_t nodeBytes_ = 0;
    uint64_t device_ = 0;
    uint8_t fsid_[16] = {};
    std::vector<TChunk> chunks_;
    size_t nodesRead_ = 0;
    std::unordered_set<uint64_t> visited_; // nodes read in one tree, or in all file trees (which share them)
    // Key (of the header and the first bytes, or of the last bytes), volume offset of the bytes; sorted once built.
    std::vector<std::pair<uint64_t, uint64_t>> firsts_;
    std::vector<std::pair<uint64_t, uint64_t>> lasts_;
    std::vector<uint64_t> inOrder_; // the files' volume offsets, leaf after leaf in key order
    std::vector<size_t> leafFiles_; // where each leaf's files begin in inOrder_ (and their end, last)
    std::vector<std::pair<uint64_t, size_t>> leafOrder_; // volume offset of each leaf's copy, its place in key order
};
