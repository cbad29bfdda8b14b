/*
 * Keeps the POSIX descriptor in Handle, with -1 meaning no open file. Create uses O_EXCL, so an
 * existing file is reported as Exists and never truncated. Write sends data in chunks, and a file
 * not closed successfully is unlinked, by Close on error or by Discard from the destructor.
 */
#include "volume/NewFileStream.h"

#include "volume/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

struct TNewFileStream::Handle {
    int fd = -1;
};

TNewFileStream::TNewFileStream() : handle_(std::make_unique<Handle>()) {}

TNewFileStream::~TNewFileStream() {
    Discard();
}

TCreateResult TNewFileStream::Create(const std::string& path, std::string& error) {
    // Drops any file still open from an earlier Create, removing it, before opening the new one.
    Discard();
    handle_->fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (handle_->fd < 0) {
        if (errno == EEXIST)
            return TCreateResult::Exists;
        error = SystemErrorText(errno);
        return TCreateResult::Failed;
    }
    path_ = path;
    return TCreateResult::Created;
}

bool TNewFileStream::Write(std::string_view data, std::string& error) {
    if (handle_->fd < 0) {
        error = "the file is not open";
        return false;
    }
    for (size_t written = 0; written < data.size();) {
        const size_t chunk = std::min(data.size() - written, kWriteChunkBytes);
        const ssize_t n = write(handle_->fd, data.data() + written, chunk);
        // An interrupted write wrote nothing, so the same chunk is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return counts as failure so the loop cannot spin forever.
        if (n <= 0) {
            error = n < 0 ? SystemErrorText(errno) : "nothing written";
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

bool TNewFileStream::Close(std::string& error) {
    if (handle_->fd < 0)
        return true;
    const int result = close(handle_->fd);
    // Reset before the result is checked, so the destructor's Discard neither closes the
    // descriptor twice nor unlinks a file that closed successfully.
    handle_->fd = -1;
    if (result != 0) {
        error = SystemErrorText(errno);
        unlink(path_.c_str());
        return false;
    }
    return true;
}

void TNewFileStream::Discard() {
    if (handle_->fd < 0)
        return;
    close(handle_->fd);
    handle_->fd = -1;
    unlink(path_.c_str());
}
