// Any bytes as a --file-list file. The names it gives are trimmed, none empty,
// none a comment, none holding a line end or a NUL. Text that is valid UTF-8
// gives the same names, or the same refusal, when the same text comes in
// UTF-16 little- or big-endian with its byte-order mark.
#include "commands/cli.h"
#include "commands/file_list.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace grayconv;

namespace {
struct Outcome {
    std::vector<std::string> names;
    std::string refusal; // the UsageError's text; "" when the list is taken
    bool operator==(const Outcome &o) const { return names == o.names && refusal == o.refusal; }
};

Outcome Read(const std::vector<uint8_t> &bytes) {
    try {
        return {FileListNames(bytes, "list.txt"), ""};
    } catch (const UsageError &e) {
        return {{}, e.what()};
    }
}

// The code points of strict UTF-8 (shortest forms, no surrogates, at most U+10FFFF); false for anything else.
bool DecodeUtf8(const uint8_t *p, size_t n, std::vector<uint32_t> &out) {
    for (size_t i = 0; i < n;) {
        const uint8_t b = p[i];
        const size_t length = b < 0x80 ? 1 : b >> 5 == 6 ? 2 : b >> 4 == 14 ? 3 : b >> 3 == 30 ? 4 : 0;
        if (!length || i + length > n) return false;
        uint32_t c = length == 1 ? b : b & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            if (p[i + k] >> 6 != 2) return false;
            c = c << 6 | (p[i + k] & 0x3F);
        }
        static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
        out.push_back(c);
        i += length;
    }
    return true;
}

std::vector<uint8_t> Utf16(const std::vector<uint32_t> &text, bool bigEndian) {
    std::vector<uint8_t> out;
    auto unit = [&](uint32_t u) {
        out.push_back(uint8_t(bigEndian ? u >> 8 : u));
        out.push_back(uint8_t(bigEndian ? u : u >> 8));
    };
    unit(0xFEFF);
    for (uint32_t c : text) {
        if (c < 0x10000) {
            unit(c);
        } else {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 16)) return 0;
    const Outcome got = Read(std::vector<uint8_t>(data, data + size));
    for (const std::string &name : got.names) {
        if (name.empty() || name[0] == '#' || name.find_first_of(std::string("\n\0", 2)) != std::string::npos)
            std::abort();
        for (char blank : {' ', '\t', '\r'})
            if (name.front() == blank || name.back() == blank) std::abort();
    }
    // A UTF-8 byte-order mark is the list's, not its text's.
    const size_t mark = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    std::vector<uint32_t> text;
    if (!DecodeUtf8(data + mark, size - mark, text)) return 0;
    for (bool bigEndian : {false, true})
        if (!(Read(Utf16(text, bigEndian)) == got)) std::abort();
    return 0;
}
