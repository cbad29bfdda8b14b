// The desktop program's spool: a temporary file of its own, deleted when the spool goes (by the system if the
// program ends without that).
#pragma once

#include "ui/MessageSpool.h"

#include <cstdint>
#include <string>
#include <string_view>

class TFileSpool final : public IMessageSpool {
public:
    // Makes a new, empty spool file in `folder` (the user's temporary folder when empty), at most `sizeLimit`
    // bytes long. No other program can open the file. Raises TSpoolError.
    explicit TFileSpool(const std::string& folder = {}, uint64_t sizeLimit = kNoLimit);
    ~TFileSpool() override;
    TFileSpool(const TFileSpool&) = delete;
    TFileSpool& operator=(const TFileSpool&) = delete;

    uint64_t Append(std::string_view text) override;
    void Flush() override;
    uint64_t StoredBytes() const override { return Stored; }
    void ReadInto(uint64_t offset, size_t size, char* buffer) override;
    std::string Path() const override { return Path_; }

    // The user's temporary folder.
    static std::string TemporaryFolder();
    // Deletes the spool files in `folder` (the temporary folder when empty) that a program which ended without
    // cleaning up left behind; a spool file that a running program holds open cannot be deleted and stays.
    static void RemoveLeftovers(const std::string& folder = {});

private:
    [[noreturn]] void Fail(const std::string& what, unsigned long error) const;
    void WriteOut(std::string_view bytes);

    static constexpr size_t kBufferBytes = 1 << 20; // writes of a megabyte: few system calls, little memory

    std::string Path_;
    void* File; // the system's handle
    uint64_t Limit;
    uint64_t Stored = 0; // bytes in the file
    std::string Buffer;  // appended, not yet written
};
