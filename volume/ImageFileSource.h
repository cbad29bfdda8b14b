// The volume source for a path that is not a drive root: standard input ("-"), a pipe, an image file read by
// what it holds (a container format, a split raw image's first piece, raw sectors), or a device node.
#pragma once

#include "volume/VolumeSource.h"

#include <cstdint>
#include <memory>
#include <string>

// Raises TVolumeError naming the path and the cause.
std::unique_ptr<IVolumeSource> OpenImageFile(const std::string& path, uint32_t imageSectorSize);

// True when `path` names a stream ("-" for standard input, a pipe), which can be read only once, in order.
bool IsStreamPath(const std::string& path);
