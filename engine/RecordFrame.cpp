#include "engine/RecordFrame.h"

#include "engine/ByteOrder.h"
#include "engine/FastStrings.h"

#include <cstring>
#include <string_view>

namespace {

// A zip local entry header: "PK\3\4", then version, flags, method, time, date, CRC, compressed and expanded
// sizes, name and extra field lengths; the name and the extra field follow, then the entry's bytes.
constexpr size_t kZipHeaderBytes = 30;
constexpr uint8_t kZipMagic[4] = {'P', 'K', 3, 4};

// A btrfs inline file extent: generation (8 bytes), the file's length (8), compression, encryption, other
// encoding (2), type (0: inline); the file's bytes follow. An inline file is at most a page.
constexpr uint64_t kBtrfsInlineLimit = 4096;

// The frame of a zip entry stored as it is whose header begins `back` bytes before the run (in `before`,
// possibly reaching into `run`), if the run begins inside the entry's name or extra field or at its bytes.
std::optional<TRecordFrame::TFramed> ZipStored(std::span<const uint8_t> before, std::span<const uint8_t> run,
                                               size_t back) {
    uint8_t header[kZipHeaderBytes];
    for (size_t k = 0; k < kZipHeaderBytes; ++k) {
        const size_t at = before.size() - back + k;
        if (at < before.size())
            header[k] = before[at];
        else if (at - before.size() < run.size())
            header[k] = run[at - before.size()];
        else
            return std::nullopt;
    }
    const uint64_t flags = LittleEndian(header + 6, 2);
    const uint64_t method = LittleEndian(header + 8, 2);
    const uint64_t size = LittleEndian(header + 18, 4);
    const uint64_t expanded = LittleEndian(header + 22, 4);
    const uint64_t dataAt = kZipHeaderBytes + LittleEndian(header + 26, 2) + LittleEndian(header + 28, 2);
    if (method != 0 || back < kZipHeaderBytes || dataAt < back || dataAt - back > run.size())
        return std::nullopt;
    // With a data descriptor (flag 3) the sizes may be left as zero in the header.
    const bool sized = !((flags & 8) != 0 && size == 0);
    if (sized && (size != expanded || size == 0))
        return std::nullopt;
    return TRecordFrame::TFramed{dataAt - back, sized ? size : UINT64_MAX};
}

} // namespace

std::optional<uint64_t> TRecordFrame::DboxMessageSize(std::span<const uint8_t> bytes) {
    if (bytes.size() < kDboxHeaderBytes || bytes[0] != 1 || bytes[1] != 2 || bytes[2] != 'N' || bytes[3] != ' ' ||
        bytes[12] != ' ' || bytes[29] != '\n')
        return std::nullopt;
    for (size_t k = 4; k < 12; ++k)
        if (bytes[k] != ' ' && HexDigitValue(static_cast<char>(bytes[k])) < 0)
            return std::nullopt;
    return HexNumber(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 13, 16));
}

std::optional<TRecordFrame::TFramed> TRecordFrame::Before(std::span<const uint8_t> before,
                                                          std::span<const uint8_t> run) {
    if (before.size() > kLookBehind)
        before = before.last(kLookBehind);
    // A dbox record header: its two control bytes end the text before it, so the run begins at its "N".
    if (before.size() >= 2 && before[before.size() - 2] == 1 && before.back() == 2 &&
        run.size() >= kDboxHeaderBytes - 2) {
        uint8_t header[kDboxHeaderBytes] = {1, 2};
        std::memcpy(header + 2, run.data(), kDboxHeaderBytes - 2);
        if (const std::optional<uint64_t> size = DboxMessageSize(header); size && *size > 0)
            return TFramed{kDboxHeaderBytes - 2, *size};
    }
    if (before.size() >= kBtrfsInlineHeaderBytes) {
        const uint8_t* h = before.data() + before.size() - kBtrfsInlineHeaderBytes;
        const uint64_t generation = LittleEndian(h, 8);
        const uint64_t length = LittleEndian(h + 8, 8);
        if (generation > 0 && generation < (uint64_t{1} << 40) && length > 0 && length <= kBtrfsInlineLimit &&
            h[16] == 0 && h[17] == 0 && h[18] == 0 && h[19] == 0 && h[20] == 0)
            return TFramed{0, length, true};
    }
    // A zip entry's header: its sizes hold NUL bytes, so the run begins inside its name or at its bytes; the
    // nearest header wins. Its magic number is searched for from the first byte on (a quick search for its first
    // byte), and the places found are tried nearest first.
    if (before.size() < kZipHeaderBytes)
        return std::nullopt;
    size_t found[kLookBehind];
    size_t count = 0;
    const uint8_t* const first = before.data();
    const uint8_t* const end = first + (before.size() - kZipHeaderBytes) + 1; // past the nearest place one may begin
    for (const uint8_t* p = first; p < end; ++p) {
        p = static_cast<const uint8_t*>(std::memchr(p, kZipMagic[0], static_cast<size_t>(end - p)));
        if (p == nullptr)
            break;
        if (std::memcmp(p, kZipMagic, sizeof kZipMagic) == 0)
            found[count++] = static_cast<size_t>(p - first);
    }
    for (size_t k = count; k-- > 0;)
        if (std::optional<TFramed> framed = ZipStored(before, run, before.size() - found[k]))
            return framed;
    return std::nullopt;
}
