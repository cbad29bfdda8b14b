/*
 * Draws a one-line percentage bar on a stream, redrawn in place with carriage returns. Show starts
 * it at 0, Move redraws only when the whole percent changes, and Interrupt blanks the line so
 * other output can be written; the next Move draws again. Close blanks it and stops further
 * drawing; the destructor calls Close.
 */
#include "cli/TerminalProgress.h"

#include <algorithm>

namespace {
constexpr int kBarWidth = 40;
} // namespace

TTerminalProgress::TTerminalProgress(std::FILE* out, std::string label) : out_(out), label_(std::move(label)) {}

TTerminalProgress::~TTerminalProgress() {
    Close();
}

void TTerminalProgress::Show(uint64_t maximum) {
    shown_ = true;
    maximum_ = maximum;
    lastPercent_ = -1;
    Draw(0);
}

void TTerminalProgress::Move(uint64_t position) {
    if (shown_)
        Draw(position);
}

void TTerminalProgress::Close() {
    if (!shown_)
        return;
    Clear();
    shown_ = false;
}

void TTerminalProgress::Interrupt() {
    if (shown_)
        Clear();
}

void TTerminalProgress::Clear() {
    // width_ is the longest line drawn since the last clear; that many spaces blank it.
    if (width_ > 0)
        std::fprintf(out_, "\r%*s\r", static_cast<int>(width_), "");
    std::fflush(out_);
    width_ = 0;
    lastPercent_ = -1;
}

void TTerminalProgress::Draw(uint64_t position) {
    // A maximum of 0 shows 100%. Position 250 of 1000 gives 25%, which fills 10 of 40 cells;
    // positions past the maximum show 100%.
    const int percent =
        maximum_ == 0 ? 100 : static_cast<int>(std::min<uint64_t>(position, maximum_) * 100 / maximum_);
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    const int filled = percent * kBarWidth / 100;
    std::string line = "\r" + label_ + " [" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') +
                       "] " + std::to_string(percent) + "%";
    width_ = std::max(width_, line.size());
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
}
