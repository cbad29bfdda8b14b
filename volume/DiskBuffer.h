// Serves any byte range of one volume out of a window of whole sectors held in memory: a view into the
// volume's map where the source maps it, else a buffer the sectors are read into.
#pragma once

#include "volume/UnreadableLedger.h"
#include "volume/VolumeSource.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

using TBuffData = std::vector<uint8_t>;

class TDiskBuffer {
public:
    // Opens the drive root, image file or device node (OpenVolumeSource) and loads the first window, which
    // begins at sector 1. The window holds twice `halfWindowBytes` (and at least what one view of that length
    // needs, wherever it starts); a view may be up to `halfWindowBytes` long (two sectors at least). Raises
    // TVolumeError, naming the source and the cause, when the volume cannot be used. Sectors that cannot be read
    // are reported to `ledger` (several windows over one volume may share one); none: the window keeps its own.
    TDiskBuffer(const std::string& root, uint32_t halfWindowBytes, uint32_t imageSectorSize = 512);
    TDiskBuffer(std::unique_ptr<IVolumeSource> source, uint32_t halfWindowBytes, TUnreadableLedger* ledger = nullptr);
    ~TDiskBuffer();
    TDiskBuffer(const TDiskBuffer&) = delete;
    TDiskBuffer& operator=(const TDiskBuffer&) = delete;

    uint64_t SectorCount() const;
    uint32_t SectorSize() const;
    const std::string& SourceName() const;

    // Exactly `count` bytes of the volume from `offset`, in a new array that later reloads leave alone.
    // Bytes past the volume's last sector, and bytes of sectors that could not be read, are zeros.
    TBuffData ReadBytes(uint64_t offset, uint32_t count);
    // The same bytes as ReadBytes, straight from the window without a copy; valid until the next call that
    // may reload. `count` may be up to ViewLimit().
    std::span<const uint8_t> ViewBytes(uint64_t offset, uint32_t count);

    // The longest view served in one piece: `halfWindowBytes`, or two sectors if that is more.
    uint32_t ViewLimit() const { return viewLimit_; }
    // The same bytes as ReadBytes, of any length: a view into the window up to ViewLimit(), else a view into the
    // map (MappedBytes), else a copy in `scratch`, whose memory is kept for the next call. Valid until the next
    // call that may reload, or until `scratch` changes.
    std::span<const uint8_t> Bytes(uint64_t offset, uint32_t count, std::vector<uint8_t>& scratch);
    // The bytes the window holds from `offset` on (more than `least` of them), without ever reloading; empty when
    // the window does not hold them. Valid until the next call that may reload.
    std::span<const uint8_t> Peek(uint64_t offset, uint32_t least) const;
    // Where [from, to) fits in one view but would reach past the window, reloads the window at `from`, so that a
    // stretch read from `from` on (a run of text being measured) is not cut by a reload in its middle.
    void KeepInWindow(uint64_t from, uint64_t to);
    // The same bytes as ReadBytes, of any length, straight from the map where the source maps the volume and
    // they lie in its whole sectors; empty otherwise (the caller then reads them through the window). Valid
    // while this window lives. The window is not moved; the map is told, so that the pages are let go once the
    // window has passed them.
    std::span<const uint8_t> MappedBytes(uint64_t offset, uint32_t count);

    // False while the source is a stream whose end has not come yet: SectorCount is then what has arrived, and
    // is kept at least a window ahead of every request.
    bool LengthFinal() const;
    // Reads a stream on past `sector` (and some way beyond), so that a walk may go on there.
    void ExtendPast(uint64_t sector);

    // Hands the ledger the sectors that the map failed to read since the window last moved (the window does so
    // itself at every move): called once a walk has ended, so that its last window's failures count too.
    void ReportUnreadable();
    // Sectors that could not be read, even one at a time (served as zeros), as the ledger counts them: those of
    // this window since construction, and of the other windows that share its ledger.
    uint64_t UnreadableSectors() const;
    // The same sectors as the ledger's ranges [first, end), in order.
    std::vector<std::pair<uint64_t, uint64_t>> UnreadableRanges() const;

    // The window's state, for tests and diagnostics.
    uint64_t WindowFirst() const;
    uint64_t WindowCount() const;
    uint32_t WindowSectors() const;
    uint64_t Loads() const;

private:
    void LoadWindow(uint64_t offset);
    void ExtendStreamTo(uint64_t bytes);
    void ReadIntoBuffer();
    std::span<const uint8_t> ViewAfterReloadCheck(uint64_t offset, uint32_t count);
    void CopyInPieces(uint64_t offset, uint32_t count, std::vector<uint8_t>& target);

    struct State;
    std::unique_ptr<State> state_;
    // The window as ViewBytes' inline test sees it: volume bytes [viewStart_, viewEnd_) are at viewData_ (the
    // map or the buffer). The scan asks for a sample at every sector, so the common case costs no call.
    const uint8_t* viewData_ = nullptr;
    uint64_t viewStart_ = 0;
    uint64_t viewEnd_ = 0;
    uint32_t viewLimit_ = 0;
};

inline std::span<const uint8_t> TDiskBuffer::ViewBytes(uint64_t offset, uint32_t count) {
    if (offset >= viewStart_ && offset < viewEnd_ && count < viewEnd_ - offset && count <= viewLimit_)
        return {viewData_ + (offset - viewStart_), count};
    return ViewAfterReloadCheck(offset, count);
}
