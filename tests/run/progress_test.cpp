// The progress line of the temperature loop: on a terminal after the first second, never on a
// file or pipe, always erased at the end, never on standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "run/progress.hpp"

namespace isorates {
namespace {

// Everything written to the write end of a pipe while `body` runs.
template <typename Body>
std::string captured(Body body) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    body(fds[1]);
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    return text;
}

TEST(progress_meter, shows_the_temperature_on_a_terminal_and_erases_it_at_the_end) {
    const std::string text = captured([](int fd) {
        progress_meter meter(1000, fd, true, std::chrono::seconds(0));
        for (int step = 1; step <= 1000; ++step) meter.update(step);
    });
    // The first step draws at once (no delay), the last one always; every draw starts with \r.
    EXPECT_EQ(text.find("\risorates: temperature loop, kT = 1 / 1000 keV (0 %)"), 0u) << text;
    EXPECT_NE(text.find("\risorates: temperature loop, kT = 1000 / 1000 keV (100 %)"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << "the line is rewritten in place, never ended";
    // Erased: blanks over the longest line, then back to its start.
    const std::string longest = progress_meter::line(1000, 1000);
    std::string erase = "\r";  // appended, not `"\r" + std::string(n, ' ')` (GCC 12 -Wrestrict)
    erase.append(longest.size(), ' ').push_back('\r');
    ASSERT_GE(text.size(), erase.size());
    EXPECT_EQ(text.substr(text.size() - erase.size()), erase);
}

TEST(progress_meter, stays_silent_when_not_a_terminal_or_when_the_loop_is_quick) {
    EXPECT_EQ(captured([](int fd) {
                  progress_meter meter(1000, fd, false, std::chrono::seconds(0));
                  for (int step = 1; step <= 1000; ++step) meter.update(step);
              }),
              "");
    EXPECT_EQ(captured([](int fd) {
                  progress_meter meter(1000, fd, true, std::chrono::seconds(1));
                  for (int step = 1; step <= 1000; ++step) meter.update(step);
              }),
              "");
}

TEST(progress_meter, appears_once_the_delay_has_passed) {
    const std::string text = captured([](int fd) {
        progress_meter meter(1000, fd, true, std::chrono::milliseconds(30));
        meter.update(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        meter.update(2);
        meter.update(3);  // within the redraw interval: not drawn
    });
    EXPECT_EQ(text.find("\risorates: temperature loop, kT = 2 / 1000 keV (0 %)"), 0u) << text;
    EXPECT_EQ(text.find("kT = 1 /"), std::string::npos) << text;
    EXPECT_EQ(text.find("kT = 3 /"), std::string::npos) << text;
}

TEST(progress_meter, a_closed_descriptor_ends_the_display_quietly) {
    progress_meter meter(10, -1, true, std::chrono::seconds(0));
    for (int step = 1; step <= 10; ++step) meter.update(step);
    SUCCEED();
}

}  // namespace
}  // namespace isorates
