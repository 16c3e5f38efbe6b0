// A slash ends a read statement wherever it stands, also as the very last byte of a file with no
// line feed after it: the items before it are filled, the others keep their values, and the read
// succeeds. (Earlier runs of level schemes that end this way reported "end of file" instead; the
// golden case that shows it is listed in tests/golden/deviations.)
#include <gtest/gtest.h>

#include "textio/record_reader.hpp"

namespace isorates {

TEST(RecordReader, SlashAsLastByteOfTheFileEndsTheStatement) {
    for (const char* content : {"0,567910/", "0,567910/\n", "0,567910 /", "0,567910/ comment"}) {
        record_reader reader("scheme.dat", content);
        std::int32_t type = 7, target = 7;
        double weight = 2.5;
        read_result result = reader.try_read({item(type, "type"), item(target, "target"), item(weight, "weight")});
        EXPECT_EQ(result.status, read_status::ok) << content;
        EXPECT_EQ(type, 0) << content;
        EXPECT_EQ(target, 567910) << content;
        EXPECT_EQ(weight, 2.5) << content;
        EXPECT_EQ(reader.try_read({item(type, "type")}).status, read_status::end_of_file) << content;
    }
}

}  // namespace isorates
