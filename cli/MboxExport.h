// ostrevan-scan --export-mbox FILE: the listed messages as one mailbox (mboxrd, TMboxWriter's entries), written
// as the scan goes; never over an existing file, and removed again if it cannot be written to its end.
#pragma once

#include "volume/NewFileStream.h"

#include <cstdint>
#include <string>
#include <string_view>

class TMboxExport {
public:
    explicit TMboxExport(std::string path) : path_(std::move(path)) {}

    // Creates the file; false with the reason in `error` ("already exists, not overwritten" when it does).
    bool Create(std::string& error);
    // Appends one entry (TMboxWriter::AppendEntry's); false with the reason once writing has failed.
    bool Add(std::string_view entry, std::string& error);
    // Writes what is pending and closes the file.
    bool Finish(std::string& error);
    // Removes the unfinished file.
    void Discard() { file_.Discard(); }

    const std::string& Path() const { return path_; }
    uint64_t Messages() const { return messages_; }

private:
    std::string path_;
    TNewFileStream file_;
    std::string pending_;
    uint64_t messages_ = 0;
};
