/*
 * Writes the chosen messages as entries of one newly created mailbox file. The entries are
 * gathered in memory, and a batch is written once it reaches kWriteBytes. Written counts only the
 * messages whose batch reached the file.
 */
#include "ui/MailboxExport.h"

#include "engine/MboxWriter.h"
#include "volume/NewFileStream.h"

namespace {

// Entries are gathered and written a few megabytes at a time.
constexpr size_t kWriteBytes = 4 << 20;

} // namespace

TMailboxOutcome ExportMailbox(const std::string& path, const std::vector<size_t>& messages,
                              const TMessageSource& source, const TExportProgress& progress) {
    TMailboxOutcome outcome;
    TNewFileStream file;
    if (!file.CreateNamed(path, outcome.Error))
        return outcome;
    outcome.Created = true;
    std::string pending;
    uint64_t pendingMessages = 0;
    auto writePending = [&] {
        if (!file.Write(pending, outcome.Error))
            return false;
        outcome.Written += pendingMessages;
        pending.clear();
        pendingMessages = 0;
        return true;
    };
    TEmail email;
    uint64_t done = 0;
    for (const size_t index : messages) {
        if (!source(index, email, outcome.Error)) {
            // A message that cannot be had discards the file, so the result reports nothing
            // created and nothing written.
            file.Discard();
            return {false, false, 0, outcome.Error};
        }
        TMboxWriter::AppendEntry(email, pending);
        ++pendingMessages;
        if (pending.size() >= kWriteBytes && !writePending()) {
            file.Discard();
            return {false, false, 0, outcome.Error};
        }
        if (progress && !progress(++done) && done < messages.size()) {
            outcome.Cancelled = true;
            // After a cancel, the pending entries are still written and the file is closed below.
            break;
        }
    }
    if (!writePending() || !file.Close(outcome.Error))
        return {false, false, 0, outcome.Error};
    return outcome;
}
