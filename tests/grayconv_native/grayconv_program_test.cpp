// What the native grayconv does as the user's own system does, end to end:
// names the Windows build cannot take, links, the settings file, the page it
// lacks, interrupts; and DDS and TGA inputs, which need no imaging codec.
// Each test runs build/native/grayconv in a folder and a config folder of its
// own; the rest of the end-to-end suite is shared with the Wine build
// (tests/grayconv/grayconv_e2e_test.cpp).
#include "formats/dds.h"
#include "pictures/image.h"
#include "pictures/mips.h"
#include "pictures/test_chart.h"
#include "resource_ids.h"
#include "../grayconv/direct_plugin.h"
#include "../grayconv/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace grayconv;

namespace {

// Each name is used twice: as the value of -f for the program, and after "+FourCC " as the option
// text handed to the plug-in directly.
const char *const kEncodable[] = {"G1", "G2", "G4", "G8", "AG1", "AG2", "AG4", "AG8", "A1", "A2", "A4", "A8"};

// Level 0 as an uncompressed 32-bit TGA, top row first.
std::vector<uint8_t> Tga(const Surface &level) {
    // The vector starts zeroed, so the header fields not set below stay 0, which in TGA means no
    // ID text and no colour map; the pixels then start right after the 18-byte header. They are
    // copied unchanged because both sides store blue, green, red, alpha.
    std::vector<uint8_t> file(18 + level.bytes.size());
    file[2] = 2; // uncompressed true colour
    // TGA sizes are 16-bit, low byte first: a width of 512 is stored as 0x00, 0x02. A side above
    // 65535 would lose its upper bits.
    file[12] = uint8_t(level.width);
    file[13] = uint8_t(level.width >> 8);
    file[14] = uint8_t(level.height);
    file[15] = uint8_t(level.height >> 8);
    file[16] = 32;
    // 0x28 is 0x20 (top row first) plus 8 (alpha bits). Without 0x20 a reader takes the first row
    // as the bottom one and the picture comes out upside down.
    file[17] = 0x28; // 8 alpha bits, top row first
    std::copy(level.bytes.begin(), level.bytes.end(), file.begin() + 18);
    return file;
}

class NativeGrayconv : public ::testing::Test {
protected:
    void SetUp() override {
        // The process tag and the test's name keep tests that run at the same time out of each
        // other's folders; a leftover folder of the same name is cleared before use.
        dir = fs::temp_directory_path() / ("grayconv-native-" + ProcessTag() + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "work");
        // The variable is set in the test process itself, for its child processes to inherit. The
        // config folder is not created here, so `settings --set` has to make it.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1); // the settings of this test's runs
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs grayconv in dir/work; `shell` as RunProgram takes it.
    RunResult Run(const std::vector<std::string> &args, const std::string &shell = "") {
        // The captured output goes beside the work folder, not into it, so that WorkFiles lists
        // just the inputs and what the program left.
        return RunProgram(BuildProgram(), dir / "work", (dir / "out").string(), (dir / "err").string(), args, {}, shell);
    }
    fs::path Work(const std::string &name) const { return dir / "work" / name; }
    std::vector<std::string> WorkFiles() const {
        std::vector<std::string> names;
        // Directory order is unspecified, hence the sort below. By default this iterator does not
        // descend into links to folders, so a link loop cannot trap it.
        for (const auto &entry : fs::recursive_directory_iterator(dir / "work"))
            names.push_back(fs::relative(entry.path(), dir / "work").string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

TEST_F(NativeGrayconv, EveryFormatFromTgaAndDdsMatchesThePluginItself) {
    DirectPlugin plugin;
    Image chart = MakeTestChart();
    // The TGA is written before the chain is built and so holds level 0 alone, while the DDS gets
    // the whole chain. Both are held to the same expected texture, so from the TGA the program
    // must build the very levels that BuildMipChain gives here.
    WriteBytes(Work("chart.tga"), Tga(chart.levels[0][0]));
    BuildMipChain(chart, 0);
    WriteBytes(Work("chain.dds"), WriteDds(chart));
    for (const char *input : {"chart.tga", "chain.dds"})
        for (const std::string format : kEncodable) {
            SCOPED_TRACE(std::string(input) + " as " + format);
            // Both inputs write to the same output names, so in the second round the files already
            // exist, hence -y.
            const RunResult enc = Run({"encode", input, "-f", format, "-o", format + ".dds", "-y", "-q"});
            ASSERT_EQ(enc.exitCode, 0u) << enc.err;
            const Image packed = ReadDds(ReadBytes(Work(format + ".dds")), plugin.formats);
            ExpectSameTexture(plugin.Encode(chart, "+FourCC " + format), packed, format + ".dds");

            const RunResult dec = Run({"decode", format + ".dds", "-o", format + "-back.dds", "-y", "-q"});
            ASSERT_EQ(dec.exitCode, 0u) << dec.err;
            // The expected picture is decoded from the file the program wrote, not from the
            // plug-in's own encoding, so this checks decoding separately from encoding.
            ExpectSameTexture(plugin.Decode(packed), ReadDds(ReadBytes(Work(format + "-back.dds")), plugin.formats),
                              format + "-back.dds");
        }
}

TEST_F(NativeGrayconv, AnyNameTheFileSystemTakesIsConverted) {
    const std::vector<uint8_t> tga = Tga(MakeBgra8(5, 3, Opaque).levels[0][0]);
    // The first four are device names on Windows. 251 letters plus ".tga" make 255 bytes, the
    // usual limit for one name, so a temporary file named by adding to the output's name would not
    // fit. The last holds bytes that are not valid UTF-8, so a name converted through Unicode on
    // the way would change.
    const std::string stems[] = {"con", "aux", "nul", "lpt1", std::string(251, 'x'), "\xff\xfe not UTF-8 \xe9"};
    for (const std::string &stem : stems) {
        SCOPED_TRACE(stem);
        WriteBytes(Work(stem + ".tga"), tga);
        // No -o, so the output name must come from the input's, and no -q, so the "writing" line
        // checked below is printed.
        const RunResult r = Run({"encode", stem + ".tga", "-f", "G4"});
        EXPECT_EQ(r.exitCode, 0u) << r.err;
        EXPECT_NE(r.out.find("writing " + stem + ".dds"), std::string::npos) << "the name as it is, byte for byte";
        EXPECT_TRUE(fs::is_regular_file(Work(stem + ".dds")));
    }
}

TEST_F(NativeGrayconv, PatternsNoteDanglingLinksAndLoopsAndGoOn) {
    const std::vector<uint8_t> tga = Tga(MakeBgra8(4, 4, Opaque).levels[0][0]);
    fs::create_directories(Work("sub"));
    WriteBytes(Work("sub/real.tga"), tga);
    // Link targets are resolved from the folder that holds the link: "missing.tga" means
    // sub/missing.tga, and ".." in sub/up means the work folder, so following it would go
    // sub/up/sub/up without end.
    fs::create_symlink("missing.tga", Work("sub/gone.tga"));
    fs::create_directory_symlink("..", Work("sub/up"));
    fs::create_directory_symlink("nowhere", Work("sub/dangling-folder"));
    const RunResult r = Run({"encode", "-r", "*.tga", "-f", "AG4", "--out-dir", "out"});
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    // The whole text is compared, so the notes must come in name order and nothing else may be
    // printed. The dangling folder is reported although its name does not match *.tga, and none of
    // the three notes makes the exit code nonzero.
    EXPECT_EQ(r.err, "grayconv: sub/dangling-folder: skipped, a link to something that does not exist\n"
                     "grayconv: sub/gone.tga: skipped, a link to something that does not exist\n"
                     "grayconv: sub/up/: skipped, a link back to a folder above it\n");
    EXPECT_TRUE(fs::is_regular_file(Work("out/sub/real.dds")));
}

TEST_F(NativeGrayconv, SettingsPersistInTheConfigFolderAndThePageIsAUsageError) {
    const RunResult set = Run({"settings", "--set", "+FourCC ag4 +red 0.5"});
    ASSERT_EQ(set.exitCode, 0u) << set.err;
    const auto file = ReadBytes(dir / "config" / "grayscale" / "settings");
    const std::string text(file.begin(), file.end());
    // The lower-case "ag4" is stored in upper case: the bytes of 0x20344741, lowest first, are
    // 'A', 'G', '4' and a space. 3f000000 is the bit pattern of the float 0.5.
    EXPECT_NE(text.find("dwFourCC=dword:20344741\n"), std::string::npos) << text;
    EXPECT_NE(text.find("fWeightingRed=dword:3f000000\n"), std::string::npos) << text;
    // This is a new process, so the values can come only from the file. Green and blue were not
    // named in --set and show the same values as the defaults below.
    EXPECT_EQ(Run({"settings"}).out, "format AG4, weights red 0.5, green 0.6094, blue 0.082\n");

    WriteBytes(dir / "config" / "grayscale" / "settings", {0xFF, '[', '\n', '='});
    EXPECT_EQ(Run({"settings"}).out, "format G8, weights red 0.3086, green 0.6094, blue 0.082\n")
        << "a damaged file gives the defaults";

    const RunResult window = Run({"settings", "--window"});
    // A usage error exits with 2 and explains itself on the error stream, leaving standard output
    // empty.
    EXPECT_EQ(window.exitCode, 2u);
    EXPECT_EQ(window.out, "");
    EXPECT_NE(window.err.find("--window: the parameters page is a Windows window"), std::string::npos) << window.err;
}

TEST_F(NativeGrayconv, VersionComesFromTheFactsTheDllIsBuiltFrom) {
    const RunResult r = Run({"--version"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    char version[64];
    // The closing full stop and line break are part of the text searched for, so build 3 is not
    // found in a line that ends in 30.
    std::snprintf(version, sizeof version, "Version %d.%d.%d.\n", GS_VERSION_MAJOR, GS_VERSION_MINOR, GS_VERSION_BUILD);
    EXPECT_NE(r.out.find(version), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(GS_LEGAL_COPYRIGHT), std::string::npos) << r.out;
}

TEST_F(NativeGrayconv, AnInterruptEndsWithItsCodeAndLeavesOnlyWholeFiles) {
    DirectPlugin plugin;
    Image picture = MakeTestChart();
    // 48 pictures of 512 x 512, taken by one job at a time, leave work waiting when the signal
    // arrives.
    const std::vector<uint8_t> tga = Tga(ResizeBgra8(picture.levels[0][0], 512, 512));
    std::string inputs;
    for (int i = 0; i < 48; ++i) {
        const std::string name = "in" + std::to_string(i) + ".tga";
        WriteBytes(Work(name), tga);
        inputs += " " + name;
    }
    // The codes are 128 plus the signal's number: 2 for SIGINT gives 130, 15 for SIGTERM gives
    // 143.
    for (const auto &[signal, code] : {std::pair{"INT", 130u}, std::pair{"TERM", 143u}}) {
        SCOPED_TRACE(signal);
        // Outputs of the round before are removed, so the files checked below belong to this
        // signal.
        for (const auto &entry : fs::directory_iterator(dir / "work"))
            if (entry.path().extension() == ".dds") fs::remove(entry.path());
        // The signal once the first file is written, while the others still wait.
        const RunResult r = Run({"encode", "-f", "G4", "-j", "1", inputs},
                                std::string("{grayconv} >../log 2>&1 & p=$!; until grep -q writing ../log; do sleep 0.001; "
                                            "done; kill -") + signal + " $p; wait $p");
        EXPECT_EQ(r.exitCode, code) << r.err;
        for (const std::string &name : WorkFiles()) {
            EXPECT_EQ(name.find(".grayconv-"), std::string::npos) << "a temporary file is left: " << name;
            if (fs::path(name).extension() == ".dds") {
                // Which outputs exist depends on when the signal lands, so a missing one is no
                // failure; one that is there must read as a complete DDS.
                EXPECT_NO_THROW(ReadDds(ReadBytes(Work(name)), plugin.formats)) << name;
            }
        }
    }
}

} // namespace
