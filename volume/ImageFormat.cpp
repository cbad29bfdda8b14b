#include "volume/ImageFormat.h"

#include <cstring>
#include <string_view>

namespace {

bool StartsWith(std::span<const uint8_t> bytes, std::string_view signature) {
    return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

} // namespace

TImageFormat ImageFormatOf(std::span<const uint8_t> head, std::span<const uint8_t> tail) {
    using namespace std::string_view_literals;
    // EWF version 1 (E01, also what EnCase 1 to 6 and FTK write) and version 2 (Ex01).
    if (StartsWith(head, "EVF\x09\x0d\x0a\xff\x00"sv) || StartsWith(head, "EVF2\x0d\x0a\x81\x00"sv))
        return TImageFormat::Ewf;
    if (StartsWith(head, "vhdxfile"sv))
        return TImageFormat::Vhdx;
    // A dynamic VHD begins with a copy of its footer; a fixed one is the disk followed by the footer alone.
    if (StartsWith(head, "conectix"sv) || StartsWith(tail, "conectix"sv))
        return TImageFormat::Vhd;
    if (StartsWith(head, "QFI\xfb"sv))
        return TImageFormat::Qcow;
    // A sparse extent (monolithic images hold their descriptor inside), an ESX sparse extent, or a descriptor.
    if (StartsWith(head, "KDMV"sv) || StartsWith(head, "COWD"sv) || StartsWith(head, "# Disk DescriptorFile"sv))
        return TImageFormat::Vmdk;
    return TImageFormat::Raw;
}

const char* ImageFormatName(TImageFormat format) {
    switch (format) {
    case TImageFormat::Raw:
        return "raw";
    case TImageFormat::Ewf:
        return "E01";
    case TImageFormat::Vhd:
        return "VHD";
    case TImageFormat::Vhdx:
        return "VHDX";
    case TImageFormat::Vmdk:
        return "VMDK";
    case TImageFormat::Qcow:
        return "QCOW2";
    }
    return "raw";
}
