// VHD (fixed and dynamic) and VHDX images through libvhdi. A differencing image holds only the sectors changed
// since its parent, so it is refused: its parent is the disk to scan.
#include "volume/LibraryImages.h"
#include "volume/LibraryVolumeSource.h"

#include <libvhdi.h>

namespace {

std::string Reason(libvhdi_error_t*& error) {
    return TakeLibraryError(error, libvhdi_error_sprint, libvhdi_error_free);
}

using TVhdiFile = TLibraryHandle<libvhdi_file_t, libvhdi_file_close, libvhdi_file_free>;

class TVhdVolumeSource final : public TLibraryVolumeSource {
public:
    TVhdVolumeSource(const std::string& path, uint32_t sectorSize) : TLibraryVolumeSource(path, sectorSize) {
        libvhdi_error_t* error = nullptr;
        if (libvhdi_file_initialize(&vhdi_.Handle, &error) != 1)
            Fail(Reason(error));
        if (libvhdi_file_open(vhdi_.Handle, path.c_str(), LIBVHDI_OPEN_READ, &error) != 1)
            Fail("it cannot be opened as a VHD or VHDX image: " + Reason(error));
        vhdi_.Open = true;
        uint32_t diskType = 0;
        if (libvhdi_file_get_disk_type(vhdi_.Handle, &diskType, nullptr) == 1 &&
            diskType == LIBVHDI_DISK_TYPE_DIFFERENTIAL)
            Fail("it is a differencing image, which holds only what changed since its parent image: scan the "
                 "parent, or merge the two first");
        size64_t mediaSize = 0;
        if (libvhdi_file_get_media_size(vhdi_.Handle, &mediaSize, &error) != 1)
            Fail(Reason(error));
        SetLength(mediaSize);
    }

protected:
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override {
        libvhdi_error_t* error = nullptr;
        const ssize_t got =
            libvhdi_file_read_buffer_at_offset(vhdi_.Handle, buffer, length, static_cast<off64_t>(offset), &error);
        if (got < 0)
            libvhdi_error_free(&error);
        return got;
    }

private:
    TVhdiFile vhdi_;
};

} // namespace

std::unique_ptr<IVolumeSource> OpenVhdImage(const std::string& path, uint32_t sectorSize) {
    return std::make_unique<TVhdVolumeSource>(path, sectorSize);
}
