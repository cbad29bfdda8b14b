// The desktop program's receiver of a scan: each message goes to the spool, the progress window shows how far the
// walk has come, and its Cancel (or the main window's close request) cancels the scan.
#pragma once

#include "engine/ScanSink.h"
#include "ui/FoundMessages.h"
#include "ui/waitfrm.h"

#include <windows.h>

#include <cstdint>
#include <string>

class TDesktopScanSink final : public IScanSink {
public:
    // Shows the progress window over `centreOver` for a walk of `sectorCount` sectors; it closes when the sink
    // goes. `cancel` is shared with whoever else may cancel the scan.
    TDesktopScanSink(TFoundMessages& found, bool& cancel, HWND centreOver, const std::string& source,
                     uint32_t sectorSize, uint64_t sectorCount);

    // A spool that cannot take the message stops the scan; what it stored until then stays.
    bool Deliver(const TEmailView& email, const TFoundLocation& location) override;
    bool Progress(const TScanProgress& progress) override;

    // Why the spool stopped the scan; empty when it did not.
    const std::string& SpoolFailure() const { return spoolFailure_; }

private:
    TFoundMessages& found_;
    bool& cancel_;
    TfrmWait wait_;
    std::string spoolFailure_;
};
