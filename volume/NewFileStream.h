// A new file written piece by piece (a report, a mailbox of many messages): created only if nothing of that name
// exists, and removed again if it cannot be written to its end, since this program created it.
#pragma once

#include "volume/NewFile.h"

#include <memory>
#include <string>
#include <string_view>

class TNewFileStream {
public:
    TNewFileStream();
    // Discards a file not yet closed.
    ~TNewFileStream();
    TNewFileStream(const TNewFileStream&) = delete;
    TNewFileStream& operator=(const TNewFileStream&) = delete;

    // Creates `path`; on Failed, `error` holds the system's reason.
    TCreateResult Create(const std::string& path, std::string& error);
    // Create for an output the user named: false with the reason in `error` ("already exists, not overwritten",
    // or "cannot write: " and the system's reason).
    bool CreateNamed(const std::string& path, std::string& error);
    // Appends `data`; false, with the reason in `error`, when it could not all be written.
    bool Write(std::string_view data, std::string& error);
    // Closes the finished file; false, with the reason, when closing failed (the file is then removed).
    bool Close(std::string& error);
    // Closes and removes the file.
    void Discard();
    const std::string& Path() const { return path_; }

private:
    struct Handle;
    std::string path_;
    std::unique_ptr<Handle> handle_;
};
