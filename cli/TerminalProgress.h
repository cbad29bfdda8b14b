// A progress bar on a terminal, moved by the scan's progress.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class TTerminalProgress {
public:
    // Draws on `out` (standard error), labelled with the source's name.
    TTerminalProgress(std::FILE* out, std::string label);
    ~TTerminalProgress();
    TTerminalProgress(const TTerminalProgress&) = delete;
    TTerminalProgress& operator=(const TTerminalProgress&) = delete;

    // Shows the bar, from 0 to `maximum`, at 0.
    void Show(uint64_t maximum);
    // Moves the bar; it is drawn again only when its percentage changes, so a scan of millions of sectors writes
    // a few hundred short lines at most. Does nothing while the bar is not shown.
    void Move(uint64_t position);
    // Clears the bar's line and hides the bar (before the summary).
    void Close();
    // Clears the bar's line before other output is written to the terminal; the bar comes back at its next
    // move. Does nothing while no bar is shown.
    void Interrupt();

private:
    void Draw(uint64_t position);
    void Clear();

    std::FILE* out_;
    std::string label_;
    bool shown_ = false;
    uint64_t maximum_ = 0;
    int lastPercent_ = -1;
    size_t width_ = 0;
};
