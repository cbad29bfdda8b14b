/*
 * Writes recovered messages as separate files into a folder and never replaces a file that is
 * already there. ExportMessages asks the caller's source for each item's text. ExportOne then
 * tries the plain name and its numbered copies, each with create-new semantics. One shared
 * TExportOutcome counts what was written, renamed or lost, and keeps only the first of each.
 * ProbeFolder checks beforehand that the folder takes new files.
 */
#include "ui/ExportFolder.h"

#include "volume/NewFile.h"

namespace {

constexpr int kProbeNamesTried = 100;

void NoteFailure(TExportOutcome& outcome, const std::string& path, const std::string& error) {
    // The post-increment tests the old count, so only the first failure's path and error are kept;
    // later failures only add to NotWritten.
    if (outcome.NotWritten++ == 0) {
        outcome.FirstFailure = path;
        outcome.FirstError = error;
    }
}

// Writes one message under the first free name of its number.
void ExportOne(const std::string& folder, uint64_t number, const std::string& text, TExportOutcome& outcome) {
    for (unsigned copy = 1; copy <= kMostCopiesTried; ++copy) {
        const std::string name = ExportFileName(number, copy);
        const std::string path = PathInFolder(folder, name);
        std::string error;
        switch (CreateNewFile(path, text, error)) {
        case TCreateResult::Created:
            ++outcome.Written;
            // Only copy 1 carries the message's own name, so any later copy counts as renamed; the
            // first such name is kept.
            if (copy > 1 && outcome.Renamed++ == 0)
                outcome.FirstRenamed = name;
            return;
        case TCreateResult::Exists:
            // The name belongs to some other file, so the next copy number is tried:
            // RecoveredEmail7.eml, then RecoveredEmail7 (2).eml, and so on.
            continue;
        case TCreateResult::Failed:
            NoteFailure(outcome, path, error);
            return;
        }
    }
    // Every numbered copy was taken, so the failure is reported under the plain name.
    NoteFailure(outcome, PathInFolder(folder, ExportFileName(number)),
                "The name and its next " + std::to_string(kMostCopiesTried - 1) + " numbered copies are all taken.");
}

} // namespace

std::string PathInFolder(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        return folder + name;
    return folder + "\\" + name;
}

DWORD ProbeFolder(const std::string& folder) {
    // CREATE_NEW: a file of the probe's name that the user already has is never opened, let alone deleted.
    DWORD error = ERROR_FILE_EXISTS;
    // The loop goes on only while the name is taken; any other error ends it and is returned.
    for (int attempt = 0; attempt < kProbeNamesTried && error == ERROR_FILE_EXISTS; ++attempt) {
        std::string name = attempt == 0 ? "check.DAT" : "check" + std::to_string(attempt) + ".DAT";
        std::string path = PathInFolder(folder, name);
        HANDLE probe = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
            DeleteFileA(path.c_str()); // ours: made just now
            return 0;
        }
        error = GetLastError();
    }
    return error;
}

std::string ExportFileName(uint64_t number, unsigned copy) {
    std::string name = "RecoveredEmail" + std::to_string(number);
    if (copy > 1)
        name += " (" + std::to_string(copy) + ")";
    return name + ".eml";
}

TExportOutcome ExportMessages(const std::string& folder, const std::vector<TExportItem>& items,
                              const TFullTextSource& fullText, const TExportProgress& progress) {
    TExportOutcome outcome;
    std::string text;
    uint64_t done = 0;
    for (const TExportItem& item : items) {
        std::string error;
        text.clear();
        if (!fullText(item.MessageIndex, text, error))
            NoteFailure(outcome, PathInFolder(folder, ExportFileName(item.FileNumber)), error);
        else
            ExportOne(folder, item.FileNumber, text, outcome);
        // A cancel after the last item is ignored: done equals the count by then, so Cancelled
        // stays false when every item was handled.
        if (progress && !progress(++done) && done < items.size()) {
            outcome.Cancelled = true;
            break;
        }
    }
    return outcome;
}
