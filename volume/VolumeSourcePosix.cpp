// OpenVolumeSource on POSIX systems: every volume is named by path (OpenImageFile).
#include "volume/ImageFileSource.h"
#include "volume/VolumeError.h"

std::unique_ptr<IVolumeSource> OpenVolumeSource(const std::string& rootOrPath, uint32_t imageSectorSize) {
    if (rootOrPath.empty())
        throw TVolumeError("No drive, image file or device was given");
    return OpenImageFile(rootOrPath, imageSectorSize);
}
