#pragma once
// A reader that must refuse a text, with a message that says why.
#include <gtest/gtest.h>

#include <string>

#include "textio/run_outcome.hpp"

namespace isorates::test {

// Calls read(text) and expects a run_failed whose message holds `message`.
template <typename Reader>
void expect_refused(Reader&& read, const std::string& text, const std::string& message) {
    try {
        read(text);
        ADD_FAILURE() << "accepted: " << text;
    } catch (const run_failed& e) {
        EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
}

}  // namespace isorates::test
