// A file opened for reading by offset (the pieces of a split image, the first bytes that tell an image's format)
// or in order (a pipe). Devices are not opened through it: they have their own volume source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TReadOnlyFile {
public:
    enum class TKind { RegularFile, Stream, Other };

    // Opens `path` for reading; raises TVolumeError naming the path and the system's reason when it cannot.
    explicit TReadOnlyFile(const std::string& path);
    ~TReadOnlyFile();
    TReadOnlyFile(const TReadOnlyFile&) = delete;
    TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

    // What `path` names, without opening it: a regular file, a pipe (FIFO), or anything else (a device, a
    // folder, nothing at all).
    static TKind KindOf(const std::string& path);

    const std::string& Path() const { return path_; }
    // The file's size in bytes (0 for a stream).
    uint64_t Size() const { return size_; }
    // Reads exactly `length` bytes at `offset`; false when an error or the file's end comes first.
    bool ReadAt(uint64_t offset, uint8_t* buffer, size_t length);
    // Reads the next bytes of a stream, at most `length`; 0 at its end. Raises TVolumeError on a read error.
    size_t ReadNext(uint8_t* buffer, size_t length);

private:
    struct Handle;
    std::string path_;
    uint64_t size_ = 0;
    std::unique_ptr<Handle> handle_;
};

// Reads the next bytes of the process's standard input, in binary, at most `length`; 0 at its end. Raises
// TVolumeError on a read error.
size_t ReadStandardInput(uint8_t* buffer, size_t length);
