// The portable parts of grayconv's command line: option parsing, option text
// checking, patterns, the progress bar and the resize filter.
#include "commands/chain_options.h"
#include "commands/cli.h"
#include "commands/progress.h"
#include "pictures/mips.h"
#include "commands/option_check.h"
#include "usage_error_text.h"

#include <gtest/gtest.h>

using namespace grayconv;
using grayconv_test::UsageErrorText;

namespace {

// Checks the command line's pieces in-process. ParseArguments sorts words against an option table
// into values and positionals, and Integer or FilterOptionsFrom then reads typed values from the
// result; mistakes surface as UsageError at either step. Option text, patterns, the progress bar,
// resizing and mip chains are fed fixed inputs and checked directly. This small table covers the
// special parsing cases: -h turns into help when it stands alone, --dither has an optional value,
// and --shard may be given only once.
const std::vector<OptionDef> kTable = {{Opt::Height, 'h', "N", "", Opt::Help}, {Opt::Help, '?', nullptr, ""},
                                       {Opt::Nologo, 0, nullptr, ""},         {Opt::Out, 'o', "PATH", ""},
                                       {Opt::Dither, 0, "[fs|ordered]", ""},  {Opt::Shard, 0, "K/N", "", std::nullopt, true}};

TEST(GrayconvCli, TexconvHabitsParse) {
    struct Case {
        std::vector<std::string> args;
        // An option without a value is stored with an empty string, so its presence shows in the
        // key, not in the value.
        std::map<Opt, std::string> values;
        std::vector<std::string> positional;
    } cases[] = {
        {{"a.png", "-h", "256"}, {{Opt::Height, "256"}}, {"a.png"}},
        {{"-h"}, {{Opt::Help, ""}}, {}},
        {{"-?"}, {{Opt::Help, ""}}, {}},
        {{"a.png", "--dither", "ordered"}, {{Opt::Dither, "ordered"}}, {"a.png"}},
        {{"--dither", "a.png", "b"}, {{Opt::Dither, ""}}, {"a.png", "b"}},
        {{"--dither", "dir/floyd"}, {{Opt::Dither, ""}}, {"dir/floyd"}},
        {{"-nologo", "-out", "x"}, {{Opt::Nologo, ""}, {Opt::Out, "x"}}, {}},
        {{"--", "-h", "-x.png"}, {}, {"-h", "-x.png"}},
        {{"--out=d/", "-"}, {{Opt::Out, "d/"}}, {"-"}},
    };
    // After --dither, "ordered" is taken as the value, but "a.png" and "dir/floyd" stay input
    // files. Everything after "--" is positional even with a leading dash, and so is a lone "-".
    for (const Case &c : cases) {
        const Arguments a = ParseArguments(c.args, kTable);
        EXPECT_EQ(a.values, c.values) << c.args[0];
        EXPECT_EQ(a.positional, c.positional) << c.args[0];
    }
    EXPECT_THROW(ParseArguments({"-x"}, kTable), UsageError);
    // Unlike a lone -h, -o has no other option to fall back to, so a missing value is an error.
    EXPECT_THROW(ParseArguments({"-o"}, kTable), UsageError);
}

// What a typo gives: a usage error naming the value, never help or an input file.
TEST(GrayconvCli, TyposAreUsageErrorsNamingTheValue) {
    // -h takes whatever word follows it, so "-h x.png" complains about the value 'x.png'. With
    // another argument before it, a bare -h at the end is a missing value, not a request for help.
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"x.png", "-h", "25b"}, "--height wants a whole number from 1 to 65536, not '25b'"},
        {{"x.png", "-h", "abc"}, "not 'abc'"},
        {{"-h", "x.png"}, "not 'x.png'"},
        {{"x.png", "-h"}, "-h needs a value (N)"},
        {{"a.png", "--dither", "floyd"}, "--dither takes fs or ordered, not 'floyd'"},
        {{"--dither", "Floyd-Steinberg", "a.png"}, "not 'Floyd-Steinberg'"},
        {{"a.png", "--dither=fine"}, "--dither takes fs or ordered, not 'fine'"},
        {{"a.png", "--shard", "1/2", "--shard=2/2"}, "--shard is given twice ('1/2' and '2/2'); give it once"},
    };
    for (const Case &c : cases) {
        // Parsing and reading both run inside the lambda because the errors come from both: a bad
        // number is only found by Integer, whose limits 1 and 65536 appear in the message.
        const std::string error = UsageErrorText([&] { ParseArguments(c.args, kTable).Integer(Opt::Height, 0, 1, 65536); });
        EXPECT_NE(error.find(c.message), std::string::npos) << c.args[0] << " " << c.args[1] << ": " << error;
    }
}

// Filter names in any case; other tools' names are refused naming the nearest of ours.
TEST(GrayconvCli, FilterNamesInAnyCaseAndTexconvsNamesTheNearest) {
    // kTable has none of these options, and asking for an option outside the table throws
    // std::logic_error.
    const std::vector<OptionDef> table = {kFilterOption, kWrapOption, kMirrorOption, kSrgbOption, kSepAlphaOption};
    struct Case {
        const char *name;
        // Empty marks a name that must be refused; only then is the message looked at.
        std::optional<Filter> filter;
        const char *message;
    } cases[] = {
        {"BOX", Filter::Box, ""},
        {"Lanczos", Filter::Lanczos, ""},
        {"kaiser", Filter::Kaiser, ""},
        {"POINT", std::nullopt, "-if wants box, triangle, lanczos or kaiser, not 'POINT'; the nearest is -if box"},
        {"FANT", std::nullopt, "not 'FANT'; the nearest is -if box"},
        {"LINEAR", std::nullopt, "the nearest is -if triangle"},
        {"CUBIC", std::nullopt, "the nearest is -if lanczos"},
        {"CUBIC_DITHER", std::nullopt, "the nearest is -if lanczos (the sharpest filter here), and --dither dithers"},
        {"TRIANGLE_DITHER_DIFFUSION", std::nullopt, "the nearest is -if triangle, and --dither dithers"},
        {"bicubic", std::nullopt, "-if wants box, triangle, lanczos or kaiser, not 'bicubic'"},
    };
    for (const Case &c : cases) {
        // Parsed outside the lambda: the parser accepts any filter name, and the refusal must come
        // from FilterOptionsFrom.
        const Arguments args = ParseArguments({"-if", c.name}, table);
        const std::string error = UsageErrorText([&] { FilterOptionsFrom(args); });
        if (c.filter) {
            // Empty text means that no usage error was thrown, so the second call can read the
            // filter.
            EXPECT_EQ(error, "") << c.name;
            EXPECT_EQ(FilterOptionsFrom(args).filter, *c.filter) << c.name;
        } else {
            EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
            // The search above would not notice extra text, so this makes sure that a name without
            // a known counterpart gets no suggestion.
            if (std::string(c.name) == "bicubic") {
                EXPECT_EQ(error.find("nearest"), std::string::npos) << error;
            }
        }
    }
}

// An option that is not in the command's table is a fault in grayconv, not an option left out.
TEST(GrayconvCli, OptionsAreCheckedAgainstTheCommandsTable) {
    const Arguments a = ParseArguments({"-o", "x", "--nologo"}, kTable);
    EXPECT_EQ(a.Value(Opt::Out), "x");
    EXPECT_TRUE(a.Has(Opt::Nologo));
    EXPECT_FALSE(a.Has(Opt::Dither));
    // Has throws here instead of answering false, so a wrong table can't pass for an option the
    // user left out.
    EXPECT_THROW(a.Has(Opt::Quiet), std::logic_error);
    EXPECT_THROW(a.Value(Opt::OutDir), std::logic_error);
    EXPECT_THROW(a.Integer(Opt::Width, 0, 0, 1), std::logic_error);
    // Offers is the question to ask about an option that may not be in the table: it answers false
    // where Has throws.
    EXPECT_TRUE(a.Offers(Opt::Height));
    EXPECT_FALSE(a.Offers(Opt::Quiet));
}

TEST(GrayconvCli, OptionTextIsCheckedAndSpelledAsThePluginReadsIt) {
    const uint32_t g4 = FourCCFromText("G4"), ag8 = FourCCFromText("AG8"), g16 = FourCCFromText("G16");
    // G16 is in the first list only, so it is a known format that +FourCC must still refuse.
    const FormatList formats{{g4, ag8, g16}, {g4, ag8}};
    struct Good {
        const char *text, *checked;
    } good[] = {
        {"", ""},
        {" ' = ", ""},
        {"+fourcc=g4", "+FourCC G4"},
        {"+FOURCC 'ag8' +X 0.5 +y=1 +Z 0", "+FourCC AG8 +red 0.5 +green 1 +blue 0"},
        {"+red 1e-1 +red .25", "+red 1e-1 +red .25"},
    };
    // The result is respelled, not just approved: "+FOURCC 'ag8' +X 0.5" becomes "+FourCC AG8 +red
    // 0.5". Quotes, = and spaces only separate; numbers keep their spelling (1e-1, .25), and a
    // repeated keyword is kept both times.
    for (const Good &g : good) EXPECT_EQ(CheckOptionText(g.text, formats), g.checked) << g.text;
    struct Bad {
        const char *text, *quoted;
    } bad[] = {
        {"garbage", "'garbage'"},       {"+bogus 1", "'+bogus'"},     {"+red", "'+red' needs a value"},
        {"+red +green 0.5", "'+red'"},  {"+red abc", "'abc'"},        {"+red 0.25abc", "'0.25abc'"},
        {"+red 2", "'+red 2'"},         {"+y -1", "'+y -1'"},         {"+red nan", "'nan'"},
        {"+red inf", "'inf'"},          {"+red 0x1", "'0x1'"},        {"+FourCC XX", "'XX'"},
        {"+FourCC G16", "'G16'"},       {"+FourCC G4extra", "'G4extra'"}, {"+red\t0.5", "'+red\t0.5'"},
        {"+red 0.5\t", "'0.5\t'"},
    };
    // A tab does not separate words, so "+red\t0.5" is quoted back as one unknown word. Numbers
    // must be plain decimals from 0 to 1, which rules out nan, inf, 0x1 and trailing letters.
    for (const Bad &b : bad) {
        try {
            CheckOptionText(b.text, formats);
            ADD_FAILURE() << b.text << " was accepted";
        } catch (const UsageError &e) {
            EXPECT_NE(std::string(e.what()).find(b.quoted), std::string::npos) << b.text << ": " << e.what();
        }
    }
}

// The help's example and keyword list are spelled from the plug-in's table.
TEST(GrayconvCli, HelpSpellsOptionTextAsThePluginReadsIt) {
    const std::string example = SpellOptionKeywords("{example}");
    // Getting the same text back shows that the example is valid and already in the checked
    // spelling, even when G4 is the only format.
    EXPECT_EQ(CheckOptionText(example, FormatList{{FourCCFromText("G4")}, {FourCCFromText("G4")}}), example);
    EXPECT_EQ(SpellOptionKeywords("--set takes {keywords}; add {fourcc}"),
              "--set takes +FourCC (an encodable format), +red/+x, +green/+y and +blue/+z (0 to 1); add +FourCC");
}

TEST(GrayconvCli, PatternsMatchAsWindowsDoes) {
    struct Case {
        const char *pattern, *name;
        bool matches;
    } cases[] = {
        {"*.png", "a.png", true},    {"*.png", "A.PNG", true},    {"*.png", "a.png.bak", false},
        {"a?c", "abc", true},        {"a?c", "ac", false},        {"*", "", true},
        {"*a*b*", "xaybz", true},    {"*a*b", "xaybz", false},    {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaa", false},
    };
    // Case is ignored, * may match nothing and ? needs exactly one character. The long run of a's
    // can be split among the stars in very many ways before the missing b rules out a match, so
    // trying them all would be slow.
    for (const Case &c : cases) EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(GrayconvCli, ProgressBarRedrawsOnlyWhenItsTextChangesAtMostFourTimesASecond) {
    const struct {
        double seconds; // of the whole run
        size_t writes;  // at most, with the final clearing
        const char *firstDrawn;
    } cases[] = {
        {100000, 22, "\r  [....................]   0%"}, // every one of twenty steps, 0 %, the clearing
        {0.1, 2, "\r  [....................]   0%"},    // one bar
        {2, 2 * 4 + 2, "\r  [....................]   0%"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> writes;
        // A clock under the test's control: the bar reads it through the lambda, so a run of
        // 100000 seconds takes no real waiting.
        double now = 0;
        {
            // The bar lives in an inner scope so that whatever it writes when destroyed is in the
            // list before the checks below.
            ProgressBar bar(true, [&](const std::string &text) { writes.push_back(text); }, [&] { return now; });
            // The fraction runs from 0 to exactly 1 in equal steps while the clock advances to the
            // case's whole time.
            for (int i = 0; i <= 100000; ++i, now += c.seconds / 100000) bar.Update(i / 100000.0);
        }
        ASSERT_LE(writes.size(), c.writes) << c.seconds;
        // Updates are a full second apart here, so the time limit holds nothing back and the bound
        // must be met exactly.
        if (c.seconds > 1000) {
            EXPECT_EQ(writes.size(), c.writes);
        }
        // One bar and its clearing would make two writes; a two-second run must show more.
        if (c.seconds > 1) {
            EXPECT_GT(writes.size(), 2u) << "the bar moves";
        }
        for (const std::string &w : writes) {
            // Redrawing relies on the carriage return alone, with no escape sequences.
            EXPECT_EQ(w.find('\x1b'), std::string::npos);
            EXPECT_EQ(w[0], '\r');
        }
        EXPECT_EQ(writes[0], c.firstDrawn);
        // The clearing covers the bar with as many spaces as it had visible characters, hence the
        // 1 taken off for its leading carriage return, and then returns to the start of the line.
        EXPECT_EQ(writes.back(), "\r" + std::string(writes[0].size() - 1, ' ') + "\r");
    }
    // A bar that is switched off must never call its writer, neither on an update nor when it is
    // destroyed at the end of the test.
    ProgressBar off(false, [&](const std::string &) { ADD_FAILURE(); });
    off.Update(0.5);
}

TEST(GrayconvCli, ResizeKeepsFlatAreasAndAveragesWhenShrinking) {
    Surface flat{7, 5, std::vector<uint8_t>(7 * 5 * 4, 77)};
    // Shrinking, enlarging and a single pixel: filter weights must add up to one at the borders
    // too, or 77 would drift.
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{3, 2}, {14, 11}, {1, 1}}) {
        const Surface r = ResizeBgra8(flat, w, h);
        EXPECT_EQ(r.width, w);
        EXPECT_EQ(r.height, h);
        EXPECT_EQ(r.bytes, std::vector<uint8_t>(size_t(w) * h * 4, 77));
    }
    // Halving an opaque 0/255 column stripe gives the average, not one of the columns.
    Surface stripes{4, 1, {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}};
    const Surface half = ResizeBgra8(stripes, 2, 1, FilterOptions{Filter::Box});
    // The mean of 0 and 255 is 127.5, which rounds up to 128; each fourth byte is alpha and stays
    // 255.
    for (size_t k = 0; k < half.bytes.size(); ++k) EXPECT_EQ(half.bytes[k], k % 4 == 3 ? 255 : 128);
}

TEST(GrayconvMips, CubeFacesAndVolumeSlicesGetTheirChain) {
    Image cube;
    cube.textureType = kTextureCube;
    cube.depth = 6;
    cube.width = cube.height = 4;
    // Copied while the cube has no levels yet, so the volume takes over only the size and gets its
    // own slices below.
    Image volume = cube;
    volume.textureType = kTextureVolume;
    volume.depth = 4;
    // All 64 bytes of face i hold i * 10, alpha included, so a result shows at once which faces or
    // slices went into it.
    for (int i = 0; i < 6; ++i) cube.levels.resize(1), cube.levels[0].push_back(Surface{4, 4, std::vector<uint8_t>(64, uint8_t(i * 10))});
    for (int i = 0; i < 4; ++i) volume.levels.resize(1), volume.levels[0].push_back(Surface{4, 4, std::vector<uint8_t>(64, uint8_t(i * 10))});
    // Box, alpha apart: each level the plain mean of the pixels above it.
    const FilterOptions box{Filter::Box, Edge::Clamp, false, true};
    // The count includes level 0: 4 x 4, 2 x 2 and 1 x 1 make three.
    EXPECT_EQ(BuildMipChain(cube, 0, box), 3);
    EXPECT_EQ(cube.levels[2].size(), 6u);
    // Face 5 is still 50 at the last level, so no neighbouring face was mixed in.
    EXPECT_EQ(cube.levels[2][5].bytes, std::vector<uint8_t>(4, 50));
    EXPECT_EQ(BuildMipChain(volume, 0, box), 3);
    ASSERT_EQ(volume.levels[1].size(), 2u);
    EXPECT_EQ(volume.levels[1][0].bytes, std::vector<uint8_t>(16, 5)) << "slices 0 and 1 averaged, rounding to nearest";
    EXPECT_EQ(volume.levels[1][1].bytes, std::vector<uint8_t>(16, 25));
    ASSERT_EQ(volume.levels[2].size(), 1u);
    // The depth halves with the sides, 4 to 2 to 1, so the last pixel is the mean of all slices:
    // (5 + 25) / 2 = 15.
    EXPECT_EQ(volume.levels[2][0].bytes, std::vector<uint8_t>(4, 15));
}

} // namespace
