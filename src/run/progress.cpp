#include "run/progress.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace isorates {

namespace {

// Redraws per second: enough to look alive, few enough to cost nothing.
constexpr auto redraw_interval = std::chrono::milliseconds(100);

}  // namespace

progress_meter::progress_meter(int total) : progress_meter(total, 2, ::isatty(2) == 1, std::chrono::seconds(1)) {}

progress_meter::progress_meter(int total, int fd, bool terminal, std::chrono::steady_clock::duration delay)
    : total_(total), fd_(fd), enabled_(terminal && total > 0), delay_(delay) {
    start_ = std::chrono::steady_clock::now();
    next_draw_ = start_ + delay_;
}

progress_meter::~progress_meter() {
    if (!shown_) return;
    // Blank out the line and return to its start, so that whatever follows begins on a clean line.
    // Built by appending: GCC 12 misreads `"\r" + std::string(n, ' ')` as an overlapping copy of
    // 2^63 bytes (-Wrestrict, GCC bug 105651) and warns in every build.
    std::string blank = "\r";
    blank.append(shown_width_, ' ').push_back('\r');
    write_text(blank);
}

std::string progress_meter::line(int done, int total) {
    char text[96];
    const int percent = total > 0 ? static_cast<int>((100LL * done) / total) : 100;
    std::snprintf(text, sizeof text, "isorates: temperature loop, kT = %d / %d keV (%d %%)", done, total, percent);
    return text;
}

void progress_meter::update(int done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_draw_ && done < total_) return;
    if (!shown_ && now - start_ < delay_) return;  // a short run shows nothing, not even its end
    next_draw_ = now + redraw_interval;
    const std::string text = line(done, total_);
    std::string padded = "\r" + text;
    if (text.size() < shown_width_) padded.append(shown_width_ - text.size(), ' ');
    write_text(padded);
    shown_ = true;
    if (text.size() > shown_width_) shown_width_ = text.size();
}

void progress_meter::write_text(const std::string& text) {
    // Written unbuffered and directly, so that it never mixes with the buffered standard output.
    // A failed write (a terminal that went away) only ends the progress display.
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            enabled_ = false;
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace isorates
