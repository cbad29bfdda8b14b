// Files read by offset or in order on POSIX systems: pread and read on one descriptor.
#include "volume/ReadOnlyFile.h"
#include "volume/PosixFile.h"
#include "volume/SystemError.h"
#include "volume/VolumeError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

size_t ReadDescriptor(int fd, uint8_t* buffer, size_t length, const std::string& name) {
    for (;;) {
        const ssize_t got = read(fd, buffer, length);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR)
            throw TVolumeError("Cannot read " + name + ": " + SystemErrorText(static_cast<uint32_t>(errno)));
    }
}

} // namespace

struct TReadOnlyFile::Handle {
    int fd = -1;
    ~Handle() {
        if (fd >= 0)
            close(fd);
    }
};

TReadOnlyFile::TReadOnlyFile(const std::string& path) : path_(path), handle_(std::make_unique<Handle>()) {
    const auto fail = [&](int error) {
        throw TVolumeError("Cannot read \"" + path + "\": " + SystemErrorText(static_cast<uint32_t>(error)));
    };
    // A pipe is opened as any reader opens one, waiting for its writer: one opened before its writer comes would
    // read as empty, and a writer started a moment after the scan (`zcat disk.img.gz > PIPE & ostrevan-scan PIPE`)
    // would find its reader gone. Other files are opened without waiting, then read as usual.
    const bool pipe = KindOf(path) == TKind::Stream;
    handle_->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (pipe ? 0 : O_NONBLOCK));
    if (handle_->fd < 0)
        fail(errno);
    const int flags = fcntl(handle_->fd, F_GETFL);
    if (flags >= 0)
        fcntl(handle_->fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat status {};
    if (fstat(handle_->fd, &status) != 0)
        fail(errno);
    if (S_ISREG(status.st_mode))
        size_ = static_cast<uint64_t>(status.st_size);
}

TReadOnlyFile::~TReadOnlyFile() = default;

TReadOnlyFile::TKind TReadOnlyFile::KindOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return TKind::Other;
    if (S_ISREG(status.st_mode))
        return TKind::RegularFile;
    return S_ISFIFO(status.st_mode) ? TKind::Stream : TKind::Other;
}

bool TReadOnlyFile::ReadAt(uint64_t offset, uint8_t* buffer, size_t length) {
    return PreadFully(handle_->fd, offset, buffer, length);
}

size_t TReadOnlyFile::ReadNext(uint8_t* buffer, size_t length) {
    return ReadDescriptor(handle_->fd, buffer, length, "\"" + path_ + "\"");
}

size_t ReadStandardInput(uint8_t* buffer, size_t length) {
    return ReadDescriptor(STDIN_FILENO, buffer, length, "standard input");
}
