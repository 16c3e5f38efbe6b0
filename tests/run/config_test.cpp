// Configuration phase end to end: the built binary in a temporary working directory.
#include <gtest/gtest.h>

#include "support/run_binary.hpp"

namespace {

using isorates::test::run_binary;
using isorates::test::temp_dir;

TEST(Options, HelpAndVersionExitZero) {
    temp_dir dir;
    auto help = run_binary(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("isorates - SCHEME CUT DIR"), std::string::npos) << help.out;
    auto version = run_binary(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("isorates ", 0), 0u) << version.out;
    EXPECT_TRUE(dir.files().empty());
}

}  // namespace
