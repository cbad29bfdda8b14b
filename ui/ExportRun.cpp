/*
 * Drives an export's progress. The wait window is made only after kShowAfterMilliseconds have
 * passed, and each call pumps queued window messages so that Cancel can be pressed.
 */
#include "ui/ExportRun.h"

TExportRun::TExportRun(HWND centreOver, IMessagePump& pump, std::string destination, uint64_t messages, bool& cancel)
    : centreOver_(centreOver), pump_(pump), destination_(std::move(destination)), messages_(messages),
      cancel_(cancel), started_(GetTickCount()) {}

bool TExportRun::Progress(uint64_t done) {
    // The DWORD subtraction keeps the elapsed time right across a wrap of the tick count.
    if (!wait_ && GetTickCount() - started_ >= kShowAfterMilliseconds) {
        TWaitDetails details;
        details.Source = destination_;
        details.CancelFlag = &cancel_;
        details.Task = TWaitTask::Export;
        wait_ = std::make_unique<TfrmWait>(messages_, centreOver_, details);
    }
    if (wait_)
        wait_->SetProgress(done);
    pump_.ProcessMessages();
    return !cancel_;
}
