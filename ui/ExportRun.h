// While an export writes many messages: a progress window with Cancel over the main window (shown once the export
// has run for a moment, so that a short one does not flash it), and the windows kept painted between messages.
#pragma once

#include "engine/MessagePump.h"
#include "ui/ExportFolder.h"
#include "ui/waitfrm.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

class TExportRun {
public:
    static constexpr DWORD kShowAfterMilliseconds = 250;

    // `destination`: the folder or file written to; `messages`: how many will be; `cancel` is shared with whoever
    // else may cancel (the main window's close request).
    TExportRun(HWND centreOver, IMessagePump& pump, std::string destination, uint64_t messages, bool& cancel);

    // What the export is told after each message: moves the bar, lets queued window messages through; false once
    // Cancel is pressed.
    bool Progress(uint64_t done);
    TExportProgress Callback() {
        return [this](uint64_t done) { return Progress(done); };
    }

private:
    HWND centreOver_;
    IMessagePump& pump_;
    std::string destination_;
    uint64_t messages_;
    bool& cancel_;
    DWORD started_;
    std::unique_ptr<TfrmWait> wait_;
};
