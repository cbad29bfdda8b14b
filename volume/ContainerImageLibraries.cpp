// Builds with the image libraries (native Linux builds).
#include "volume/ContainerImage.h"
#include "volume/LibraryImages.h"

#include <libewf.h>
#include <libqcow.h>
#include <libvhdi.h>
#include <libvmdk.h>

// Sends each container format to its own library opener; VHD and VHDX share one.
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
    // Raw is not a container, so it falls out of the switch and gets a null source rather than an
    // error.
    case TImageFormat::Raw:
        break;
    }
    return nullptr;
}

// Every format, Raw included, counts as readable in this build.
bool ReadsContainerFormat(TImageFormat) {
    return true;
}

// Each version is the one the linked library reports when called.
std::vector<std::pair<std::string, std::string>> ContainerLibraryVersions() {
    return {{"libewf", libewf_get_version()},
            {"libvhdi", libvhdi_get_version()},
            {"libvmdk", libvmdk_get_version()},
            {"libqcow", libqcow_get_version()}};
}
