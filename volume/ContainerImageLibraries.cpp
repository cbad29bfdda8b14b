// Builds with the image libraries (native Linux builds).
#include "volume/ContainerImage.h"
#include "volume/LibraryImages.h"

std::unique_ptr<IVolumeSource> OpenContainerImage(const std::string& path, TImageFormat format, uint32_t sectorSize) {
    switch (format) {
    case TImageFormat::Ewf:
        return OpenEwfImage(path, sectorSize);
    case TImageFormat::Vhd:
    case TImageFormat::Vhdx:
        return OpenVhdImage(path, sectorSize);
    case TImageFormat::Vmdk:
        return OpenVmdkImage(path, sectorSize);
    case TImageFormat::Qcow:
        return OpenQcowImage(path, sectorSize);
    case TImageFormat::Raw:
        break;
    }
    return nullptr;
}

bool ReadsContainerFormat(TImageFormat) {
    return true;
}
