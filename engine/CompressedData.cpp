#include "engine/CompressedData.h"

#include "engine/ByteOrder.h"
#include "engine/PrintableRun.h"
#include "engine/RecordFrame.h"
#include "engine/StreamExpander.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr uint8_t kGzipMagic[3] = {0x1F, 0x8B, 0x08}; // and deflate, the only method gzip has
constexpr uint8_t kZipMagic[4] = {'P', 'K', 3, 4};
constexpr uint8_t kZstdMagic[4] = {0x28, 0xB5, 0x2F, 0xFD};

// Volume bytes read at a time while a stream is expanded.
constexpr uint32_t kReadPiece = 1024 * 1024;
// Zip local entry header: fixed part; a chain of entries is followed at most this far.
constexpr size_t kZipHeaderBytes = 30;
constexpr unsigned kMaxZipEntries = 65536;
// A btrfs leaf: a 101-byte header (checksum, fsid, bytenr, flags, chunk tree id, generation, owner, item count,
// level 0), then 25-byte items (key: object id, type, offset; the item's data offset from the header's end and
// size). A file extent item (key type 108) of type inline (0) holds the file's bytes after 21 bytes: generation,
// the file's length, compression (1 zlib, 3 zstd), encryption, other encoding, type. Leaves are at most 64 KiB.
constexpr size_t kLeafItemBytes = 25;
constexpr uint32_t kMaxLeafBytes = 64 * 1024;
constexpr uint32_t kMaxLeafItems = (kMaxLeafBytes - TCompressedData::kLeafHeaderBytes) / kLeafItemBytes;
constexpr uint8_t kFileExtentKey = 108;
constexpr size_t kInlineHeaderBytes = 21;
constexpr uint64_t kMaxInlineBytes = 64 * 1024;

// Expanded data is cut as a volume with sectors of this size would be (a tar archive's members begin there).
constexpr uint32_t kInnerSectorBytes = 512;

bool Begins(std::span<const uint8_t> bytes, std::span<const uint8_t> magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}


std::unique_ptr<IStreamExpander> ExpanderFor(std::string_view kind) {
    if (kind == "GZIP")
        return MakeGzipExpander();
    if (kind == "ZSTD")
        return MakeZstdExpander();
    return MakeDeflateExpander();
}

} // namespace

namespace {

bool MayBeBtrfsLeaf(std::span<const uint8_t> bytes) {
    if (bytes.size() < TCompressedData::kLeafHeaderBytes || bytes[100] != 0)
        return false;
    const uint32_t items = LittleEndian(bytes.data() + 96, 4);
    if (items == 0 || items > kMaxLeafItems) // most sectors of zeros end here
        return false;
    bool fsid = false;
    for (size_t k = 32; k < 48; ++k)
        fsid |= bytes[k] != 0;
    return fsid;
}

} // namespace

bool TCompressedData::MayBegin(std::span<const uint8_t> bytes) {
    static const bool zstd = MakeZstdExpander() != nullptr;
    return Begins(bytes, kGzipMagic) || Begins(bytes, kZipMagic) || (zstd && Begins(bytes, kZstdMagic)) ||
           MayBeBtrfsLeaf(bytes);
}

uint64_t TCompressedData::Examine(uint64_t offset, uint64_t volumeBytes, const TReader& read, IMessagePump& pump,
                                  const TSink& sink, const TWalkReaches& reaches) {
    expandedStream_.reset(); // expanded_ is overwritten
    struct TRelease {
        TCompressedData& data;
        ~TRelease() {
            data.expanded_ = nullptr;
            data.lease_.reset();
        }
    } release{*this};
    if (!lease_)
        lease_.emplace(TExpansionBuffers::Acquire(kMaxExpandedBytes, 0));
    expanded_ = &lease_->Bytes();
    const std::span<const uint8_t> head = read(offset, kMagicBytes);
    const std::string_view kind = Begins(head, kGzipMagic)   ? "GZIP"
                                  : Begins(head, kZstdMagic) ? "ZSTD"
                                  : Begins(head, kZipMagic)  ? "ZIP"
                                                             : "";
    if (kind == "ZIP") {
        ExamineZip(offset, volumeBytes, read, pump, sink, nullptr, reaches);
        return 0;
    }
    if (kind.empty()) {
        if (MayBeBtrfsLeaf(read(offset, kLeafHeaderBytes)))
            ExamineBtrfsLeaf(offset, volumeBytes, read, pump, sink);
        return 0;
    }
    const std::unique_ptr<IStreamExpander> expander = ExpanderFor(kind);
    if (kind.empty() || !expander)
        return 0;
    const TExpanded expanded = Expand(offset, volumeBytes, read, *expander, pump);
    CutExpanded(offset, kind, false, pump, sink);
    return expanded.Ended ? expanded.Consumed : 0;
}

uint64_t TCompressedData::StreamBytes(uint64_t offset, uint64_t volumeBytes, const TReader& read) {
    const std::span<const uint8_t> head = read(offset, kMagicBytes);
    const bool gzip = Begins(head, kGzipMagic);
    if (!gzip && !Begins(head, kZstdMagic))
        return 0;
    const std::unique_ptr<IStreamExpander> expander = ExpanderFor(gzip ? "GZIP" : "ZSTD");
    if (!expander)
        return 0;
    // As Expand reads and expands, with the expanded bytes let go piece by piece.
    constexpr size_t kPiece = 256 * 1024;
    std::vector<uint8_t> piece;
    uint64_t consumed = 0;
    size_t made = 0;
    const uint64_t end = std::min(volumeBytes, offset + kMaxStreamBytes);
    while (offset + consumed < end) {
        const uint64_t at = offset + consumed;
        const std::span<const uint8_t> input = read(at, static_cast<uint32_t>(std::min<uint64_t>(kReadPiece, end - at)));
        if (input.empty())
            return 0;
        size_t used = 0;
        piece.clear();
        const IStreamExpander::TStep step =
            expander->Expand(input, used, piece, std::min(kPiece, kMaxExpandedBytes - made));
        consumed += used;
        made += piece.size();
        if (step == IStreamExpander::TStep::End)
            return consumed;
        if (step == IStreamExpander::TStep::Full && made < kMaxExpandedBytes)
            continue;
        if (step != IStreamExpander::TStep::More || used == 0)
            return 0;
    }
    return 0;
}

TCompressedData::TExpanded TCompressedData::Expand(uint64_t offset, uint64_t volumeBytes, const TReader& read,
                                                   IStreamExpander& expander, IMessagePump& pump) {
    expanded_->clear();
    TExpanded result;
    const uint64_t end = std::min(volumeBytes, offset + kMaxStreamBytes);
    while (offset + result.Consumed < end) {
        const uint64_t at = offset + result.Consumed;
        const std::span<const uint8_t> input =
            read(at, static_cast<uint32_t>(std::min<uint64_t>(kReadPiece, end - at)));
        if (input.empty())
            break;
        size_t used = 0;
        const IStreamExpander::TStep step = expander.Expand(input, used, *expanded_, cap_);
        result.Consumed += used;
        pump.ProcessMessages(used);
        if (step == IStreamExpander::TStep::End) {
            result.Ended = true;
            break;
        }
        if (step != IStreamExpander::TStep::More || used == 0)
            break;
    }
    return result;
}

// The inline file extents of a btrfs leaf that are compressed: each is expanded and cut as one file, its place the
// volume offset of its compressed bytes.
void TCompressedData::ExamineBtrfsLeaf(uint64_t offset, uint64_t volumeBytes, const TReader& read, IMessagePump& pump,
                                       const TSink& sink) {
    const uint32_t leafBytes = static_cast<uint32_t>(std::min<uint64_t>(kMaxLeafBytes, volumeBytes - offset));
    const std::span<const uint8_t> view = read(offset, leafBytes);
    const std::vector<uint8_t> leaf(view.begin(), view.end()); // expanding reads the volume again
    const uint32_t items = LittleEndian(leaf.data() + 96, 4);
    const uint64_t dataEnd = leaf.size() - kLeafHeaderBytes;
    for (uint32_t k = 0; k < items; ++k) {
        const size_t at = kLeafHeaderBytes + size_t{k} * kLeafItemBytes;
        if (at + kLeafItemBytes > leaf.size())
            return;
        const uint64_t dataAt = LittleEndian(leaf.data() + at + 17, 4);
        const uint64_t size = LittleEndian(leaf.data() + at + 21, 4);
        if (dataAt > dataEnd || size > dataEnd - dataAt)
            return; // not a leaf after all
        if (leaf[at + 8] != kFileExtentKey || size <= kInlineHeaderBytes)
            continue;
        const uint8_t* extent = leaf.data() + kLeafHeaderBytes + dataAt;
        const uint64_t length = LittleEndian(extent + 8, 4) | uint64_t{LittleEndian(extent + 12, 4)} << 32;
        const uint8_t compression = extent[16];
        if (extent[20] != 0 || extent[17] != 0 || length > kMaxInlineBytes || (compression != 1 && compression != 3))
            continue;
        const std::unique_ptr<IStreamExpander> expander = compression == 3 ? MakeZstdExpander() : MakeZlibExpander();
        if (!expander)
            continue;
        expanded_->clear();
        size_t used = 0;
        const std::span<const uint8_t> packed(extent + kInlineHeaderBytes,
                                              static_cast<size_t>(size) - kInlineHeaderBytes);
        expander->Expand(packed, used, *expanded_, static_cast<size_t>(length));
        CutExpanded(offset + kLeafHeaderBytes + dataAt + kInlineHeaderBytes, compression == 3 ? "ZSTD" : "ZLIB", true,
                    pump, sink);
    }
}

// A zip archive from its first local entry on: each deflated entry is expanded and cut as one file; the entries
// follow one another until a header that is no local entry's (the central directory) or one whose data is
// described after it with sizes unknown before (then the deflate data's own end tells where the next begins).
// On a volume, the chain stops at an entry that the walk examines on its own (one that begins on a sector the walk
// is certain to reach from the archive's start), whose examination follows the chain from there: an entry is
// listed once, and whether it is listed never depends on where a walk began.
void TCompressedData::ExamineZip(uint64_t offset, uint64_t volumeBytes, const TReader& read, IMessagePump& pump,
                                 const TSink& sink, std::vector<uint64_t>* followed, const TWalkReaches& reaches) {
    const uint64_t start = offset;
    for (unsigned entries = 0; entries < kMaxZipEntries && offset + kZipHeaderBytes <= volumeBytes; ++entries) {
        if (offset != start && reaches && reaches(start, offset))
            return;
        const std::span<const uint8_t> header = read(offset, kZipHeaderBytes);
        if (header.size() < kZipHeaderBytes || !Begins(header, kZipMagic))
            return;
        if (followed)
            followed->push_back(offset);
        const uint32_t flags = LittleEndian(header.data() + 6, 2);
        const uint32_t method = LittleEndian(header.data() + 8, 2);
        const uint64_t size = LittleEndian(header.data() + 18, 4);
        const uint64_t dataAt =
            offset + kZipHeaderBytes + LittleEndian(header.data() + 26, 2) + LittleEndian(header.data() + 28, 2);
        const bool described = (flags & 8) != 0;
        uint64_t next = dataAt + size;
        const std::span<const uint8_t> leading = method == 0 && !outer_ && dataAt + kMagicBytes <= volumeBytes
                                                     ? read(dataAt, kMagicBytes)
                                                     : std::span<const uint8_t>();
        const bool gzip = Begins(leading, kGzipMagic);
        // A stored stream that begins on a sector the walk reaches is the walk's to expand.
        if (method == 0 && (gzip || Begins(leading, kZstdMagic)) && !(reaches && reaches(start, dataAt))) {
            // A compressed file stored as it is (a .gz in a zip): its stream lies on the volume inside the entry.
            if (const std::unique_ptr<IStreamExpander> expander = ExpanderFor(gzip ? "GZIP" : "ZSTD")) {
                Expand(dataAt, std::min(volumeBytes, dataAt + size), read, *expander, pump);
                CutExpanded(dataAt, gzip ? "GZIP" : "ZSTD", false, pump, sink);
            }
        }
        if (method == 8) {
            const std::unique_ptr<IStreamExpander> expander = MakeDeflateExpander();
            const TExpanded expanded = Expand(dataAt, volumeBytes, read, *expander, pump);
            CutExpanded(offset, "ZIP", true, pump, sink);
            if (described) {
                if (!expanded.Ended)
                    return;
                next = dataAt + expanded.Consumed;
                // The data descriptor: its signature is optional; CRC and the two sizes.
                const std::span<const uint8_t> descriptor = read(next, 4);
                next += (descriptor.size() == 4 && LittleEndian(descriptor.data(), 4) == 0x08074B50 ? 4 : 0) + 12;
            }
        } else if (described || method != 0) {
            return; // stored with sizes unknown, or a method not expanded: where the next entry begins is unknown
        }
        if (next <= offset)
            return;
        offset = next;
    }
}

// The messages in expanded_: a zip entry (`oneFile`) that is text throughout is one file; other expanded bytes
// are cut into runs of text as a volume is, the bytes that a record header before a run frames (a stored entry
// of a zip archive inside) on their own.
void TCompressedData::CutExpanded(uint64_t streamOffset, std::string_view kind, bool oneFile, IMessagePump& pump,
                                  const TSink& sink) {
    const std::span<const uint8_t> bytes(*expanded_);
    // The text at [at, at + length) of the expanded bytes: `framed` when it is one stored file.
    const auto split = [&](size_t at, size_t length, bool framed, bool cleanEnd) {
        if (length == 0)
            return;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data() + at), length);
        const auto deliver = [&](const TEmailView& email, uint64_t start) {
            pump.ProcessMessages();
            std::string path =
                std::to_string(streamOffset) + "-" + std::string(kind) + "-" + std::to_string(at + start);
            if (outer_)
                sink(email, {outer_->StreamOffset, outer_->Kind, streamOffset,
                             std::to_string(outer_->StreamOffset) + "-" + std::string(outer_->Kind) + "-" + path});
            else
                sink(email, {streamOffset, kind, at + start, std::move(path)});
        };
        if (framed)
            parser_.SplitFramed(text, at, kInnerSectorBytes, pump, deliver);
        else
            parser_.SplitMessages(text, at, kInnerSectorBytes, pump, deliver, cleanEnd);
    };
    size_t p = 0;
    while (p < bytes.size()) {
        const size_t run = TextPrefix(bytes.subspan(p));
        if (run > 0) {
            const bool cleanEnd = p + run == bytes.size() || bytes[p + run] == 0;
            const size_t behind = std::min<size_t>(p, TRecordFrame::kLookBehind);
            // A record header before the run (a stored zip entry of an archive in the expanded bytes) that says
            // where a file's bytes lie: its name, text too, is kept out of the message, as on a volume.
            const std::optional<TRecordFrame::TFramed> frame =
                oneFile && p == 0 && run == bytes.size()
                    ? std::optional<TRecordFrame::TFramed>(TRecordFrame::TFramed{0, run})
                    : TRecordFrame::Before(bytes.subspan(p - behind, behind), bytes.subspan(p, run));
            if (frame && frame->Skip < run) {
                // The framed bytes are cut out on their own; the text before and after them is looked at apart.
                const size_t skip = static_cast<size_t>(frame->Skip);
                const size_t framedEnd = skip + static_cast<size_t>(std::min<uint64_t>(frame->Length, run - skip));
                split(p, skip, false, true);
                split(p + skip, framedEnd - skip, true, true);
                split(p + framedEnd, run - framedEnd, false, cleanEnd);
            } else {
                split(p, run, false, cleanEnd);
            }
        }
        p += run;
        p += TextStopPrefix(bytes.subspan(p));
    }
    if (!outer_)
        ExamineNested(bytes, streamOffset, kind, pump, sink);
}

void TCompressedData::ExamineNested(std::span<const uint8_t> outer, uint64_t streamOffset, std::string_view kind,
                                    IMessagePump& pump, const TSink& sink) {
    const auto read = [&](uint64_t at, uint32_t count) {
        if (at >= outer.size())
            return std::span<const uint8_t>();
        return outer.subspan(at, std::min<size_t>(count, outer.size() - at));
    };
    std::vector<uint8_t>* const outerBytes = expanded_;
    std::optional<TExpansionBuffers::TLease> lease;
    // The entries of the zip archives already followed, sorted: an entry that begins on a block boundary
    // after the first is reached both from the archive's start and by this walk, and is examined once.
    std::vector<uint64_t> followed;
    for (uint64_t at = 0; at + kMagicBytes <= outer.size(); at += kInnerSectorBytes) {
        const std::span<const uint8_t> head = outer.subspan(at, kMagicBytes);
        const bool zip = Begins(head, kZipMagic);
        if (zip && std::binary_search(followed.begin(), followed.end(), at))
            continue;
        const std::string_view nested = Begins(head, kGzipMagic) ? "GZIP" : Begins(head, kZstdMagic) ? "ZSTD" : "";
        if (!zip && nested.empty())
            continue;
        if (!lease)
            lease.emplace(TExpansionBuffers::Acquire(kMaxNestedBytes, 1));
        outer_ = TOuter{streamOffset, kind};
        expanded_ = &lease->Bytes();
        cap_ = kMaxNestedBytes;
        if (zip) {
            ExamineZip(at, outer.size(), read, pump, sink, &followed);
            std::sort(followed.begin(), followed.end());
        } else if (const std::unique_ptr<IStreamExpander> expander = ExpanderFor(nested)) {
            Expand(at, outer.size(), read, *expander, pump);
            CutExpanded(at, nested, false, pump, sink);
        }
        outer_.reset();
        expanded_ = outerBytes;
        cap_ = kMaxExpandedBytes;
    }
}

std::optional<TCompressedData::TPath> TCompressedData::ParsePath(std::string_view path) {
    const size_t first = path.find('-');
    const size_t second = first == std::string_view::npos ? first : path.find('-', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    if (const size_t third = path.find('-', second + 1); third != std::string_view::npos) {
        // Inside a nested stream: the outer path up to the nested stream's offset, then its kind and offset.
        const size_t fourth = path.find('-', third + 1);
        if (fourth == std::string_view::npos || path.find('-', fourth + 1) != std::string_view::npos)
            return std::nullopt;
        auto outer = ParsePath(path.substr(0, third));
        auto nested = ParsePath("0" + std::string(path.substr(third)));
        if (!outer || !nested || nested->Kind == "ZLIB")
            return std::nullopt;
        outer->NestedKind = nested->Kind;
        outer->NestedOffset = nested->InnerOffset;
        return outer;
    }
    auto number = [](std::string_view digits) -> std::optional<uint64_t> {
        if (digits.empty() || digits.size() > 19)
            return std::nullopt;
        uint64_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        return value;
    };
    const auto stream = number(path.substr(0, first));
    const auto inner = number(path.substr(second + 1));
    const std::string_view kind = path.substr(first + 1, second - first - 1);
    if (!stream || !inner || (kind != "GZIP" && kind != "ZSTD" && kind != "ZIP" && kind != "ZLIB"))
        return std::nullopt;
    return TPath{*stream, std::string(kind), *inner, {}, 0};
}

std::optional<std::span<const uint8_t>> TCompressedData::ExpandedBytes(const TPath& path, uint64_t count,
                                                                        uint64_t volumeBytes, const TReader& read,
                                                                        unsigned level) {
    if (!expandedStream_ || expandedStream_->first != path.StreamOffset || expandedStream_->second != path.Kind) {
        expandedStream_.reset();
        uint64_t dataAt = path.StreamOffset;
        std::unique_ptr<IStreamExpander> expander;
        if (path.Kind == "ZIP") {
            // The entry's header: its data follows the name and the extra field; only deflated entries have paths.
            const std::span<const uint8_t> header = read(path.StreamOffset, kZipHeaderBytes);
            if (header.size() < kZipHeaderBytes || !Begins(header, kZipMagic) ||
                LittleEndian(header.data() + 8, 2) != 8)
                return std::nullopt;
            dataAt += kZipHeaderBytes + LittleEndian(header.data() + 26, 2) + LittleEndian(header.data() + 28, 2);
            expander = MakeDeflateExpander();
        } else {
            expander = path.Kind == "ZLIB" ? MakeZlibExpander() : ExpanderFor(path.Kind);
        }
        if (!expander)
            return std::nullopt;
        TNullMessagePump pump;
        if (!lease_)
            lease_.emplace(TExpansionBuffers::Acquire(cap_, level));
        expanded_ = &lease_->Bytes();
        Expand(dataAt, volumeBytes, read, *expander, pump);
        expandedStream_.emplace(path.StreamOffset, path.Kind);
    }
    if (!path.NestedKind.empty()) {
        // The nested stream, expanded from the outer one's bytes into a buffer of its own.
        const std::span<const uint8_t> outer(*expanded_);
        TPath nested{path.InnerOffset, path.NestedKind, path.NestedOffset, {}, 0};
        TCompressedData inner;
        inner.cap_ = kMaxNestedBytes;
        const auto readOuter = [&](uint64_t at, uint32_t n) {
            if (at >= outer.size())
                return std::span<const uint8_t>();
            return outer.subspan(at, std::min<size_t>(n, outer.size() - at));
        };
        const auto bytes = inner.ExpandedBytes(nested, count, outer.size(), readOuter, 1);
        if (!bytes)
            return std::nullopt;
        nestedCopy_.assign(bytes->begin(), bytes->end());
        return std::span<const uint8_t>(nestedCopy_);
    }
    if (path.InnerOffset > expanded_->size() || count > expanded_->size() - path.InnerOffset)
        return std::nullopt;
    return std::span<const uint8_t>(*expanded_).subspan(path.InnerOffset, count);
}
