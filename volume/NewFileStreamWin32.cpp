/*
 * Keeps the Windows handle in Handle, with INVALID_HANDLE_VALUE meaning no open file. CreateFileA
 * with CREATE_NEW and no sharing creates only when nothing of that name exists. Write sends
 * requests of at most kWriteChunkBytes, and a file not closed successfully is deleted, by Close on
 * failure or by Discard from the destructor.
 */
#include "volume/NewFileStream.h"

#include "volume/SystemError.h"

#include <windows.h>

#include <algorithm>

struct TNewFileStream::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

TNewFileStream::TNewFileStream() : handle_(std::make_unique<Handle>()) {}

TNewFileStream::~TNewFileStream() {
    Discard();
}

TCreateResult TNewFileStream::Create(const std::string& path, std::string& error) {
    // Drops and deletes any file still open from an earlier Create first.
    Discard();
    handle_->file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_->file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // Both codes are taken as the name already being in use, so the caller sees Exists rather
        // than a system error.
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
            return TCreateResult::Exists;
        error = SystemErrorText(code);
        return TCreateResult::Failed;
    }
    path_ = path;
    return TCreateResult::Created;
}

bool TNewFileStream::Write(std::string_view data, std::string& error) {
    if (handle_->file == INVALID_HANDLE_VALUE) {
        error = "the file is not open";
        return false;
    }
    for (size_t written = 0; written < data.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min(data.size() - written, kWriteChunkBytes));
        DWORD n = 0;
        // A successful call that wrote nothing also ends the loop, so it cannot spin; otherwise
        // written advances by the count WriteFile reports, and a short write is followed by the
        // rest.
        if (!WriteFile(handle_->file, data.data() + written, chunk, &n, nullptr) || n == 0) {
            error = SystemErrorText(GetLastError());
            return false;
        }
        written += n;
    }
    return true;
}

bool TNewFileStream::Close(std::string& error) {
    if (handle_->file == INVALID_HANDLE_VALUE)
        return true;
    const BOOL closed = CloseHandle(handle_->file);
    // Reset before the result is checked, so the destructor's Discard does nothing further and a
    // successfully closed file stays on disk.
    handle_->file = INVALID_HANDLE_VALUE;
    if (!closed) {
        error = SystemErrorText(GetLastError());
        DeleteFileA(path_.c_str());
        return false;
    }
    return true;
}

void TNewFileStream::Discard() {
    if (handle_->file == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(handle_->file);
    handle_->file = INVALID_HANDLE_VALUE;
    DeleteFileA(path_.c_str());
}
