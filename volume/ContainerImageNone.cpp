// Builds without the image libraries (Debian has none of them for the Windows compilers).
#include "volume/ContainerImage.h"
#include "volume/VolumeError.h"

std::unique_ptr<IVolumeSource> OpenContainerImage(const std::string& path, TImageFormat format, uint32_t) {
    throw TVolumeError("Cannot read \"" + path + "\": it is a " + ImageFormatName(format) +
                       " image, which this build of the program does not read (convert it to a raw image, e.g. "
                       "with ewfexport or qemu-img, or use the Linux build)");
}

bool ReadsContainerFormat(TImageFormat format) {
    return format == TImageFormat::Raw;
}

std::vector<std::pair<std::string, std::string>> ContainerLibraryVersions() {
    return {};
}
