// Files read by offset or in order on Windows: ReadFile on one handle, at an offset given with each read.
#include "volume/ReadOnlyFile.h"
#include "volume/SystemError.h"
#include "volume/VolumeError.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

struct TReadOnlyFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
};

namespace {

// Windows 9x takes no read offset with a file read (it refuses the OVERLAPPED block): there the file pointer is
// moved first. Each source has a handle of its own, so no other read moves it in between.
bool ReadAtFilePointer(HANDLE file, uint64_t offset, uint8_t* buffer, DWORD asked, DWORD& got) {
    LONG high = static_cast<LONG>(offset >> 32);
    if (SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR)
        return false;
    return ReadFile(file, buffer, asked, &got, nullptr) != FALSE;
}

} // namespace

TReadOnlyFile::TReadOnlyFile(const std::string& path) : path_(path), handle_(std::make_unique<Handle>()) {
    const auto fail = [&](DWORD error) {
        throw TVolumeError("Cannot read \"" + path + "\": " + SystemErrorText(error));
    };
    handle_->file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_->file == INVALID_HANDLE_VALUE)
        fail(GetLastError());
    if (GetFileType(handle_->file) == FILE_TYPE_DISK) {
        // GetFileSize with its high dword: GetFileSizeEx is missing on Windows 9x.
        DWORD high = 0;
        const DWORD low = GetFileSize(handle_->file, &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
            fail(GetLastError());
        size_ = (static_cast<uint64_t>(high) << 32) | low;
    }
}

TReadOnlyFile::~TReadOnlyFile() = default;

TReadOnlyFile::TKind TReadOnlyFile::KindOf(const std::string& path) {
    // Device names (\\.\PhysicalDrive1, \\.\C:) have their own source.
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0)
        return TKind::Other;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return TKind::Other;
    return TKind::RegularFile;
}

bool TReadOnlyFile::ReadAt(uint64_t offset, uint8_t* buffer, size_t length) {
    while (length > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD asked = static_cast<DWORD>(std::min<size_t>(length, 16u << 20));
        DWORD got = 0;
        if (!ReadFile(handle_->file, buffer, asked, &got, &at) &&
            !(GetLastError() == ERROR_INVALID_PARAMETER && ReadAtFilePointer(handle_->file, offset, buffer, asked, got)))
            return false;
        if (got == 0)
            return false;
        buffer += got;
        offset += got;
        length -= got;
    }
    return true;
}

size_t TReadOnlyFile::ReadNext(uint8_t* buffer, size_t length) {
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<size_t>(length, 16u << 20));
    if (!ReadFile(handle_->file, buffer, asked, &got, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
            return 0;
        throw TVolumeError("Cannot read \"" + path_ + "\": " + SystemErrorText(error));
    }
    return got;
}

size_t ReadStandardInput(uint8_t* buffer, size_t length) {
    static const bool binary = _setmode(_fileno(stdin), _O_BINARY) != -1;
    (void)binary;
    const unsigned asked = static_cast<unsigned>(std::min<size_t>(length, 16u << 20));
    const int got = _read(_fileno(stdin), buffer, asked);
    if (got < 0)
        throw TVolumeError("Cannot read standard input: " + SystemErrorText(static_cast<uint32_t>(GetLastError())));
    return static_cast<size_t>(got);
}
