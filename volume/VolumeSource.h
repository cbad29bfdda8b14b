// What the sector window reads through: a drive root, an image file or device node, or memory (tests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IVolumeSource {
public:
    virtual ~IVolumeSource() = default;
    // The drive or path, for messages.
    virtual const std::string& Name() const = 0;
    // Bytes per sector, never 0 (a source that cannot tell refuses to open).
    virtual uint32_t SectorSize() const = 0;
    // The volume's length in bytes, from the device where the platform can tell it.
    virtual uint64_t LengthBytes() const = 0;
    // Reads `count` whole sectors from `firstSector` straight into `buffer`; true when all arrived. The buffer
    // is aligned to the sector size (at most a page) and so are the offset and the length, as devices require.
    virtual bool ReadSectors(uint64_t firstSector, uint32_t count, uint8_t* buffer) = 0;

    // The volume's bytes as memory, where the source can map them (image files and block devices on Linux);
    // null where it cannot. A mapped page that cannot be read is served as zeros, never as a crash, and the
    // sectors lost that way are handed over by TakeUnreadableSectors.
    virtual const uint8_t* MappedBytes() { return nullptr; }
    // Appends the sectors that failed to read through the map since the last call (a sector may come again if
    // it was read again).
    virtual void TakeUnreadableSectors(std::vector<uint64_t>&) {}
    // The window now covers [offset, offset + length) of the map: a mapped source lets go of the pages the walk
    // has left behind.
    virtual void ReadingAt(uint64_t /*offset*/, uint64_t /*length*/) {}

    // A stream (standard input, a pipe) is read once, in order: it is walked on one thread, and a read far behind
    // the furthest one fails.
    virtual bool SequentialOnly() const { return false; }
    // False while the source's end is not yet known: LengthBytes is then what has arrived so far, and grows by
    // ExtendTo.
    virtual bool LengthFinal() const { return true; }
    // Reads on until LengthBytes reaches `bytes` or the end comes (LengthFinal then turns true).
    virtual void ExtendTo(uint64_t /*bytes*/) {}
};

// Opens a drive root ("C:\" or "C:", Windows only), an image file or a device node, or "-" for standard input.
// An image file is read by what it holds: an E01, VHD, VHDX, VMDK or QCOW2 image (where this build has their
// libraries), the first piece of a split raw image (name.001, name.002, ...), else raw sectors. Offsets are always
// those of the disk the image holds. `imageSectorSize` is the sector size taken for an image file or a stream
// (devices report their own). Raises TVolumeError naming the source and the cause.
std::unique_ptr<IVolumeSource> OpenVolumeSource(const std::string& rootOrPath, uint32_t imageSectorSize = 512);
