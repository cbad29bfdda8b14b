// Which kind of disk image a file holds, told by its content: the signatures at its start (and a fixed VHD's
// footer at its end), never by its name.
#pragma once

#include <cstdint>
#include <span>

enum class TImageFormat {
    Raw,  // sectors as they are on the disk
    Ewf,  // Expert Witness (E01, Ex01)
    Vhd,  // Virtual PC / Hyper-V VHD, fixed or dynamic
    Vhdx, // Hyper-V VHDX
    Vmdk, // VMware: a descriptor file or a sparse extent
    Qcow, // QEMU copy-on-write (QCOW, QCOW2)
};

// How many bytes of the file's start ImageFormatOf looks at.
constexpr size_t kImageHeadBytes = 512;

// The format shown by `head` (the file's first bytes, up to kImageHeadBytes) and `tail` (its last 512 bytes,
// empty when the file is shorter).
TImageFormat ImageFormatOf(std::span<const uint8_t> head, std::span<const uint8_t> tail);

// A short name for messages: "E01", "VHD", ...
const char* ImageFormatName(TImageFormat format);
