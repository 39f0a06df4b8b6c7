// A progress bar that redraws only when its text changes (in 5 % steps), with
// plain carriage returns, so that a console that echoes every redraw (Wine's,
// into a log) still gets a short log.
#pragma once

#include "services/codec.h"

#include <functional>
#include <string>

namespace grayconv {

class ProgressBar {
public:
    using Writer = std::function<void(const std::string &)>;
    ProgressBar(bool enabled, Writer write);
    ~ProgressBar() { Finish(); }
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;
    void Update(double fraction);
    void Finish(); // clears the bar; the next Update draws it again
    ProgressFn Callback() {
        return [this](double f) { Update(f); };
    }

private:
    bool enabled_;
    Writer write_;
    std::string shown_;
};

} // namespace grayconv
