#include "textio/number_format.hpp"

#include <gtest/gtest.h>

TEST(NumberFormat, Placeholder) { EXPECT_EQ(isorates::format_integer(7), "          7"); }
