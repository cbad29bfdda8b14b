// QCOW and QCOW2 images through libqcow. An image over a backing file holds only what changed since it, so it
// is refused: the backing file is the disk to scan. Plain clusters are read straight from the file where the
// cluster map can tell where they lie (the library copies each cluster through its cache, which costs more
// than the scan); compressed ones, and every cluster of an image the map does not take, through the library.
#include "volume/LibraryImages.h"
#include "volume/LibraryVolumeSource.h"
#include "volume/QcowClusterMap.h"

#include <libqcow.h>

#include <cstring>

namespace {

std::string Reason(libqcow_error_t*& error) {
    return TakeLibraryError(error, libqcow_error_sprint, libqcow_error_free);
}

using TQcowFile = TLibraryHandle<libqcow_file_t, libqcow_file_close, libqcow_file_free>;

class TQcowVolumeSource final : public TLibraryVolumeSource {
public:
    TQcowVolumeSource(const std::string& path, uint32_t sectorSize) : TLibraryVolumeSource(path, sectorSize) {
        libqcow_error_t* error = nullptr;
        if (libqcow_file_initialize(&qcow_.Handle, &error) != 1)
            Fail(Reason(error));
        if (libqcow_file_open(qcow_.Handle, path.c_str(), LIBQCOW_OPEN_READ, &error) != 1)
            Fail("it cannot be opened as a QCOW image: " + Reason(error));
        qcow_.Open = true;
        size_t backingName = 0;
        if (libqcow_file_get_utf8_backing_filename_size(qcow_.Handle, &backingName, nullptr) == 1 && backingName > 1)
            Fail("it is an overlay over a backing file and holds only what changed since it: scan the backing "
                 "file, or convert the two into one image first");
        size64_t mediaSize = 0;
        if (libqcow_file_get_media_size(qcow_.Handle, &mediaSize, &error) != 1)
            Fail(Reason(error));
        SetLength(mediaSize);
        if (!map_.Usable() || map_.DiskBytes() != mediaSize)
            direct_ = false;
    }

protected:
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override {
        if (!direct_)
            return ReadThroughLibrary(offset, buffer, length);
        const TQcowClusterMap::TExtent extent = map_.Locate(offset, length);
        const size_t piece = static_cast<size_t>(extent.Length);
        switch (extent.Kind) {
        case TQcowClusterMap::TKind::Data:
            return map_.ReadHost(extent.HostOffset, buffer, piece) ? static_cast<int64_t>(piece) : -1;
        case TQcowClusterMap::TKind::Zero:
            std::memset(buffer, 0, piece);
            return static_cast<int64_t>(piece);
        case TQcowClusterMap::TKind::Decode:
            break;
        }
        return ReadThroughLibrary(offset, buffer, piece);
    }

private:
    int64_t ReadThroughLibrary(uint64_t offset, uint8_t* buffer, size_t length) {
        libqcow_error_t* error = nullptr;
        const ssize_t got =
            libqcow_file_read_buffer_at_offset(qcow_.Handle, buffer, length, static_cast<off64_t>(offset), &error);
        if (got < 0)
            libqcow_error_free(&error);
        return got;
    }

    TQcowFile qcow_;
    TQcowClusterMap map_{Name()};
    bool direct_ = true;
};

} // namespace

std::unique_ptr<IVolumeSource> OpenQcowImage(const std::string& path, uint32_t sectorSize) {
    return std::make_unique<TQcowVolumeSource>(path, sectorSize);
}
