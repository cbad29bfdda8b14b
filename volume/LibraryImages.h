// The image formats read through the libyal libraries, one source each (EwfVolumeSource.cpp, ...). Each raises
// TVolumeError naming the path and the library's reason when the image cannot be opened.
#pragma once

#include "volume/VolumeSource.h"

#include <cstdint>
#include <memory>
#include <string>

std::unique_ptr<IVolumeSource> OpenEwfImage(const std::string& path, uint32_t sectorSize);
std::unique_ptr<IVolumeSource> OpenVhdImage(const std::string& path, uint32_t sectorSize);
std::unique_ptr<IVolumeSource> OpenVmdkImage(const std::string& path, uint32_t sectorSize);
std::unique_ptr<IVolumeSource> OpenQcowImage(const std::string& path, uint32_t sectorSize);

// A library's handle (a libyal "file" or "handle"), closed once opened and freed however the source's
// construction ends.
template <typename THandle, auto close, auto free>
struct TLibraryHandle {
    THandle* Handle = nullptr;
    bool Open = false;

    TLibraryHandle() = default;
    TLibraryHandle(const TLibraryHandle&) = delete;
    TLibraryHandle& operator=(const TLibraryHandle&) = delete;
    ~TLibraryHandle() {
        if (Open)
            close(Handle, nullptr);
        if (Handle)
            free(&Handle, nullptr);
    }
};

// The first line of a libyal error's text (the library's reason, without its call trace), then frees the error.
template <typename TError, typename TSprint, typename TFree>
std::string TakeLibraryError(TError*& error, TSprint sprint, TFree free) {
    if (!error)
        return "the library gave no reason";
    char text[1024] = {};
    sprint(error, text, sizeof text);
    free(&error);
    error = nullptr;
    std::string reason(text);
    if (const size_t newline = reason.find('\n'); newline != std::string::npos)
        reason.resize(newline);
    // The text begins with the name of the library's function that failed: "libvmdk_handle_open: ...".
    if (const size_t colon = reason.find(": "); colon != std::string::npos && reason.rfind("lib", 0) == 0 &&
                                               reason.find(' ') > colon)
        reason.erase(0, colon + 2);
    return reason.empty() ? "the library gave no reason" : reason;
}
