// Where the desktop program keeps the text of every message a scan found, so that its memory holds only what
// the list shows: a million messages of 10 KiB each are 10 GB of text, more than a 32-bit program can map.
// The program spools to a temporary file (TFileSpool); the list model's tests keep the texts in memory.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// Raised when the spool cannot be made, written or read; the text names the file and the cause.
class TSpoolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IMessageSpool {
public:
    static constexpr uint64_t kNoLimit = UINT64_MAX;

    virtual ~IMessageSpool() = default;

    // Adds `text` at the end and returns its offset. Raises TSpoolError when the spool cannot take it (the disk
    // is full, the limit is reached); what was stored before stays readable.
    virtual uint64_t Append(std::string_view text) = 0;
    // Writes out what Append still buffers. Raises TSpoolError.
    virtual void Flush() = 0;
    // Bytes that are stored for certain: a message whose text ends at or before this was stored.
    virtual uint64_t StoredBytes() const = 0;
    // Reads `size` bytes from `offset` into `buffer`. Raises TSpoolError when they cannot be read.
    virtual void ReadInto(uint64_t offset, size_t size, char* buffer) = 0;
    // The spool file's path; empty when the texts are not in a file.
    virtual std::string Path() const = 0;

    // `size` bytes from `offset`.
    std::string Read(uint64_t offset, size_t size) {
        std::string text(size, '\0');
        ReadInto(offset, size, text.data());
        return text;
    }
};
