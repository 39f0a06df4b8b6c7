// A batch's inputs: --file-list files as editors and shells write them, the
// folders their entries keep below the output folder, and --shard's parts.
#include "commands/cli.h"
#include "commands/file_list.h"
#include "commands/shard.h"
#include "usage_error_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace grayconv;
using grayconv_test::UsageErrorText;

namespace {

// Table-driven checks of the code that turns a batch's raw inputs into work. Bytes and Utf16 build
// list contents byte by byte, FileListNames turns them into UTF-8 names or a usage error, and
// KeptFolder reduces one entry to the folder it may keep. ParseShard reads K/N, and ShardMembers
// uses the result to pick indices into the name list. UsageErrorText runs a call and hands back
// the text of its usage error, so a call that wrongly succeeds fails the comparison.
std::vector<uint8_t> Bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// "a\n" as UTF-16 with its byte-order mark.
std::vector<uint8_t> Utf16(const std::u16string &text, bool bigEndian) {
    // The mark is U+FEFF in the byte order of the text after it: FE FF or FF FE. An empty text
    // still gives these two bytes.
    std::vector<uint8_t> out = bigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
    // Works on code units, not characters: a surrogate pair is written high half first with each
    // half's bytes ordered on its own, and a lone surrogate passes through unchanged, which the
    // refusal cases rely on.
    for (char16_t c : text) {
        const uint8_t high = uint8_t(c >> 8), low = uint8_t(c & 0xFF);
        out.insert(out.end(), bigEndian ? std::initializer_list<uint8_t>{high, low} : std::initializer_list<uint8_t>{low, high});
    }
    return out;
}

TEST(GrayconvFileList, ReadsUtf8AndUtf16WithTheirByteOrderMarks) {
    // The second name holds a two-byte and a four-byte UTF-8 character; in UTF-16 the latter needs
    // a surrogate pair, so both decoding paths must end in these same bytes.
    const std::vector<std::string> both = {"a/t.png", "caf\xC3\xA9 \xF0\x9F\x98\x80.png"};
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        std::vector<std::string> names;
    } cases[] = {
        {"UTF-8, LF", Bytes("a/t.png\ncaf\xC3\xA9 \xF0\x9F\x98\x80.png\n"), both},
        {"UTF-8 with a byte-order mark, CR LF, no last line end",
         Bytes("\xEF\xBB\xBF" "a/t.png\r\ncaf\xC3\xA9 \xF0\x9F\x98\x80.png"), both},
        {"UTF-16LE as PowerShell writes it", Utf16(u"a/t.png\r\ncaf\u00E9 \U0001F600.png\r\n", false), both},
        {"UTF-16BE", Utf16(u"a/t.png\ncaf\u00E9 \U0001F600.png", true), both},
        {"spaces and tabs around names, blank lines, comments",
         Bytes("  # a comment\n\n \t a/t.png  \r\n#caf.png\n   \ncaf\xC3\xA9 \xF0\x9F\x98\x80.png\t\n"), both},
        {"CR alone, as old Mac editors end lines", Bytes("a/t.png\rcaf\xC3\xA9 \xF0\x9F\x98\x80.png\r"), both},
        {"UTF-16 with CR alone", Utf16(u"a/t.png\rcaf\u00E9 \U0001F600.png", false), both},
        {"a # inside a name", Bytes("x#1.png\n"), {"x#1.png"}},
        {"empty", {}, {}},
        {"only a byte-order mark", {0xFF, 0xFE}, {}},
    };
    // An empty list, or one with nothing but its mark, is no error here: it gives no names.
    for (const Case &c : cases) EXPECT_EQ(FileListNames(c.bytes, "list.txt"), c.names) << c.what;
}

TEST(GrayconvFileList, RefusesNulByteOrderMarksAndBrokenUtf16NamingTheLine) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *message;
    } cases[] = {
        {"a NUL in UTF-8", Bytes(std::string("a.png\nb\0.png\n", 13)), "the file list L: line 2 holds a NUL character"},
        {"UTF-16 without a byte-order mark", {'a', 0, '.', 0, 'p', 0}, "line 1 holds a NUL character (a list in UTF-16 needs its byte-order mark)"},
        {"a NUL in UTF-16", Utf16(std::u16string(u"a\nb\nc\0d", 7), false), "line 3 holds a NUL character"},
        {"an odd byte count", {0xFF, 0xFE, 'a', 0, '\n', 0, 'b'}, "line 2 ends in half a UTF-16 character"},
        {"a lone high surrogate", Utf16(u"a\n\xD83Dx", false), "line 2 holds a broken UTF-16 character"},
        {"a lone high surrogate after CR alone", Utf16(u"a\rb\r\n\xD83Dx", false), "line 3 holds a broken UTF-16 character"},
        {"a lone low surrogate", Utf16(u"\xDE00", true), "line 1 holds a broken UTF-16 character"},
        {"a high surrogate at the end", Utf16(u"\xD83D", false), "line 1 holds a broken UTF-16 character"},
        {"a second list's byte-order mark, CR alone", Bytes("\xEF\xBB\xBF" "a.png\r\xEF\xBB\xBF" "b.png\r"),
         "line 2 holds a byte-order mark (U+FEFF)"},
        {"a byte-order mark inside UTF-16", Utf16(u"a\r\nb\r\n\uFEFFc", false), "line 3 holds a byte-order mark"},
    };
    for (const Case &c : cases) {
        const std::string error = UsageErrorText([&] { FileListNames(c.bytes, "L"); });
        // Only part of the message is compared. If the list were accepted, the text would be empty
        // and the search would fail.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

// Whatever a list holds, its outputs stay below the output folder.
TEST(GrayconvFileList, EntriesKeepTheirFolderOnlyInsideTheOutputFolder) {
    // The kept folder is spelled with forward slashes and ends in one, or is empty when the output
    // goes straight into the output folder.
    struct Case {
        const char *entry, *kept;
    } cases[] = {
        {"t.png", ""},
        {"a/t.png", "a/"},
        {"a\\b\\t.png", "a/b/"},
        {"./a//./b/t.png", "a/b/"},
        {"a/../b/t.png", "b/"},
        {"a/b/../../t.png", ""},
        {"a/*.png", "a/"},
        {"../x.png", ""},
        {"a/../../x.png", ""},
        {"a/..\\..\\x.png", ""},
        {"a/... /x.png", ""},
        {"a/.. /x.png", ""},
        {"/etc/x.png", ""},
        {"\\x.png", ""},
        {"\\\\server\\share\\x.png", ""},
        {"C:\\x.png", ""},
        {"c:x.png", ""},
        {"a.b/t.png", "a.b/"},
    };
    // Steps up are resolved before judging: "a/../b/t.png" keeps "b/", while "a/../../x.png"
    // climbs out and keeps nothing. Backslashes separate like slashes, and a part of dots followed
    // by a space also loses the folder.
    for (const Case &c : cases) EXPECT_EQ(KeptFolder(c.entry), c.kept) << c.entry;
}

TEST(GrayconvShard, ParsesKOfN) {
    struct Good {
        const char *text;
        uint32_t index, count;
    } good[] = {{"1/1", 1, 1}, {"3/8", 3, 8}, {"8/8", 8, 8}, {"4294967295/4294967295", 4294967295u, 4294967295u}};
    // 4294967295 is the largest value a uint32_t holds, so it must still parse.
    for (const Good &g : good) {
        const Shard s = ParseShard(g.text);
        EXPECT_EQ(s.index, g.index) << g.text;
        EXPECT_EQ(s.count, g.count) << g.text;
    }
    // 1/4294967296 must be refused, not wrapped round to a count of 0. Signs, spaces and trailing
    // text are refused as well, and the whole message is compared.
    for (const std::string bad : {"", "1", "0/4", "5/4", "1/0", "-1/4", "+1/4", "1/4/2", "a/b", "1 /4", "1/4294967296", "/4", "1/"})
        EXPECT_EQ(UsageErrorText([&] { ParseShard(bad); }),
                  "--shard wants K/N, the K-th of N parts of the batch (1 <= K <= N), not '" + bad + "'");
}

// The parts are disjoint, together the whole batch, and the same whatever order the names came in.
TEST(GrayconvShard, PartsCoverTheBatchOnceWhateverItsOrder) {
    // a.png stands here twice, at indices 1 and 4, and each must be dealt as a member of its own.
    const std::vector<std::string> names = {"b/2.png", "a.png", "b/1.png", "c.png", "a.png", "b/10.png", "d.png"};
    std::vector<std::string> reversed(names.rbegin(), names.rend());
    // Fewer parts than the seven names, exactly as many, and more, up to the largest count.
    for (uint32_t n : {1u, 2u, 3u, 7u, 9u, 4294967295u}) {
        std::vector<int> seen(names.size(), 0);
        // The cap keeps the loop short for the huge count, yet still reaches parts 8 to 10, which
        // must be empty.
        for (uint32_t k = 1; k <= std::min<uint32_t>(n, 10); ++k) {
            const std::vector<size_t> part = ShardMembers(names, Shard{k, n});
            EXPECT_TRUE(std::is_sorted(part.begin(), part.end())) << "in the given order";
            // Compared by name, because an index means another entry in the reversed list; a
            // multiset keeps the two a.png apart in the count.
            std::multiset<std::string> inPart, inReversed;
            for (size_t i : part) ++seen[i], inPart.insert(names[i]);
            for (size_t i : ShardMembers(reversed, Shard{k, n})) inReversed.insert(reversed[i]);
            EXPECT_EQ(inPart, inReversed) << k << "/" << n;
            if (n >= names.size()) {
                EXPECT_EQ(part.size(), k <= names.size() ? 1u : 0u) << k << "/" << n;
            }
        }
        // Only for these counts has the loop visited all N parts, so only here must each index
        // have been seen exactly once.
        if (n <= 10) {
            EXPECT_EQ(seen, std::vector<int>(names.size(), 1)) << "N = " << n;
        }
    }
    // Dealt by sorted name: a.png a.png b/1.png b/10.png b/2.png c.png d.png.
    EXPECT_EQ(ShardMembers(names, Shard{1, 3}), (std::vector<size_t>{1, 5, 6}));
    // Part 2 of 3 takes sorted places 2 and 5: the second a.png (index 4) and b/2.png (index 0),
    // given back in list order as 0, 4.
    EXPECT_EQ(ShardMembers(names, Shard{2, 3}), (std::vector<size_t>{0, 4}));
}

} // namespace
