/*
 * Draws a one-line bar over itself through the given writer, remembering the text on screen to
 * decide whether to redraw or what to blank.
 */
#include "commands/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace grayconv {

ProgressBar::ProgressBar(bool enabled, Writer write, Clock clock)
    : enabled_(enabled), write_(std::move(write)), clock_(std::move(clock)) {}

double ProgressBar::SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void ProgressBar::Update(double fraction) {
    if (!enabled_) return;
    constexpr int kSteps = 20;
    // Rounds down: 0.37 gives 7 of 20 steps and shows 35 %, and 100 % needs a full 1.0.
    const int filled = int(std::clamp(fraction, 0.0, 1.0) * kSteps);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", filled * 100 / kSteps);
    std::string text = "\r  [" + std::string(size_t(filled), '#') + std::string(size_t(kSteps - filled), '.') + "] " + percent;
    if (text == shown_) return;
    const double now = clock_();
    // A skipped redraw leaves shown_ alone, so a later Update can still draw it; the first draw
    // never waits.
    if (!shown_.empty() && now - drawnAt_ < 0.25) return;
    drawnAt_ = now;
    shown_ = std::move(text);
    write_(shown_);
}

void ProgressBar::Finish() {
    if (!enabled_ || shown_.empty()) return;
    // The leading carriage return takes no column, hence one blank fewer than the text's length.
    write_("\r" + std::string(shown_.size() - 1, ' ') + "\r");
    shown_.clear();
}

} // namespace grayconv
