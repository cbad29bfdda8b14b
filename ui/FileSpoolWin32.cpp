/*
 * Keeps the texts of found messages in a private temporary file. Append hands back each text's
 * offset and gathers small texts in a one-megabyte buffer. WriteOut puts bytes at explicit offsets
 * at the file's end, and ReadInto reads any stored range back. Stored counts the bytes on disk, so
 * Stored plus the buffer's size is where the next text starts. RemoveLeftovers deletes files of
 * the same name pattern left by earlier runs.
 */
#include "ui/FileSpool.h"

#include "ui/ExportFolder.h"
#include "volume/SystemError.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

const char kSpoolPrefix[] = "Ostrevan-spool-";
const char kSpoolSuffix[] = ".tmp";

std::string FolderOrTemporary(const std::string& folder) {
    return folder.empty() ? TFileSpool::TemporaryFolder() : folder;
}

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

} // namespace

std::string TFileSpool::TemporaryFolder() {
    char path[MAX_PATH + 1] = {};
    DWORD length = GetTempPathA(sizeof(path), path);
    // A zero length means failure, and a length not below the buffer means the path did not fit;
    // in both cases the current folder is used.
    return length > 0 && length < sizeof(path) ? std::string(path, length) : std::string(".");
}

TFileSpool::TFileSpool(const std::string& folder, uint64_t sizeLimit) : File(INVALID_HANDLE_VALUE), Limit(sizeLimit) {
    const std::string where = FolderOrTemporary(folder);
    // A name of its own: the process and a counter, tried until one is free.
    static unsigned counter = 0;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 1000 && error == ERROR_FILE_EXISTS; ++attempt) {
        Path_ = PathInFolder(where, kSpoolPrefix + std::to_string(GetCurrentProcessId()) + "-" +
                                        std::to_string(++counter) + kSpoolSuffix);
        // No sharing at all: another program can neither read the messages nor delete the file under us.
        File = CreateFileA(Path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        // Only an existing name leads to another try; any other error ends the loop and is
        // reported.
        error = File == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
    if (File == INVALID_HANDLE_VALUE)
        throw TSpoolError("No spool file for the messages' texts can be made in " + where + ": " +
                          SystemErrorText(error));
    Buffer.reserve(kBufferBytes);
}

TFileSpool::~TFileSpool() {
    if (File != INVALID_HANDLE_VALUE)
        CloseHandle(File); // deletes the file
}

void TFileSpool::Fail(const std::string& what, unsigned long error) const {
    throw TSpoolError("The spool file " + Path_ + " " + what + ": " + SystemErrorText(error));
}

uint64_t TFileSpool::Append(std::string_view text) {
    // A text's offset is where it will land in the file, counting bytes that are still buffered.
    const uint64_t offset = Stored + Buffer.size();
    if (text.size() > Limit - offset) {
        // The buffer is written first, so the texts appended before this one reach the file.
        Flush();
        throw TSpoolError("The spool file " + Path_ + " reached its size limit of " + std::to_string(Limit) +
                          " bytes.");
    }
    if (Buffer.size() + text.size() > kBufferBytes)
        Flush();
    // A text of a megabyte or more bypasses the buffer; the flush above has already emptied it, so
    // order in the file is kept.
    if (text.size() >= kBufferBytes)
        WriteOut(text);
    else
        Buffer.append(text);
    return offset;
}

void TFileSpool::Flush() {
    if (Buffer.empty())
        return;
    std::string pending;
    pending.swap(Buffer);
    Buffer.reserve(kBufferBytes);
    WriteOut(pending);
}

void TFileSpool::WriteOut(std::string_view bytes) {
    while (!bytes.empty()) {
        // Each write is capped at 1 << 26 bytes so the length fits a DWORD.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 26));
        DWORD written = 0;
        OVERLAPPED position = At(Stored);
        const BOOL ok = WriteFile(File, bytes.data(), chunk, &written, &position);
        // Stored advances by what was written even when the call fails, so a partial write still
        // counts as being on disk.
        Stored += written;
        bytes.remove_prefix(written);
        if (!ok)
            Fail("could not be written", GetLastError());
        // A call that succeeds but writes nothing would loop forever, so it is treated as a full
        // disk.
        if (written == 0)
            Fail("could not be written", ERROR_DISK_FULL);
    }
}

void TFileSpool::ReadInto(uint64_t offset, size_t size, char* buffer) {
    // A range that reaches past Stored includes buffered bytes, so those are written out before
    // reading.
    if (offset + size > Stored)
        Flush();
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 26));
        DWORD read = 0;
        OVERLAPPED position = At(offset);
        if (!ReadFile(File, buffer, chunk, &read, &position))
            Fail("could not be read", GetLastError());
        if (read == 0)
            Fail("could not be read", ERROR_HANDLE_EOF);
        offset += read;
        buffer += read;
        size -= read;
    }
}

void TFileSpool::RemoveLeftovers(const std::string& folder) {
    const std::string where = FolderOrTemporary(folder);
    WIN32_FIND_DATAA found = {};
    HANDLE search = FindFirstFileA(PathInFolder(where, std::string(kSpoolPrefix) + "*" + kSpoolSuffix).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::string> names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    for (const std::string& name : names)
        DeleteFileA(PathInFolder(where, name).c_str()); // refused while a running program has it open
}
