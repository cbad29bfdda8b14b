/*
 * Passes a scan's results to the desktop program: each message is spooled into the shared list,
 * and each progress report moves the window's bar and found count.
 */
#include "ui/DesktopScanSink.h"

TDesktopScanSink::TDesktopScanSink(TFoundMessages& found, bool& cancel, HWND centreOver, const std::string& source,
                                   uint32_t sectorSize, uint64_t sectorCount)
    : found_(found), cancel_(cancel), wait_(sectorCount, centreOver, TWaitDetails{source, sectorSize, &cancel}) {}

bool TDesktopScanSink::Deliver(const TEmailView& email, const TFoundLocation&) {
    try {
        found_.Add(email);
        return true;
    } catch (const TSpoolError& error) {
        // The list keeps only the messages whose text reached the spool file.
        found_.DropUnstored();
        spoolFailure_ = error.what();
        return false;
    }
}

bool TDesktopScanSink::Progress(const TScanProgress& progress) {
    wait_.SetProgress(progress.Sector);
    wait_.SetMessagesFound(progress.MessagesFound);
    return !cancel_;
}
