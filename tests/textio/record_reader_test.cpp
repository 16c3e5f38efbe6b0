// Free-format input: each case reads a file's content with one or more read statements and shows
// every item afterwards, with each statement's status, so that values filled, values kept and the
// record where the next statement starts are all visible.
#include "textio/record_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "textio/fixed_text.hpp"
#include "textio/run_outcome.hpp"

namespace {

using isorates::item;
using isorates::read_item;
using isorates::read_result;
using isorates::read_status;
using isorates::record_reader;
using isorates::run_failed;

// Layout of the statements: i integer, r double, t text of 12, T text of 4; '|' starts the next
// read statement. Items start as -99, -9.5 and "old" so that kept values show.
// Result: every item in order (integers in decimal, doubles by %.17g, texts trimmed in brackets),
// and after each statement's items its status: ok, eof or bad.
std::string read_all(const std::string& content, const std::string& layout) {
    // The reader takes a file name and its whole content as a string, so no file is touched; the
    // name is what diagnostics report.
    record_reader reader("data.txt", content);
    // Deques because emplace_back at the end keeps references to earlier elements valid. Each
    // read_item holds a pointer to its target, so a vector that reallocated would leave earlier
    // items pointing at freed storage.
    std::deque<std::int32_t> integers;
    std::deque<double> reals;
    std::deque<std::string> texts;
    // Items of the statement being built; it is emptied after each run, while the deques keep
    // every target for the whole call.
    std::vector<read_item> statement;
    std::string shown;
    // Turns an item back into text by casting its target pointer to the type its kind names, so
    // the kind and the target's real type must agree.
    auto show_item = [&](const read_item& it) {
        char buffer[64];
        switch (it.type) {
            case read_item::kind::integer:
                return std::to_string(*static_cast<std::int32_t*>(it.target));
            case read_item::kind::real:
                // %.17g prints enough digits to tell any two doubles apart, so 0.1 shows as
                // 0.10000000000000001 and rounding in the reader stays visible.
                std::snprintf(buffer, sizeof buffer, "%.17g", *static_cast<double*>(it.target));
                return std::string(buffer);
            case read_item::kind::text: {
                const std::string& text = *static_cast<std::string*>(it.target);
                // These checks run on every shown text, including texts a failed or cut-short read
                // left unchanged.
                EXPECT_LE(text.size(), it.length) << "text items are cut to their declared length";
                EXPECT_TRUE(text.empty() || text.back() != ' ') << "text items keep no trailing blanks";
                std::string bracketed(1, '[');
                bracketed += isorates::trimmed(text);
                bracketed += ']';
                return bracketed;
            }
        }
        // Reached only if the kind is none of the three cases above.
        return std::string("?");
    };
    auto run_statement = [&]() {
        read_result result;
        // Only the statement sizes used by the cases have a branch. A size of 0 or 5 falls to the
        // default, which records a failure and shows nothing for that statement.
        switch (statement.size()) {  // try_read takes an initializer list
            case 1:
                result = reader.try_read({statement[0]});
                break;
            case 2:
                result = reader.try_read({statement[0], statement[1]});
                break;
            case 3:
                result = reader.try_read({statement[0], statement[1], statement[2]});
                break;
            case 4:
                result = reader.try_read({statement[0], statement[1], statement[2], statement[3]});
                break;
            case 6:
                result = reader.try_read(
                    {statement[0], statement[1], statement[2], statement[3], statement[4], statement[5]});
                break;
            default:
                ADD_FAILURE() << "layout with " << statement.size() << " items";
                return;
        }
        // Items are shown after the read, so filled and kept values appear side by side, each
        // followed by a blank before the status word.
        for (const auto& it : statement) shown += show_item(it) + " ";
        // Only three words can appear; any status other than ok or end_of_file is shown as bad.
        shown += result.status == read_status::ok ? "ok" : result.status == read_status::end_of_file ? "eof" : "bad";
        // Every non-ok result must explain itself; an ok result may carry any message.
        if (result.status != read_status::ok) {
            EXPECT_FALSE(result.message.empty());
        }
        // Only the list is cleared; the values stay in the deques and are not reused by later
        // statements.
        statement.clear();
    };
    // Characters other than i, r, t, T and '|' are ignored.
    for (char c : layout) {
        switch (c) {
            case 'i':
                // emplace_back returns a reference to the new element, and item binds to that
                // element, not to a copy.
                statement.push_back(item(integers.emplace_back(-99), "n"));
                break;
            case 'r':
                statement.push_back(item(reals.emplace_back(-9.5), "x"));
                break;
            case 't':
                // The 12 is the declared length that text reads are cut to; T below uses 4, e.g.
                // "abcdefgh" is shown as [abcd].
                statement.push_back(item(texts.emplace_back("old"), 12, "s"));
                break;
            case 'T':
                statement.push_back(item(texts.emplace_back("old"), 4, "s"));
                break;
            // Example: layout "i|i" on "1 2 3\n4 5\n" gives "1 ok", a blank, then "4 ok". The
            // second statement starts on the next record, not at the 2.
            case '|':
                run_statement();
                shown += " ";
                break;
        }
    }
    // Runs the last statement, which has no '|' after it. A layout ending in '|' would run an
    // empty statement here and fail.
    run_statement();
    return shown;
}

// One case: a description shown on failure, the file content, the layout in the notation above,
// and the exact expected output.
struct read_case {
    const char* what;
    const char* content;
    const char* layout;
    const char* expected;
};

// Every case is checked, not just the first failing one; each failure names the case and its
// content.
void check(const read_case* begin, const read_case* end) {
    for (const read_case* c = begin; c != end; ++c)
        EXPECT_EQ(read_all(c->content, c->layout), c->expected) << c->what << "\ncontent: " << c->content;
}

// Blanks, tabs, commas and record ends as value separators. A comma next to a record end counts
// once, while a second comma gives a null value.
TEST(RecordReader, Separators) {
    const read_case cases[] = {
        {"blanks", "26 13\n", "ii", "26 13 ok"},
        {"blanks and tabs", "  26 \t\t 13\n", "ii", "26 13 ok"},
        {"one comma", "26,13\n", "ii", "26 13 ok"},
        {"comma with blanks around it", "26 , 13\n", "ii", "26 13 ok"},
        {"record end continues the read", "26\n13\n", "ii", "26 13 ok"},
        {"blank records are skipped", "\n   \n\t\n26\n\n13\n", "ii", "26 13 ok"},
        {"comma at the end of a record", "5,\n7\n", "ii", "5 7 ok"},
        {"record end then a comma is one separator", "1\n,3\n", "ii", "1 3 ok"},
        {"record end, blanks, comma, blanks", "1\n  ,  3 4\n", "iii", "1 3 4 ok"},
        {"a lone comma on the next record", "1 2\n,\n3\n", "iii", "1 2 3 ok"},
        {"comma, record end, comma is a null value", "1,\n,3\n", "iii", "1 -99 3 ok"},
        {"separator comma on one record, null comma on the next", "5\n,\n,\n7 8\n", "iii", "5 -99 7 ok"},
        {"the rest of the record is skipped after the last item", "1 2 3\n4 5\n", "i|i", "1 ok 4 ok"},
        {"a trailing separator does not reach into the next record", "1 , \n2\n", "i|i", "1 ok 2 ok"},
        {"tabs end an unquoted text", "a\tb\n", "tt", "[a] [b] ok"},
    };
    check(std::begin(cases), std::end(cases));
}

// A slash ends the statement and leaves the remaining items unchanged; an empty field between
// commas is a null value that also keeps the old value.
TEST(RecordReader, SlashAndNullValues) {
    const read_case cases[] = {
        {"slash keeps the unfilled items; next read on the next record", "26 /\n13\n", "ii|i", "26 -99 ok 13 ok"},
        {"slash right after a value", "5/6\n", "ii", "5 -99 ok"},
        {"slash first", "/ 5\n", "i", "-99 ok"},
        {"slash after a record end", "5\n/\n7\n", "ii|i", "5 -99 ok 7 ok"},
        {"two commas: a null value", "1,,3\n", "iii", "1 -99 3 ok"},
        {"two commas with a blank between", "1, ,3\n", "iii", "1 -99 3 ok"},
        {"leading comma: null first item", ",5 6\n", "iii", "-99 5 6 ok"},
        {"two leading commas", ",,3\n", "iii", "-99 -99 3 ok"},
        {"null text keeps its old value", "a,,c\n", "ttt", "[a] [old] [c] ok"},
    };
    check(std::begin(cases), std::end(cases));
}

// r*value repeats a value r times and r* alone gives r null values. The repeat is cut to the items
// left, e.g. 5*4 for two items fills both with 4.
TEST(RecordReader, RepeatCounts) {
    const read_case cases[] = {
        {"r*value", "3*7\n", "iii", "7 7 7 ok"},
        {"r* alone: r null values", "2* 5\n", "iii", "-99 -99 5 ok"},
        {"r* then a comma", "2*,5\n", "iii", "-99 -99 5 ok"},
        {"r* at a record end", "2*\n5\n", "iii", "-99 -99 5 ok"},
        {"negative repeated value", "2*-3\n", "ii", "-3 -3 ok"},
        {"repeat spanning a double and an integer: each read as its kind", "2*0\n", "ri", "0 0 ok"},
        {"repeat of 30 as double and integer", "2*30 1\n", "rii", "30 30 1 ok"},
        {"a repeated double is no integer", "2*1.5\n", "ri", "1.5 -99 bad"},
        {"repeat larger than the items left; next read on the next record", "5*4\n9\n", "ii|i", "4 4 ok 9 ok"},
        {"a huge repeat count fills what is there and stops", "2000000000*0\n8\n", "ii|i", "0 0 ok 8 ok"},
        {"a huge null repeat", "2000000000*\n8\n", "ii|i", "-99 -99 ok 8 ok"},
        {"repeat then slash", "2*5/\n", "iii", "5 5 -99 ok"},
        {"repeated text", "2*ab\n", "tt", "[ab] [ab] ok"},
        {"repeated quoted text", "2*'a b'\n", "tt", "[a b] [a b] ok"},
        {"zero repeat count", "0*5\n", "i", "-99 bad"},
        {"repeat count beyond 32 bits", "3000000000*1\n", "i", "-99 bad"},
    };
    check(std::begin(cases), std::end(cases));
}

// Quoted texts may hold blanks, commas, slashes and record ends, and a doubled quote stands for
// one quote. Unquoted texts end at a blank, tab, comma or slash.
TEST(RecordReader, Texts) {
    const read_case cases[] = {
        {"unquoted: slash ends value and statement", "out/run1 7\n", "ti", "[out] -99 ok"},
        {"quoted: read whole", "'out/run1/' 7\n", "ti", "[out/run1/] 7 ok"},
        {"quotation marks with blanks, comma and slash", "\"a b, c/d\"\n", "t", "[a b, c/d] ok"},
        {"doubled apostrophe", "'it''s'\n", "t", "[it's] ok"},
        {"doubled quotation mark", "\"say \"\"hi\"\"\"\n", "t", "[say \"hi\"] ok"},
        {"the other mark inside", "'a\"b' \"c'd\"\n", "tt", "[a\"b] [c'd] ok"},
        {"empty quoted text", "'' x\n", "tt", "[] [x] ok"},
        {"quoted text across a record end", "'ab\ncd' e\n", "tt", "[abcd] [e] ok"},
        {"unquoted text ends at a comma", "abc,def\n", "tt", "[abc] [def] ok"},
        {"only the first word of a record", "abc def ghi\nxyz\n", "t|t", "[abc] ok [xyz] ok"},
        {"leading blanks are not part of the text", "   abc\n", "t", "[abc] ok"},
        {"longer than the declared length: cut", "abcdefgh 'ijklmn'\n", "TT", "[abcd] [ijkl] ok"},
        {"a quote inside an unquoted text is kept", "it's\n", "t", "[it's] ok"},
        {"unterminated quote reaches the end of the file", "'abc\n", "t", "[old] eof"},
    };
    check(std::begin(cases), std::end(cases));
}

// Integers must be plain 32-bit decimals. Doubles accept E or D exponents and special values. A
// bad value stops the read but keeps the items already filled.
TEST(RecordReader, Numbers) {
    const read_case cases[] = {
        {"integer forms", "+7 -7 007 -0\n", "iiii", "7 -7 7 0 ok"},
        {"32-bit limits", "-2147483648 2147483647\n", "ii", "-2147483648 2147483647 ok"},
        {"exponent letters", "1.5E3 1.5e3 1.5D3 1.5d3\n", "rrrr", "1500 1500 1500 1500 ok"},
        {"double forms", "-2.5e-3 +4 .5 5. 1e+2 30\n", "rrrrrr", "-0.0025000000000000001 4 0.5 5 100 30 ok"},
        {"exponent with leading zeros", "1e0000001 25D-0000002\n", "rr", "10 0.25 ok"},
        {"special values as this system writes them", "Infinity -Infinity NaN inf\n", "rrrr", "inf -inf nan inf ok"},
        {"correctly rounded", "0.1 2.5E-20\n", "rr", "0.10000000000000001 2.4999999999999999e-20 ok"},
        {"integer overflow", "2147483648\n", "i", "-99 bad"},
        {"integer underflow", "-2147483649\n", "i", "-99 bad"},
        {"many digits", "99999999999999999999\n", "i", "-99 bad"},
        {"decimal point in an integer", "1.5\n", "i", "-99 bad"},
        {"exponent in an integer", "1e3\n", "i", "-99 bad"},
        {"letters after digits", "12a\n", "i", "-99 bad"},
        {"sign alone", "-\n", "i", "-99 bad"},
        {"quoted integer", "'5'\n", "i", "-99 bad"},
        {"word for a double", "abc\n", "r", "-9.5 bad"},
        {"two points", "1.2.3\n", "r", "-9.5 bad"},
        {"exponent without digits", "1e\n", "r", "-9.5 bad"},
        {"exponent sign without digits", "1e+\n", "r", "-9.5 bad"},
        {"exponent without mantissa", "e5\n", "r", "-9.5 bad"},
        {"point alone", ".\n", "r", "-9.5 bad"},
        {"trailing letters", "1.5x\n", "r", "-9.5 bad"},
        {"double sign", "--1\n", "r", "-9.5 bad"},
        {"bad value after good ones: those read stay filled", "1 x 3\n", "iii", "1 -99 -99 bad"},
    };
    check(std::begin(cases), std::end(cases));
}

// CR LF and a missing final line feed are normal record ends. Running out of data before every
// item is filled reports end of file.
TEST(RecordReader, RecordEndsAndEndOfFile) {
    const read_case cases[] = {
        {"CR LF", "26\r\n13\r\n", "ii", "26 13 ok"},
        {"CR LF after a text", "abc\r\ndef\r\n", "t|t", "[abc] ok [def] ok"},
        {"last line without a line feed", "26 13", "ii", "26 13 ok"},
        {"last text without a line feed", "x\ny", "t|t", "[x] ok [y] ok"},
        {"end of file after some items", "26\n", "ii", "26 -99 eof"},
        {"empty file", "", "i", "-99 eof"},
        {"only blank records", "\n  \n", "t", "[old] eof"},
        {"end of file on a later statement", "1\n", "i|i", "1 ok -99 eof"},
        {"null values up to the end of file", ",,\n", "iii", "-99 -99 -99 eof"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(RecordReader, DiagnosticsNameFileLineAndItem) {
    {
        // read, unlike try_read, reports a failure by throwing run_failed instead of returning a
        // status.
        record_reader reader("levels/a.sch", "1\n2\n x\n");
        std::int32_t value = 0;
        reader.read({item(value, "first")});
        reader.read({item(value, "second")});
        try {
            reader.read({item(value, "isomer time cut")});
            FAIL() << "a malformed value must end the run";
        } catch (const run_failed& e) {
            std::string message = e.what();
            EXPECT_NE(message.find("levels/a.sch"), std::string::npos) << message;
            EXPECT_NE(message.find("line 3"), std::string::npos) << message;
            EXPECT_NE(message.find("isomer time cut"), std::string::npos) << message;
        }
        // The failed read left the value from the second read unchanged.
        EXPECT_EQ(value, 2);
    }
    {
        record_reader reader("init.ini", "'out'\nb.sch\n");
        std::string path = isorates::fixed_text("", 256), name = path;
        double cut = 1;
        reader.read({item(path, 256, "relative path")});
        reader.read({item(name, 256, "level scheme file name")});
        // At end of file try_read returns a status and a message naming the file and the item,
        // rather than throwing.
        read_result result = reader.try_read({item(cut, "isomer time cut")});
        EXPECT_EQ(result.status, read_status::end_of_file);
        EXPECT_NE(result.message.find("init.ini"), std::string::npos) << result.message;
        EXPECT_NE(result.message.find("isomer time cut"), std::string::npos) << result.message;
        // The same end of file through read on an empty content throws instead.
        EXPECT_THROW(record_reader("init.ini", "").read({item(cut, "isomer time cut")}), run_failed);
    }
}

TEST(RecordReader, OpenOldNeedsTheFile) {
    try {
        // open_old reads a named file from disk; a missing one throws run_failed whose text names
        // the path.
        record_reader::open_old("/nonexistent-dir/element_symbols.txt");
        FAIL() << "opening a missing file must end the run";
    } catch (const run_failed& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/element_symbols.txt"), std::string::npos) << e.what();
    }
}

}  // namespace
