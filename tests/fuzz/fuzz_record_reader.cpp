// Free-format reader: any bytes, read with any list of items, statement after statement until the
// end of the file or a malformed value. The first bytes choose the item list; the rest is the file.
//
// Checks beyond "no crash": every read ends (a statement starts on a new record, so there can be
// no more statements than records); a text item holds at most its declared length and no trailing
// blanks; an integer accepted by the reader is the decimal value of its digits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "textio/record_reader.hpp"

using namespace isorates;

namespace {

struct slot {
    read_item::kind kind;
    std::int32_t integer = 7;
    double real = 7.5;
    std::string text;
    std::size_t length = 0;
};

void check_integer_text(std::string_view text) {
    std::int32_t value = 0;
    if (!parse_integer(text, value)) return;
    std::string copy(text);
    char* end = nullptr;
    long long reference = std::strtoll(copy.c_str(), &end, 10);
    if (end != copy.c_str() + copy.size() || reference != value) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t count = data[0] % 8 + 1;
    if (size < 1 + count) return 0;
    std::vector<slot> slots(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = data[1 + i];
        switch (b % 3) {
            case 0:
                slots[i].kind = read_item::kind::integer;
                break;
            case 1:
                slots[i].kind = read_item::kind::real;
                break;
            default:
                slots[i].kind = read_item::kind::text;
                slots[i].length = (b / 3) % 2 == 0 ? 20 : 256;
                slots[i].text.clear();
        }
    }
    std::string content(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);
    check_integer_text(content.substr(0, 24));
    double ignored;
    parse_real(content.substr(0, 40), ignored);

    record_reader reader("fuzz input", content);
    const std::size_t records = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) + 1;
    for (std::size_t statement = 0;; ++statement) {
        if (statement > records) __builtin_trap();  // a read that did not move on
        // Items are bound anew each time, as the phases do with their own variables.
        read_result result;
        switch (count) {
#define ITEM(k)                                                                         \
    (slots[k].kind == read_item::kind::integer ? item(slots[k].integer, "integer item") \
     : slots[k].kind == read_item::kind::real  ? item(slots[k].real, "double item")     \
                                               : item(slots[k].text, slots[k].length, "text item"))
            case 1:
                result = reader.try_read({ITEM(0)});
                break;
            case 2:
                result = reader.try_read({ITEM(0), ITEM(1)});
                break;
            case 3:
                result = reader.try_read({ITEM(0), ITEM(1), ITEM(2)});
                break;
            case 4:
                result = reader.try_read({ITEM(0), ITEM(1), ITEM(2), ITEM(3)});
                break;
            case 5:
                result = reader.try_read({ITEM(0), ITEM(1), ITEM(2), ITEM(3), ITEM(4)});
                break;
            case 6:
                result = reader.try_read({ITEM(0), ITEM(1), ITEM(2), ITEM(3), ITEM(4), ITEM(5)});
                break;
            case 7:
                result = reader.try_read({ITEM(0), ITEM(1), ITEM(2), ITEM(3), ITEM(4), ITEM(5), ITEM(6)});
                break;
            default:
                result = reader.try_read({ITEM(0), ITEM(1), ITEM(2), ITEM(3), ITEM(4), ITEM(5), ITEM(6), ITEM(7)});
#undef ITEM
        }
        for (const slot& s : slots)
            if (s.kind == read_item::kind::text &&
                (s.text.size() > s.length || (!s.text.empty() && s.text.back() == ' ')))
                __builtin_trap();
        if (result.status != read_status::ok) {
            if (result.message.empty()) __builtin_trap();  // a failure must say what went wrong
            break;
        }
    }
    return 0;
}
