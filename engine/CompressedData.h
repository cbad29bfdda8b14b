// Mail inside compressed data: gzip members, the deflated entries of zip archives and zstd frames (as files keep
// them, and as btrfs keeps its compressed extents), found where a sector begins. Each stream is expanded, at most
// kMaxExpandedBytes of it, and what it holds is cut into messages by the deep rules.
#pragma once

#include "engine/DeepParser.h"
#include "engine/Email.h"
#include "engine/ExpansionBuffers.h"
#include "engine/MessagePump.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <span>
#include <string_view>
#include <vector>

class IStreamExpander;

class TCompressedData {
public:
    // The most bytes one stream is expanded to, and the most volume bytes one stream is read from: what lies
    // beyond is left (a decompression bomb costs this much and no more).
    static constexpr size_t kMaxExpandedBytes = 32 * 1024 * 1024;
    // A stream found inside expanded bytes (a zip in a gzip'd tar, a gzip in a zip) is expanded too, to at most
    // this many bytes; what it holds in turn is not opened (one level of nesting).
    static constexpr size_t kMaxNestedBytes = 8 * 1024 * 1024;
    static constexpr uint64_t kMaxStreamBytes = 64 * 1024 * 1024;
    // The bytes MayBegin looks at.
    static constexpr size_t kMagicBytes = 4;

    // True when `bytes` (at least kMagicBytes of them) begin a stream of a kind this build can expand, or (at
    // least kLeafHeaderBytes of them) a btrfs metadata leaf, which may hold small compressed files inline.
    static bool MayBegin(std::span<const uint8_t> bytes);
    static constexpr size_t kLeafHeaderBytes = 101;

    // Where a message found inside lies: the volume offset of its stream (for a zip entry, of the entry's header),
    // the kind ("GZIP", "ZIP", "ZSTD", "ZLIB") and its offset in the stream's expanded bytes (inside a nested stream:
    // that stream's offset there); and the whole forensic path ("1048576-GZIP-5123", or inside a nested stream
    // "1048576-GZIP-10240-ZIP-0").
    struct TInside {
        uint64_t StreamOffset;
        std::string_view Kind;
        uint64_t InnerOffset;
        std::string Path;
    };
    using TSink = std::function<void(const TEmailView& email, const TInside& where)>;
    // The volume's bytes from an offset: up to the count asked, fewer at the volume's end; the view lasts until
    // the next call.
    using TReader = std::function<std::span<const uint8_t>(uint64_t offset, uint32_t count)>;

    // True when the walk that examines the sector at volume byte `from` is certain to examine the sector at `at`
    // (a later one) itself, whatever came before `from`: what begins there is then the walk's to find.
    using TWalkReaches = std::function<bool(uint64_t from, uint64_t at)>;

    // Expands the stream that begins at volume byte `offset` and hands on the messages it holds. Returns the
    // volume bytes the stream takes when the walk may pass over them (a gzip member, a zstd frame), 0 otherwise
    // (nothing expanded; a zip archive, whose stored entries the walk reads as text). A zip archive's chain of
    // entries stops at an entry (or a stored stream) that begins where `reaches` says the walk examines on its
    // own: the walk follows the chain from there, and each entry is listed once.
    uint64_t Examine(uint64_t offset, uint64_t volumeBytes, const TReader& read, IMessagePump& pump, const TSink& sink,
                     const TWalkReaches& reaches = {});

    // The volume bytes that Examine lets the walk pass over for the gzip member or zstd frame at `offset` (0 when
    // there is none, or it does not end within the caps), found by expanding it without keeping what it holds.
    static uint64_t StreamBytes(uint64_t offset, uint64_t volumeBytes, const TReader& read);

    // A message's forensic path ("1048576-GZIP-5123", "1048576-GZIP-10240-ZIP-0") in its parts; nothing when it
    // is not one this scan writes.
    struct TPath {
        uint64_t StreamOffset;
        std::string Kind;
        uint64_t InnerOffset;
        // Inside a nested stream: its kind and the message's offset in what it expands to (InnerOffset is then
        // where the nested stream lies in the outer one's expanded bytes).
        std::string NestedKind;
        uint64_t NestedOffset = 0;
    };
    static std::optional<TPath> ParsePath(std::string_view path);
    // The bytes [InnerOffset, InnerOffset + count) of what the stream that `path` names expands to, expanded from
    // the volume as the scan expanded it; nothing when the stream cannot be expanded that far (another volume, a
    // kind this build cannot expand). Keeps the last stream expanded, so that the messages of one stream cost one
    // expansion.
    std::optional<std::span<const uint8_t>> ExpandedBytes(const TPath& path, uint64_t count, uint64_t volumeBytes,
                                                          const TReader& read, unsigned level = 0);

private:
    // Expands the stream whose data begins at `offset` into expanded_; the volume bytes it took, and whether it
    // ended well.
    struct TExpanded {
        uint64_t Consumed = 0;
        bool Ended = false;
    };
    TExpanded Expand(uint64_t offset, uint64_t volumeBytes, const TReader& read, IStreamExpander& expander,
                     IMessagePump& pump);
    // The streams that begin in `outer` (expanded bytes) where a file would begin (its start, a 512-byte boundary
    // as in a tar archive), expanded into a buffer of their own and cut.
    void ExamineNested(std::span<const uint8_t> outer, uint64_t streamOffset, std::string_view kind,
                       IMessagePump& pump, const TSink& sink);
    void ExamineBtrfsLeaf(uint64_t offset, uint64_t volumeBytes, const TReader& read, IMessagePump& pump,
                          const TSink& sink);
    // A zip archive's entries from its first on; the offsets of the entry headers reached go to `followed`.
    void ExamineZip(uint64_t offset, uint64_t volumeBytes, const TReader& read, IMessagePump& pump, const TSink& sink,
                    std::vector<uint64_t>* followed = nullptr, const TWalkReaches& reaches = {});
    void CutExpanded(uint64_t streamOffset, std::string_view kind, bool oneFile, IMessagePump& pump,
                     const TSink& sink);

    TDeepParser parser_;
    // The stream's expanded bytes: a buffer of TExpansionBuffers, held while a stream is examined (or, for
    // ExpandedBytes, until the next stream).
    std::optional<TExpansionBuffers::TLease> lease_;
    std::vector<uint8_t>* expanded_ = nullptr;
    std::optional<std::pair<uint64_t, std::string>> expandedStream_; // which stream ExpandedBytes left in expanded_
    // While a nested stream is examined: the outer stream's place, which the messages found report.
    struct TOuter {
        uint64_t StreamOffset;
        std::string_view Kind;
    };
    std::optional<TOuter> outer_;
    size_t cap_ = kMaxExpandedBytes; // of the stream being expanded
    std::vector<uint8_t> nestedCopy_; // ExpandedBytes' bytes of a nested stream
};
