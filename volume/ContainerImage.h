// Disk images kept in a container format that a library reads (E01, VHD, VHDX, VMDK, QCOW2). Native builds have
// the libraries; a build without them (the Windows builds) says so when such an image is opened.
#pragma once

#include "volume/ImageFormat.h"
#include "volume/VolumeSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Opens the image at `path`, already known to be of `format`, as the disk it holds, read in sectors of
// `sectorSize` bytes. Raises TVolumeError naming the path and the cause.
std::unique_ptr<IVolumeSource> OpenContainerImage(const std::string& path, TImageFormat format, uint32_t sectorSize);

// The image libraries this build reads through, as (name, version) pairs; none in a build without them.
std::vector<std::pair<std::string, std::string>> ContainerLibraryVersions();

// True when this build reads `format`.
bool ReadsContainerFormat(TImageFormat format);
