// File > Export Selected as Mailbox: the ticked messages as one new mailbox file (mboxrd, the entries TMboxWriter
// makes, as ostrevan-scan --export-mbox writes them), never over a file that is there.
#pragma once

#include "engine/Email.h"
#include "ui/ExportFolder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Puts message `index` into `email` (its full text, From and Date); false, with the reason in `error`, when it
// cannot be had.
using TMessageSource = std::function<bool(size_t index, TEmail& email, std::string& error)>;

struct TMailboxOutcome {
    bool Created = false;   // false: nothing was written (the file exists, or cannot be made); Error says why
    bool Cancelled = false; // stopped by the progress answer: the entries written until then stay, whole
    uint64_t Written = 0;   // messages in the file
    std::string Error;      // the first failure; a failed write removes the file again
};

// Writes `messages` into the new file `path`, in this order.
TMailboxOutcome ExportMailbox(const std::string& path, const std::vector<size_t>& messages,
                              const TMessageSource& source, const TExportProgress& progress = {});
