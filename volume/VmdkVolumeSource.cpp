// VMDK images through libvmdk: a descriptor file with its extent files beside it, or a monolithic sparse file.
#include "volume/LibraryImages.h"
#include "volume/LibraryVolumeSource.h"

#include <libvmdk.h>

#include <filesystem>

namespace {

std::string Reason(libvmdk_error_t*& error) {
    return TakeLibraryError(error, libvmdk_error_sprint, libvmdk_error_free);
}

using TVmdkHandle = TLibraryHandle<libvmdk_handle_t, libvmdk_handle_close, libvmdk_handle_free>;

class TVmdkVolumeSource final : public TLibraryVolumeSource {
public:
    TVmdkVolumeSource(const std::string& path, uint32_t sectorSize) : TLibraryVolumeSource(path, sectorSize) {
        libvmdk_error_t* error = nullptr;
        if (libvmdk_handle_initialize(&vmdk_.Handle, &error) != 1)
            Fail(Reason(error));
        if (libvmdk_handle_open(vmdk_.Handle, path.c_str(), LIBVMDK_OPEN_READ, &error) != 1)
            Fail("it cannot be opened as a VMDK image: " + Reason(error));
        vmdk_.Open = true;
        // The extent files named by the descriptor lie beside it.
        const std::string folder = std::filesystem::path(path).parent_path().string();
        if (!folder.empty())
            libvmdk_handle_set_extent_data_files_path(vmdk_.Handle, folder.c_str(), folder.size(), nullptr);
        if (libvmdk_handle_open_extent_data_files(vmdk_.Handle, &error) != 1)
            Fail("its extent files cannot be opened (they must lie beside it under the names its descriptor "
                 "gives): " + Reason(error));
        size64_t mediaSize = 0;
        if (libvmdk_handle_get_media_size(vmdk_.Handle, &mediaSize, &error) != 1)
            Fail(Reason(error));
        SetLength(mediaSize);
    }

protected:
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override {
        libvmdk_error_t* error = nullptr;
        const ssize_t got =
            libvmdk_handle_read_buffer_at_offset(vmdk_.Handle, buffer, length, static_cast<off64_t>(offset), &error);
        if (got < 0)
            libvmdk_error_free(&error);
        return got;
    }

private:
    TVmdkHandle vmdk_;
};

} // namespace

std::unique_ptr<IVolumeSource> OpenVmdkImage(const std::string& path, uint32_t sectorSize) {
    return std::make_unique<TVmdkVolumeSource>(path, sectorSize);
}
