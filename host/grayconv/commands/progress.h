// A progress bar that redraws only when its text changes (in 5 % steps), at
// most four times a second, with plain carriage returns, so that a console
// that echoes every redraw (Wine's, into a log) still gets a short log.
#pragma once

#include "services/codec.h"

#include <functional>
#include <string>

namespace grayconv {

class ProgressBar {
public:
    using Writer = std::function<void(const std::string &)>;
    using Clock = std::function<double()>; // seconds, from any start
    ProgressBar(bool enabled, Writer write, Clock clock = SteadySeconds);
    static double SteadySeconds();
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
    Clock clock_;
    std::string shown_;
    double drawnAt_ = 0;
};

} // namespace grayconv
