#pragma once
// A progress line on standard error for the temperature loop. Standard output carries the run's
// console records and must stay exactly as it is, so the line goes to standard error, and only
// when that is a terminal: redirected to a file or a pipe, nothing is written at all. A run that
// finishes within a second shows nothing either. The line is rewritten in place (carriage return)
// a few times per second and erased when the loop ends.
#include <chrono>
#include <string>

namespace isorates {

class progress_meter {
public:
    // For a loop of `total` steps over the temperature grid, writing to standard error.
    explicit progress_meter(int total);
    // The same on file descriptor `fd`, shown only when `terminal` is true and the loop has run
    // longer than `delay` (for tests: a pipe and no delay).
    progress_meter(int total, int fd, bool terminal, std::chrono::steady_clock::duration delay);
    ~progress_meter();  // erases the line if it was shown
    progress_meter(const progress_meter&) = delete;
    progress_meter& operator=(const progress_meter&) = delete;

    // `done` steps of the loop are finished (the temperature kT = done keV has been written).
    void update(int done);

    // The text of the line after `done` of `total` steps.
    static std::string line(int done, int total);

private:
    void write_text(const std::string& text);

    int total_;
    int fd_;
    bool enabled_;
    bool shown_ = false;
    std::size_t shown_width_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point next_draw_;
    std::chrono::steady_clock::duration delay_;
};

}  // namespace isorates
