/*
 * Turns each found message into its output in two steps. PrepareMessage does the costly work
 * (hash, keyword filter, line text, copies for export, report and mailbox) and only reads shared
 * state. Write, called in scan order on one thread, numbers the message, drops duplicates, prints
 * the line and feeds the exporter, report and mailbox. Deliver runs both steps at once, while
 * Prepare and DeliverPrepared pass the prepared message between threads inside a std::any.
 */
#include "cli/MessageOutput.h"

#include "cli/JsonWriter.h"
#include "cli/Sha256.h"
#include "engine/MboxWriter.h"

#include <utility>

TMessageOutput::TMessageOutput(const TOptions& options, std::FILE* out, TExporter* exporter, TTerminalProgress* bar)
    : options_(options), out_(out), exporter_(exporter), bar_(bar), keyword_(options.Keyword) {}

std::string TMessageOutput::Heading() const {
    return options_.Json ? std::string() : table_.Header();
}

TPreparedMessage TMessageOutput::PrepareMessage(const TEmailView& email, const TFoundLocation& location) const {
    TPreparedMessage message;
    // The hash is the costliest step: made once when both --unique and --json want it.
    const bool hashed = options_.Unique || report_;
    const std::string digest = hashed ? Sha256Hex(email.FullText) : std::string();
    // The hex digest has 64 characters; its first 32 are the 16 bytes per text that seen_ keeps.
    if (options_.Unique)
        message.Digest = digest.substr(0, 32);
    message.Listed = !options_.HasKeyword || keyword_.FoundIn(email.Body);
    // An unlisted message still returns with its Digest, so Write can count it and record it for
    // --unique.
    if (!message.Listed)
        return message;
    // JsonLineRest does not read the index, so 0 is passed here; Write puts JsonLineStart with the
    // real index in front.
    message.LineRest = options_.Json
                           ? JsonLineRest({0, location.Offset, location.RunOffset, email, location.Path}, digest)
                           : table_.RowAfterItem(location.Offset, email);
    if (exporter_)
        message.FullText.assign(email.FullText);
    if (report_) {
        message.Offset = location.Offset;
        message.Size = email.FullText.size();
        message.Sha256 = digest;
    }
    if (mbox_)
        TMboxWriter::AppendEntry(email, message.MboxEntry);
    return message;
}

void TMessageOutput::Write(TPreparedMessage&& message) {
    // Every message takes the next index and counts in found_, even when it is later dropped or
    // not listed: with found_ at 5 it gets index 5 and found_ becomes 6.
    const uint64_t index = found_++;
    // The duplicate check runs before Listed is looked at, so an unlisted message also claims its
    // digest in seen_.
    if (options_.Unique && !seen_.insert(std::move(message.Digest)).second) {
        ++dropped_;
        return;
    }
    if (!message.Listed)
        return;
    const std::string start = options_.Json ? JsonLineStart(index) : table_.ItemCell(index);
    if (bar_)
        bar_->Interrupt();
    std::fwrite(start.data(), 1, start.size(), out_);
    std::fwrite(message.LineRest.data(), 1, message.LineRest.size(), out_);
    // Exported files are numbered by listed_, the position among listed messages, while the
    // printed index comes from found_.
    const bool exported = exporter_ && exporter_->Export(listed_, message.FullText);
    // After the first evidence write fails, neither file is written again. The mailbox is tried
    // only when there is no report or the report's Add succeeded.
    if (evidenceError_.empty()) {
        std::string error;
        if (report_ && !report_->Add({message.Offset, message.Size, message.Sha256,
                                      exported ? TExporter::FileName(listed_) : std::string()},
                                     error))
            evidenceError_ = report_->Path() + ": cannot write: " + error;
        else if (mbox_ && !mbox_->Add(message.MboxEntry, error))
            evidenceError_ = mbox_->Path() + ": cannot write: " + error;
    }
    ++listed_;
}

bool TMessageOutput::Deliver(const TEmailView& email, const TFoundLocation& location) {
    Write(PrepareMessage(email, location));
    // Always true: the output never asks the scan to stop.
    return true;
}

bool TMessageOutput::Progress(const TScanProgress& progress) {
    if (bar_)
        bar_->Move(progress.Sector);
    return true;
}

std::any TMessageOutput::Prepare(const TEmailView& email, const TFoundLocation& location) {
    return PrepareMessage(email, location);
}

bool TMessageOutput::DeliverPrepared(std::any& prepared, const TFoundLocation&) {
    // The any must hold a TPreparedMessage made by Prepare, or the reference any_cast throws
    // std::bad_any_cast; its contents are moved out.
    Write(std::move(std::any_cast<TPreparedMessage&>(prepared)));
    return true;
}
