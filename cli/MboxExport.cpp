/*
 * Collects mailbox entries in memory and writes them to the new file in batches of about 4 MiB;
 * Finish writes what remains and closes, discarding the file when that last write fails.
 */
#include "cli/MboxExport.h"

namespace {
constexpr size_t kFlushBytes = 4 << 20;
} // namespace

bool TMboxExport::Create(std::string& error) {
    return file_.CreateNamed(path_, error);
}

bool TMboxExport::Add(std::string_view entry, std::string& error) {
    pending_.append(entry);
    ++messages_;
    if (pending_.size() < kFlushBytes)
        return true;
    const bool written = file_.Write(pending_, error);
    pending_.clear();
    return written;
}

bool TMboxExport::Finish(std::string& error) {
    const bool written = file_.Write(pending_, error);
    pending_.clear();
    if (!written) {
        file_.Discard();
        return false;
    }
    return file_.Close(error);
}
