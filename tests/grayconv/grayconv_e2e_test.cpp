// grayconv end to end, in both builds (grayconv.exe under Wine, the native
// grayconv natively): each test runs the program in its own folder, as a user
// would, and checks the files it writes against the plug-in's own results
// (obtained here through the reference host, independently of grayconv).
#include "pictures/coverage.h"
#include "formats/dds.h"
#include "pictures/dither.h"
#include "pictures/image.h"
#include "pictures/mips.h"
#include "formats/file_kind.h"
#include "services/platform.h"
#include "formats/png.h"
#include "png_fixture.h"
#include "pictures/psnr.h"
#include "pictures/test_chart.h"
#include "direct_plugin.h"
#include "program_run.h"

#include "resource_ids.h"

#include <reference_host.h>

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <settings_window.h>
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace grayconv;
using refhost::Service;
using refhost::Texture;

namespace {

const char *const kWeights = "+red 0.3086 +green 0.6094 +blue 0.082";
// The same weights in both spellings: the flags go to grayconv, the option text mostly to
// DirectPlugin. The two have to stay equal, or outputs that are compared byte for byte would
// differ. They are also the weights that "settings" is expected to print after --reset.
const std::vector<std::string> kWeightFlags = {"--red", "0.3086", "--green", "0.6094", "--blue", "0.082"};
// G16 is not in this list because encode refuses it with exit code 2. The tests take a name
// beginning with G as gray without alpha and the others as formats with an alpha field.
const char *const kEncodable[] = {"G1", "G2", "G4", "G8", "AG1", "AG2", "AG4", "AG8", "A1", "A2", "A4", "A8"};

// Channel8 is fixed here, so the level has to hold 4 bytes a pixel, in the order blue, green, red,
// alpha.
std::vector<uint8_t> Png(const Surface &level) { return WritePicture(level, Channel8, OutputKind::Png).bytes; }

// stderr without the notes that a gray format drops a picture's alpha.
std::string WithoutAlphaNotes(const std::string &err) {
    std::string kept;
    // A last line without its newline is kept too: for "a\nb" the first pass takes "a\n" and moves
    // start to 2, the second finds no newline, so end is the size 3, takes "b", and start becomes
    // 4, which ends the loop.
    for (size_t start = 0, end; start < err.size(); start = end + 1) {
        end = std::min(err.find('\n', start), err.size());
        const std::string line = err.substr(start, end - start + 1);
        if (line.find(": note: its alpha is dropped: ") == std::string::npos) kept += line;
    }
    return kept;
}

// Gives each test an empty folder of its own and runs the program there. Run passes UTF-8
// arguments and captures both output streams in files, Files lists what the folder holds, and
// TearDown deletes everything again. Tests write inputs with WriteBytes below dir, run a command,
// then compare the files and the messages.
class GrayconvTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The process tag keeps two test programs running at once apart, the test's name keeps two
        // tests of one program apart.
        const std::string tag = ProcessTag() + "-" + name;
        dir = fs::temp_directory_path() / ("grayconv-e2e-" + tag);
        // The captured streams lie beside the folder, not in it. Several tests compare Files()
        // with an exact list, which two extra files would break.
        io = fs::temp_directory_path() / ("grayconv-io-" + tag);
        // Clears what a run with the same tag may have left behind, so that no test passes on an
        // old output or fails because one exists.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The overloads taking an error code do not throw. A missing file, or one still held open,
        // leaves its remains behind instead of failing a test whose checks have passed.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        fs::remove(io.string() + ".out", ignored);
        fs::remove(io.string() + ".err", ignored);
    }

    // Runs grayconv in the test's folder; `poll` is called every 50 ms while it
    // runs, with LastStartedProgram() naming its process.
    // Arguments are UTF-8. `shell`, when given, is a Unix shell command that runs
    // grayconv where it says {grayconv} (arguments of plain words only).
    RunResult Run(std::vector<std::string> args, const std::function<void()> &poll = {},
                  const std::string &shell = "") {
        // Uses the build's own program unless a test has put another path in `program`. Both
        // streams go to the same two files whichever command runs, so a test reads one result
        // before it starts the next run.
        return RunProgram(program.empty() ? BuildProgram() : program, dir, io.string() + ".out", io.string() + ".err",
                          args, poll, shell);
    }

    // Names of the files in the test's folder.
    std::vector<std::string> Files() const {
        // Names of the top level alone: a subfolder is listed by its name and not entered. The
        // directory iterator gives no fixed order, so the sort is what lets tests compare with a
        // written list.
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end()); // in the order of the names, as Windows lists them
        return names;
    }

    fs::path dir, io;
    fs::path program; // the grayconv that Run starts, when not the build's

public:
    // ChainRun is no test class and cannot reach the protected members, so these two pass Run and
    // dir on to it.
    RunResult RunIn(const std::vector<std::string> &args) { return Run(args); }
    const fs::path &Dir() const { return dir; }
};

// A level count of 0 stands for the whole chain down to 1 x 1, as -m 0 does on the command line.
// Tests pair the two, so the picture given to DirectPlugin has as many levels as the file grayconv
// writes.
Image ChartWithChain(int32_t levels) {
    Image chart = MakeTestChart();
    BuildMipChain(chart, levels);
    return chart;
}

// A Bgra8 texture of the given shape whose bytes differ from pixel to pixel and face to face.
Image PatternTexture(int32_t textureType, uint32_t size, int32_t depth, int32_t levels) {
    Image image;
    image.dataType = WithAlpha;
    image.textureType = textureType;
    image.width = image.height = size;
    image.depth = depth;
    for (int32_t i = 0; i < levels; ++i) {
        image.levels.emplace_back();
        // The number of surfaces depends on the level as well, because a volume has fewer slices
        // in its smaller levels. A cube keeps six faces throughout.
        for (int32_t j = 0; j < FacesAt(textureType, depth, i); ++j) {
            Surface s{MipSize(size, i), MipSize(size, i), {}};
            // Byte k of face j in level i is 7k + 31j + 3i modulo 256, so byte 10 of face 2 in
            // level 1 is 70 + 62 + 3 = 135. Swapped faces or levels therefore show in a byte
            // comparison. Alpha follows the same pattern, so these pictures are not opaque.
            for (size_t k = 0; k < size_t(s.width) * s.height * 4; ++k) s.bytes.push_back(uint8_t(k * 7 + j * 31 + i * 3));
            image.levels.back().push_back(std::move(s));
        }
    }
    return image;
}

TEST_F(GrayconvTest, EveryFormatRoundTripsLikeThePluginItself) {
    // The file holds level 0 alone. grayconv builds the chain itself because of -m 0, while
    // `source` gets its chain from BuildMipChain here, so the comparison covers the chain as well
    // as the packing.
    WriteBytes(dir / "chart.png", Png(MakeTestChart().levels[0][0]));
    DirectPlugin plugin;
    const Image source = ChartWithChain(0);
    for (const char *format : kEncodable) {
        SCOPED_TRACE(format);
        const std::string name = format;
        std::vector<std::string> args = {"encode", "chart.png", "-f", name, "-m", "0", "-o", name + ".dds", "-q"};
        args.insert(args.end(), kWeightFlags.begin(), kWeightFlags.end());
        const RunResult enc = Run(args);
        // ASSERT, because the lines below read the file this run should have written; without it a
        // failed encode would show up as a confusing read error.
        ASSERT_EQ(enc.exitCode, 0u) << enc.err;
        EXPECT_EQ(WithoutAlphaNotes(enc.err), "") << "no progress bar when stderr is not a console";
        // The expected bytes come from the plug-in driven directly, with the weights as option
        // text instead of flags. Equality means that grayconv translated its flags properly and
        // wrote the plug-in's bytes unchanged.
        const Image expectedPacked = plugin.Encode(source, "+FourCC " + name + " " + kWeights);
        const Image packed = ReadDds(ReadBytes(dir / (name + ".dds")), plugin.formats);
        ExpectSameTexture(expectedPacked, packed, name + ".dds");

        // Run without -q, unlike the encode above, because the "writing" line on stdout is one of
        // the things checked.
        const RunResult dec = Run({"decode", name + ".dds", "-o", name + "-decoded.dds"});
        ASSERT_EQ(dec.exitCode, 0u) << dec.err;
        EXPECT_NE(dec.out.find("writing " + name + "-decoded.dds"), std::string::npos) << dec.out;
        // Decodes the file's own contents, which have just been compared with the expected ones. A
        // failure from here on is therefore one of decoding and not of packing.
        const Image expectedDecoded = plugin.Decode(packed);
        ExpectSameTexture(expectedDecoded, ReadDds(ReadBytes(dir / (name + "-decoded.dds")), plugin.formats),
                          name + "-decoded.dds");

        // The PNG holds level 0 of the same decode, as gray (G), gray + alpha (AG, A).
        ASSERT_EQ(Run({"decode", name + ".dds"}).exitCode, 0u);
        const auto png = ReadBytes(dir / (name + ".png"));
        // Byte 25 of a PNG is the colour type: 8 bytes of signature, 4 of length, 4 of chunk name,
        // 4 of width, 4 of height and 1 of bit depth come before it. Type 0 is gray, type 4 gray
        // with alpha.
        EXPECT_EQ(int(png[25]), name[0] == 'G' ? 0 : 4) << "colour type";
        EXPECT_TRUE(DecodePicture(png, FileKind::Png).levels[0][0].bytes == expectedDecoded.levels[0][0].bytes);
    }
}

TEST_F(GrayconvTest, DdsShapesKeepEveryLevelFaceAndSlice) {
    struct Case {
        const char *name;
        Image texture;
    } cases[] = {
        {"mips", PatternTexture(kTexture2D, 16, 1, 5)},
        {"cube", PatternTexture(kTextureCube, 8, 6, 4)},
        {"volume", PatternTexture(kTextureVolume, 8, 4, 4)},
    };
    DirectPlugin plugin;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        // The texture goes in as a DDS, whose levels, faces and slices grayconv has to pass
        // through. The same object is given to plugin.Encode below, so a lost or reordered surface
        // makes the bytes differ.
        WriteBytes(dir / (name + ".dds"), WriteDds(c.texture));
        // A DDS input keeps its own chain: -m and -keepcoverage are ignored, with a note.
        const RunResult encoded = Run({"encode", name + ".dds", "-f", "AG4", "-m", "1", "-keepcoverage", "0.5", "-o",
                                       name + "-ag4.dds", "--options", kWeights});
        ASSERT_EQ(encoded.exitCode, 0u) << encoded.err;
        EXPECT_NE(encoded.err.find("levels; -m and -keepcoverage are ignored"), std::string::npos) << encoded.err;
        const Image packed = ReadDds(ReadBytes(dir / (name + "-ag4.dds")), plugin.formats);
        // Compares every surface of the packed file, so a face taken from the wrong place fails
        // even when the header's counts are right.
        ExpectSameTexture(plugin.Encode(c.texture, std::string("+FourCC AG4 ") + kWeights), packed, name + "-ag4.dds");

        ASSERT_EQ(Run({"decode", name + "-ag4.dds", "-o", name + "-back.dds"}).exitCode, 0u);
        const Image back = ReadDds(ReadBytes(dir / (name + "-back.dds")), plugin.formats);
        ExpectSameTexture(plugin.Decode(packed), back, name + "-back.dds");

        const RunResult info = Run({"info", name + "-ag4.dds"});
        EXPECT_EQ(info.exitCode, 0u);
        EXPECT_NE(info.out.find("levels      " + std::to_string(c.texture.LevelCount())), std::string::npos) << info.out;
        // AG4 holds 4 bits of gray and 4 of alpha, which makes the 8 bits a pixel expected here.
        EXPECT_NE(info.out.find("bits/pixel  8 (the plug-in's answer)"), std::string::npos) << info.out;
    }
}

TEST_F(GrayconvTest, G16DecodesToSixteenBitGrayPngTiffAndDds) {
    // Samples 0, 300, 65535, 4660 in a 2 x 2 level, little-endian.
    Image g16;
    // G16 is the one format in these tests that grayconv decodes and does not encode, so the
    // packed texture is put together by hand. It has one 16-bit word a pixel: 300 is 0x012C and is
    // stored as 2C 01.
    g16.channelFormat = ChannelPacked;
    g16.fourCC = FourCCFromText("G16");
    g16.width = g16.height = 2;
    g16.levels = {{Surface{2, 2, {0x00, 0x00, 0x2C, 0x01, 0xFF, 0xFF, 0x34, 0x12}}}};
    WriteBytes(dir / "g16.dds", WriteDds(g16));

    DirectPlugin plugin;
    ASSERT_EQ(Run({"decode", "g16.dds"}).exitCode, 0u);
    const auto png = ReadBytes(dir / "g16.png");
    // Bytes 24 and 25 of a PNG are the bit depth and the colour type, the last but one and the
    // last field read after the width and height at bytes 16 to 23.
    EXPECT_EQ(int(png[24]), 16) << "bit depth";
    EXPECT_EQ(int(png[25]), 0) << "colour type";
    const Image gray = DecodePicture(png, FileKind::Png);
    EXPECT_EQ(gray.channelFormat, Channel16);
    // Both sides are 16-bit BGRA, so equality shows that no step went through 8 bits. The sample
    // 300 would not survive that: its high byte is 1, and the low byte 44 would be lost.
    EXPECT_TRUE(gray.levels[0][0].bytes == plugin.Decode(g16).levels[0][0].bytes);

    ASSERT_EQ(Run({"decode", "g16.dds", "-ft", "tif"}).exitCode, 0u);
    // The same samples through the other picture format with 16 bits. The comparison is again with
    // the plug-in's decode and not with the PNG, so one wrong file cannot vouch for the other.
    const Image tiff = DecodePicture(ReadBytes(dir / "g16.tif"), FileKind::Tiff);
    EXPECT_EQ(tiff.channelFormat, Channel16);
    EXPECT_TRUE(tiff.levels[0][0].bytes == plugin.Decode(g16).levels[0][0].bytes);
    const RunResult info = Run({"info", "g16.tif"});
    EXPECT_NE(info.out.find("16bpp Grayscale"), std::string::npos) << info.out;

    // The 16-bit luminance layout (no FourCC), one word a pixel, which other readers take.
    ASSERT_EQ(Run({"decode", "g16.dds", "-o", "g16-back.dds"}).exitCode, 0u);
    const std::vector<uint8_t> file = ReadBytes(dir / "g16-back.dds");
    // A DDS header takes 128 bytes, 4 of magic and 124 of fields, and four pixels of one 16-bit
    // word add 8: 136 in all. A FourCC extension header or four channels a pixel would make the
    // file longer.
    ASSERT_EQ(file.size(), 128u + 2 * 4);
    // The pixel format's flags lie at offset 76 of the header, and the header starts after the 4
    // bytes of magic. Three bytes are put together here, low byte first, which is enough to reach
    // bit 17, the value 0x20000.
    EXPECT_EQ(file[4 + 76] | file[4 + 77] << 8 | file[4 + 78] << 16, 0x20000) << "DDPF_LUMINANCE";
    const Image back = ReadDds(file, plugin.formats);
    EXPECT_EQ(back.channelFormat, Channel16);
    ExpectSameTexture(plugin.Decode(g16), back, "g16-back.dds");
}

// The header of a 32-bit BGRA DDS claiming the given sizes (a volume when slices > 0), without pixels.
std::vector<uint8_t> DdsHeader(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t slices = 0) {
    // Starts from a real 1 x 1 file, so that the fields not patched below hold what WriteDds gives
    // them. The volume form is used when slices are asked for, because its header differs in more
    // than the slice count.
    Image tiny = PatternTexture(slices ? kTextureVolume : kTexture2D, 1, 1, 1);
    std::vector<uint8_t> bytes = WriteDds(tiny);
    // Cuts the file to magic and header, 4 + 124 bytes. Callers append pixels of whatever length
    // they need, or none, to make a file that holds less than it claims.
    bytes.resize(128);
    // Offsets are those of the header's fields, counted without the magic: 8 is the height, 12 the
    // width, 20 the depth and 24 the number of levels. Sizes are not checked against each other,
    // so impossible headers can be made.
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&bytes[4 + at], &v, 4); };
    put(8, height);
    put(12, width);
    put(24, mipCount);
    if (slices) put(20, slices);
    return bytes;
}

// A block-compressed cube map or volume is read whole, every face or slice
// from its own blocks (the chain is built anew, as for a 2D one).
TEST_F(GrayconvTest, BlockCompressedCubesAndVolumesAreReadWhole) {
    // A cube uses all six values and the volume the first three. They differ from one another, so
    // a face read from a neighbour's block gives a wrong gray.
    const uint8_t red5[] = {0, 4, 8, 16, 24, 31};
    for (const bool cube : {true, false}) {
        SCOPED_TRACE(cube ? "DXT1 cube map" : "DXT1 volume of 3 slices");
        std::vector<uint8_t> file = DdsHeader(4, 4, 1, cube ? 0 : 3);
        // 4 in the pixel format's flags says that the FourCC field counts. In the second
        // capability word 0x200 marks a cube map and 0xFC00 is the sum of the six face bits from
        // 0x400 to 0x8000, so no face is declared absent.
        const uint32_t fourCC = 4, dxt1 = FourCCFromText("DXT1"), cubeCaps = 0x200 | 0xFC00;
        std::memcpy(&file[4 + 76], &fourCC, 4);
        std::memcpy(&file[4 + 80], &dxt1, 4);
        std::fill(file.begin() + 4 + 84, file.begin() + 4 + 104, 0); // no bit count or masks, as block writers leave them
        if (cube) std::memcpy(&file[4 + 108], &cubeCaps, 4);
        const size_t faces = cube ? 6 : 3;
        // One 4 x 4 block a face, both colours the face's red, every index 0.
        for (size_t k = 0; k < faces; ++k) {
            // The colours of a DXT1 block are 16-bit words with red in the top 5 bits, low byte
            // first. Red 31 gives the bytes 00 F8, red 4 gives 00 20. The block is then two such
            // colours and four bytes of indices.
            const uint8_t high = uint8_t(red5[k] << 3);
            file.insert(file.end(), {0, high, 0, high, 0, 0, 0, 0});
        }
        WriteBytes(dir / "bc1.dds", file);
        // Weights 1, 0, 0 make the gray equal to red, so the block's colour can be read back from
        // the output. -y is needed because the second pass of the loop writes out.dds again.
        const RunResult r = Run({"encode", "bc1.dds", "-f", "AG8", "--red", "1", "--green", "0", "--blue", "0", "-o", "out.dds", "-y"});
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        DirectPlugin plugin;
        const Image out = ReadDds(ReadBytes(dir / "out.dds"), plugin.formats);
        EXPECT_EQ(out.textureType, cube ? kTextureCube : kTextureVolume);
        ASSERT_EQ(out.levels[0].size(), faces);
        for (size_t k = 0; k < faces; ++k) {
            // Widening repeats the top bits at the bottom: 31 becomes 248 + 7 = 255, 4 becomes 32
            // + 1 = 33 and 8 becomes 64 + 2 = 66. The comparison allows 1 for the rounding of the
            // decoder and the packing.
            const int expected = red5[k] << 3 | red5[k] >> 2; // 5 bits widened
            EXPECT_NEAR(out.levels[0][k].bytes[0], expected, 1) << "face or slice " << k;
        }
    }
}

TEST_F(GrayconvTest, BadFilesFailClearlyAndLeaveNoOutput) {
    const auto validPng = Png(MakeTestChart().levels[0][0]);
    // 1024 x 1024 pixels of 4 bytes are the 4194304 bytes named in the expected message; the file
    // holds 10 of them.
    std::vector<uint8_t> claimsMore = DdsHeader(1024, 1024, 1);
    claimsMore.resize(128 + 10);
    std::vector<uint8_t> wrongMagic = DdsHeader(4, 4, 1);
    wrongMagic[0] = 'X';
    // Gives the file the 64 bytes that a 4 x 4 picture needs, so that its first byte is the one
    // thing wrong with it.
    wrongMagic.resize(128 + 64);
    // Block-compressed files have their headers checked before the platform's decoder sees them.
    std::vector<uint8_t> dxt5Cut = DdsHeader(128, 128, 1);
    const uint32_t fourCC = 4, dxt5 = FourCCFromText("DXT5");
    std::memcpy(&dxt5Cut[4 + 76], &fourCC, 4);
    std::memcpy(&dxt5Cut[4 + 80], &dxt5, 4);
    // 128 x 128 pixels are 32 x 32 blocks of 16 bytes, 16384 in all, of which 64 are here. The
    // message has to count blocks: the same size at 4 bytes a pixel would be 65536.
    dxt5Cut.resize(128 + 64);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *reason;
    } cases[] = {
        {"empty.dds", {}, "empty file"},
        {"short.dds", {'D', 'D', 'S', ' ', 124, 0, 0, 0}, "truncated"},
        {"magic.dds", wrongMagic, "not a file grayconv reads"},
        {"claims-more.dds", claimsMore, "truncated: the header claims 4194304 bytes"},
        {"overflow.dds", DdsHeader(0xFFFFFFFFu, 0xFFFFFFFFu, 1), "overflow"},
        {"huge.dds", DdsHeader(65536, 65536, 1), "too large"},
        {"levels.dds", DdsHeader(4, 4, 100), "at most 3"},
        {"slices.dds", DdsHeader(1, 1, 1, 0x7FFFFFFF), "too many faces and slices"},
        {"truncated.png", std::vector<uint8_t>(validPng.begin(), validPng.begin() + 200), "unreadable PNG: truncated (the chunk 'IDAT'"},
        {"cut-dxt5.dds", dxt5Cut, "truncated: the header claims 16384 bytes (16.0 KiB) of pixel data, the file holds 64 bytes"},
    };
    // One file at a time, so the message checked can belong to no other. Each file is removed
    // after its turn, because the list compared at the end has to show just what the last steps
    // leave.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / c.name, c.bytes);
        const RunResult r = Run({"encode", c.name, "-o", "out.dds", "-f", "G4"});
        EXPECT_EQ(r.exitCode, 1u);
        // The reason has to stand after the program's name and the file's name, which is what
        // tells a user of a large batch which input failed.
        EXPECT_NE(r.err.find(std::string("grayconv: ") + c.name + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.dds"));
        fs::remove(dir / c.name);
    }
    // Decoding reads the same headers, and a refused encode writes nothing either.
    WriteBytes(dir / "claims-more.dds", claimsMore);
    // Decode is given no -o. Had it taken the file, a picture named after the input would be in
    // the folder list checked below.
    RunResult r = Run({"decode", "claims-more.dds"});
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
    WriteBytes(dir / "chart.png", validPng);
    r = Run({"encode", "chart.png", "-f", "G16"});
    // Exit code 2 is for the command line, 1 for a file. G16 can be refused from the command line
    // alone, so the good picture beside it is never the reason.
    EXPECT_EQ(r.exitCode, 2u) << "refused before any file is read";
    EXPECT_NE(r.err.find("cannot encode into it"), std::string::npos) << r.err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"chart.png", "claims-more.dds"})) << "no output, no temporary file";
}

// Faults once found in real files, all in one run: each is reported under its
// own name with its own reason (the old PNG reader kept one process-wide reason,
// null for a corrupt zlib stream, which crashed it and named the wrong file).
TEST_F(GrayconvTest, OneRunReportsEachDamagedFileWithItsOwnReason) {
    using grayconv_test::PutChunk;
    // The good PNG starts with 8 bytes of signature and the 25 bytes of its IHDR chunk (4 length,
    // 4 name, 13 data, 4 CRC), so its first IDAT chunk begins at byte 33. The damaged copies below
    // keep those 33 bytes and replace what follows.
    const std::vector<uint8_t> good = grayconv_test::PatternPng(16, 16);
    std::vector<uint8_t> corrupt(good.begin(), good.begin() + 33);
    PutChunk(corrupt, "IDAT", {0x78, 0x9C, 0x63, 0xF8, 0xFF, 0xFF, 0x3F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    PutChunk(corrupt, "IEND", {});
    std::vector<uint8_t> badCrc = good;
    // An IEND chunk without data is 12 bytes long, so the byte 13 from the end is the last one of
    // the IDAT chunk's CRC. One flipped bit leaves the lengths and the zlib stream as they were.
    badCrc[good.size() - 13] ^= 1; // the CRC of IDAT: the 4 bytes before IEND
    // The zlib stream with its Adler-32 (its last byte) wrong, in a chunk whose CRC is right.
    std::vector<uint8_t> stream(good.begin() + 41, good.end() - 16);
    // The stream was cut out between byte 41, which is 33 plus the length and name of the chunk,
    // and the last 16 bytes, which are the CRC and IEND. That takes a picture with a single IDAT
    // chunk. PutChunk then gives the changed data a CRC of its own.
    stream.back() ^= 1;
    std::vector<uint8_t> badAdler(good.begin(), good.begin() + 33);
    PutChunk(badAdler, "IDAT", stream);
    PutChunk(badAdler, "IEND", {});
    // A G16 texture whose header claims the level size of 1 bit per pixel.
    Image g16;
    g16.channelFormat = ChannelPacked;
    g16.fourCC = FourCCFromText("G16");
    g16.width = g16.height = 64;
    g16.levels = {{Surface{64, 64, std::vector<uint8_t>(64 * 64 * 2)}}};
    std::vector<uint8_t> oneBit = WriteDds(g16);
    // 64 x 64 pixels at one bit are 512 bytes, written into the size field at offset 16. The
    // pixels that follow are still the 8192 bytes G16 needs, so the claim and the format disagree
    // while the file is complete.
    const uint32_t claimed = 64 * 64 / 8;
    std::memcpy(&oneBit[4 + 16], &claimed, 4);
    // A volume of four slices with all its 4 x 4 x 4 x 4 = 256 bytes of pixels. The capability
    // word set below adds the cube map bits to the volume bit 0x200000, and the reader should
    // complain of that contradiction, not of missing data.
    std::vector<uint8_t> cubeVolume = DdsHeader(4, 4, 1, 4);
    cubeVolume.resize(128 + 4 * 4 * 4 * 4);
    const uint32_t caps2 = 0x200000 | 0x200 | 0xFC00;
    std::memcpy(&cubeVolume[4 + 108], &caps2, 4);

    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *reason;
    } files[] = {
        {"corrupt-stream.png", corrupt, "the image data is damaged (IDAT at byte 33"},
        {"cut-header.png", {good.begin(), good.end() - 6}, "ends inside the chunk header at byte"},
        {"bad-crc.png", badCrc, "the chunk 'IDAT' at byte 33 has a wrong CRC"},
        {"bad-adler.png", badAdler, "incorrect data check"},
        {"g16-one-bit.dds", oneBit, "is not the 8192 bytes of a 64 x 64 'G16' level"},
        {"cube-volume.dds", cubeVolume, "both a cube map and a volume"},
    };
    // One run takes all the files, which is the point: a reason kept from the previous file would
    // show up under the next file's name.
    std::vector<std::string> args = {"encode", "--out-dir", "out", "-f", "G4"};
    for (const auto &f : files) {
        WriteBytes(dir / f.name, f.bytes);
        args.push_back(f.name);
    }
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1u);
    for (const auto &f : files)
        EXPECT_NE(r.err.find(std::string("grayconv: ") + f.name + ": " ), std::string::npos) << f.name << "\n" << r.err;
    // Cuts out the one line that names the file and looks for the reason in it. Searching the
    // whole of stderr would also accept a reason printed under another file's name.
    for (const auto &f : files) {
        const size_t line = r.err.find(std::string("grayconv: ") + f.name + ": ");
        const std::string text = line == std::string::npos ? "" : r.err.substr(line, r.err.find('\n', line) - line);
        EXPECT_NE(text.find(f.reason), std::string::npos) << f.name << ": " << text;
    }
    // Accepts an output folder that was never made and one that is empty; a file in it means that
    // a damaged input got through.
    EXPECT_FALSE(fs::exists(dir / "out") && !fs::is_empty(dir / "out"));
    // The same header is refused on the way through decode, so the size check does not depend on
    // which command reads the file.
    const RunResult decode = Run({"decode", "g16-one-bit.dds"});
    EXPECT_EQ(decode.exitCode, 1u);
    EXPECT_NE(decode.err.find("is not the 8192 bytes"), std::string::npos) << decode.err;
}

TEST_F(GrayconvTest, OutputTypeFollowsTheNameOrFt) {
    WriteBytes(dir / "src.png", Png(PatternTexture(kTexture2D, 8, 1, 1).levels[0][0]));
    // This file is the input of the decode cases below. AG4 is chosen because its alpha matters to
    // one of them: the BMP case has to fail.
    ASSERT_EQ(Run({"encode", "src.png", "-f", "AG4", "-o", "a.dds"}).exitCode, 0u);
    // encode cannot put packed data into a picture: a usage error with a hint, nothing written.
    for (const auto &args : std::vector<std::vector<std::string>>{{"encode", "src.png", "-o", "b.png"},
                                                                  {"encode", "src.png", "-ft", "tif"}}) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2u) << args.back();
        EXPECT_NE(r.err.find("cannot hold packed data (name the output .dds"), std::string::npos) << r.err;
    }
    // FileKind::Unknown in this table marks a case that is expected to fail with exit code 1; the
    // others name the kind that the written bytes must have. The first case leaves a.png behind,
    // and later ones name other outputs or pass -y.
    const struct {
        std::vector<std::string> args;
        const char *output;
        FileKind kind;
    } cases[] = {
        {{"decode", "a.dds"}, "a.png", FileKind::Png},
        {{"decode", "a.dds", "-ft", "tif", "-y"}, "a.tif", FileKind::Tiff},
        {{"decode", "a.dds", "-ft", "TIFF", "--out-dir", "t"}, "t/a.tif", FileKind::Tiff},
        {{"decode", "a.dds", "-o", "x.Bmp", "-y"}, "x.Bmp", FileKind::Unknown},
        {{"decode", "a.dds", "-o", "x.data", "-ft", "dds"}, "x.data", FileKind::Dds},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult r = Run(c.args);
        // A type that the name allows but the encoder cannot hold is a failure of that file, so 1
        // and not the 2 of a wrong command line.
        EXPECT_EQ(r.exitCode, c.kind == FileKind::Unknown ? 1u : 0u) << r.err;
        if (c.kind == FileKind::Unknown) {
            // AG4 has alpha, which the platform's BMP encoder cannot hold.
            EXPECT_NE(r.err.find("BMP encoder takes no layout"), std::string::npos) << r.err;
            continue;
        }
        // The kind is read from the written bytes, not taken from the name. In the last case
        // x.data gets its type from -ft, and its extension says nothing.
        EXPECT_EQ(SniffFileKind(ReadBytes(dir / c.output), ""), c.kind);
    }
    // With neither a known extension nor -ft there is no type to write, and that is a mistake on
    // the command line.
    const RunResult unknown = Run({"decode", "a.dds", "-o", "x.raw"});
    EXPECT_EQ(unknown.exitCode, 2u);
    EXPECT_NE(unknown.err.find("name it .dds, .png, .tif, .tiff or .bmp, or give -ft"), std::string::npos) << unknown.err;
}

// info reads headers only: a PNG claiming 11580 x 11580 16-bit gray + alpha
// (1 GiB as Bgra16), holding one row, is described; encode refuses it before
// decoding it.
TEST_F(GrayconvTest, InfoReadsHeadersOnly) {
    WriteBytes(dir / "big.png", grayconv_test::ClaimingPng(4, 16, 11580, 11580));
    // A 16-bit RGBA PNG claiming 2^31 - 1 x 2^31 - 1 pixels: more bytes than 64 bits count.
    WriteBytes(dir / "huge.png", grayconv_test::ClaimingPng(6, 16, 0x7FFFFFFF, 0x7FFFFFFF));
    // Both files in one run: 2^31 - 1 squared, at 8 bytes a pixel, is about 2^65, so the size has
    // to be described in words while the width and height are still printed as numbers.
    const RunResult info = Run({"info", "big.png", "huge.png"});
    EXPECT_EQ(info.exitCode, 0u) << info.err;
    EXPECT_NE(info.out.find("PNG, 16-bit gray + alpha, read as 16-bit BGRA"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("size        11580 x 11580"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("size        2147483647 x 2147483647"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("bytes       more than 2^64 bytes of pixels"), std::string::npos) << info.out;
    // A BMP's width is signed, and a negative one is damage, not 2^32 - 1 pixels.
    std::vector<uint8_t> bmp = {'B', 'M'};
    bmp.resize(70);
    // The three fields are the header's own size, the width and the height, and they start after
    // the 14 bytes of the file header. The height is a plausible number to the type, so the width
    // of -1 is what the message has to be about.
    const int32_t core[3] = {40, -1, 0x7FFFFFFF};
    std::memcpy(&bmp[14], core, sizeof core);
    WriteBytes(dir / "negative.bmp", bmp);
    const RunResult negative = Run({"info", "negative.bmp"});
    EXPECT_EQ(negative.exitCode, 1u);
    EXPECT_NE(negative.err.find("negative.bmp: damaged BMP header: a width of -1 pixels"), std::string::npos) << negative.err;
    // The file that info described is refused here over its size. Its pixels are mostly missing,
    // so a decoder that had been started would complain of something else.
    const RunResult encode = Run({"encode", "big.png", "-f", "G8"});
    EXPECT_EQ(encode.exitCode, 1u);
    EXPECT_NE(encode.err.find("pixel memory limit"), std::string::npos) << encode.err;
}

// The bad file stands between two good ones, which shows both that the batch goes on after a
// failure and that the failure still decides the exit code. The first picture is also packed
// before anything has gone wrong.
TEST_F(GrayconvTest, SeveralInputsGoOnPastAFailure) {
    WriteBytes(dir / "a.png", Png(MakeTestChart().levels[0][0]));
    WriteBytes(dir / "bad.png", {1, 2, 3});
    WriteBytes(dir / "c.png", Png(PatternTexture(kTexture2D, 4, 1, 1).levels[0][0]));
    const RunResult r = Run({"encode", "a.png", "bad.png", "c.png", "--out-dir", "out", "-f", "G2"});
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(r.out.find("reading a.png"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("writing out/a.dds"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("writing out/c.dds"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("grayconv: bad.png: not a file grayconv reads"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out" / "a.dds"));
    // A failed input leaves no file under the name its output would have had.
    EXPECT_FALSE(fs::exists(dir / "out" / "bad.dds"));
    EXPECT_TRUE(fs::exists(dir / "out" / "c.dds"));
}

TEST_F(GrayconvTest, ExistingOutputNeedsOverwriteFlag) {
    WriteBytes(dir / "a.png", Png(MakeTestChart().levels[0][0]));
    // Three bytes that are no DDS stand for a file the user cares about. The first run must leave
    // them as they are, the second, with -y, must replace them, which the DDS magic then proves.
    WriteBytes(dir / "a.dds", {'o', 'l', 'd'});
    RunResult r = Run({"encode", "a.png", "-f", "G1"});
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(r.err.find("exists"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(dir / "a.dds"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    r = Run({"encode", "a.png", "-f", "G1", "-y"});
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_TRUE(HasDdsMagic(ReadBytes(dir / "a.dds")));
    // An exact list of the folder, so that a temporary file left by the refused run or by the
    // replacing one is found too.
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.dds", "a.png"}));
}

TEST_F(GrayconvTest, UsageErrorsExitWithTwo) {
    // None of the input files named here exists. A missing input gives exit code 1, so the 2
    // expected below also shows that the arguments are checked before a file is looked for.
    const std::vector<std::vector<std::string>> cases = {
        {"encode"},
        {"encode", "a.png", "b.png", "-o", "x.dds"},
        {"encode", "a.png", "--no-such-option"},
        {"encode", "a.png", "-m", "many"},
        {"encode", "a.png", "--red", "heavy"},
        {"encode", "a.png", "--dither=fine"},
        {"encode", "a.png", "--dither-alpha"},
        {"frobnicate"},
    };
    for (const auto &args : cases) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2u) << args.back() << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    // Asking for help is no mistake, although the command has no input here either.
    EXPECT_EQ(Run({"decode", "--help"}).exitCode, 0u);
}

TEST_F(GrayconvTest, OneOffFlagsLeaveThePersistedSettingsAlone) {
    // Recorded as text and compared again after each step, so the test holds whatever settings
    // were stored before it ran.
    const RunResult before = Run({"settings"});
    ASSERT_EQ(before.exitCode, 0u) << before.err;
    WriteBytes(dir / "a.png", Png(MakeTestChart().levels[0][0]));
    // Both ways of changing a setting for one run, a flag of its own and the text of --options.
    // Neither may reach the stored settings.
    ASSERT_EQ(Run({"encode", "a.png", "-f", "A4", "--red", "1", "--options", "+green 0"}).exitCode, 0u);
    EXPECT_EQ(Run({"settings"}).out, before.out);
    // A format the plug-in cannot encode is refused, and the settings stay.
    const RunResult refused = Run({"settings", "--set", "+FourCC G16"});
    // The stored settings are compared after the refusal as well, since a refusal that came after
    // the storing would give the same message.
    EXPECT_EQ(refused.exitCode, 2u);
    EXPECT_NE(refused.err.find("'G16'"), std::string::npos) << refused.err;
    EXPECT_EQ(Run({"settings"}).out, before.out);
}

#if defined(_WIN32)
// The settings window of process `pid` once it shows the page; nulls before.
std::pair<HWND, HWND> ShownSettingsWindow(DWORD pid) {
    // Goes through the windows of this class, each search starting after the last one found, since
    // a frame of another process may come first. The frame has to belong to pid and both it and
    // the dialog inside it have to be visible; "#32770" is the class Windows gives its dialogs.
    for (HWND frame = nullptr; (frame = FindWindowExA(nullptr, frame, refhost::kSettingsWindowClass, nullptr));) {
        DWORD owner = 0;
        GetWindowThreadProcessId(frame, &owner);
        const HWND page = FindWindowExA(frame, nullptr, "#32770", nullptr);
        if (owner == pid && IsWindowVisible(frame) && page && IsWindowVisible(page)) return {frame, page};
    }
    return {};
}

// The page's warning about a weight over `frame`, while it stands.
HWND WarningOver(HWND frame) {
    // The title alone could match another dialog, so the box also has to be owned by this frame
    // and visible. Null means that the warning has not come up yet, and the caller tries again on
    // the next poll.
    for (HWND box = nullptr; (box = FindWindowExA(nullptr, box, "#32770", "Grayscale"));)
        if (GetWindow(box, GW_OWNER) == frame && IsWindowVisible(box)) return box;
    return nullptr;
}

// Sends what a click on the button would send to its parent. It is posted, so the call returns at
// once even when the handler opens a modal box.
void Press(HWND frame, int button) { PostMessageA(frame, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0); }

// Leaving the settings window without OK, at once or while the page warns
// about a weight after OK (its store has written the record by then), leaves
// the settings as they were, in the output and in what the plug-in stores.
TEST_F(GrayconvTest, SettingsWindowClosedLeavesTheSettings) {
    const RunResult before = Run({"settings"});
    ASSERT_EQ(before.exitCode, 0u) << before.err;
    using Act = std::function<bool(HWND frame, HWND page)>; // true: the next act's turn
    // Each case is a list of acts carried out in turn from the poll. An act returns false when its
    // window is not there yet and is then called again at the next poll, so no fixed waiting time
    // is needed.
    const struct {
        const char *how;
        std::vector<Act> acts;
    } cases[] = {
        {"closed",
         {[](HWND frame, HWND) {
             PostMessageA(frame, WM_CLOSE, 0, 0);
             return true;
         }}},
        {"cancelled while the warning stands",
         {[](HWND frame, HWND page) {
              // The click and the text are sent, so the page has taken them before the OK that is
              // posted after them. "heavy" is no number, which is what brings up the warning the
              // next act waits for.
              SendMessageA(GetDlgItem(page, IDC_FORMAT_FIRST + 1), BM_CLICK, 0, 0);
              SetDlgItemTextA(page, IDC_EDIT_GREEN, "heavy");
              Press(frame, IDOK); // posted, not sent: the warning's modal loop would hold a send
              return true;
          },
          [](HWND frame, HWND) {
              const HWND box = WarningOver(frame);
              if (!box) return false;
              // Cancels the frame while the box still stands, and then closes the box. Both
              // messages are posted in this order, so the cancel is on its way before the
              // warning's loop ends.
              Press(frame, IDCANCEL);
              PostMessageA(box, WM_COMMAND, IDOK, 0);
              return true;
          }}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        size_t next = 0;
        const RunResult r = Run({"settings", "--window"}, [&] {
            const auto [frame, page] = ShownSettingsWindow(LastStartedProgram());
            // At most one act per poll, and none until the page is shown. `next` counts the acts
            // that reported success and is compared with their number after the run.
            if (frame && next < c.acts.size() && c.acts[next](frame, page)) ++next;
        });
        EXPECT_EQ(next, c.acts.size()) << "the window never showed the page";
        EXPECT_EQ(r.exitCode, 0u) << r.err;
        // The output repeats the settings text, so the message has to describe the settings as
        // they were and not what was typed into the page. The run after it checks what is really
        // stored.
        EXPECT_EQ(r.out, "cancelled; unchanged: " + before.out);
        EXPECT_EQ(Run({"settings"}).out, before.out);
    }
}
#endif

TEST_F(GrayconvTest, DemoOnAUserImageWritesEveryFormatAndASheet) {
    WriteBytes(dir / "small.png", Png(PatternTexture(kTexture2D, 16, 1, 1).levels[0][0]));
    const RunResult r = Run({"demo", "small.png", "--out-dir", "out"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    // 16 pixels halve to 8, 4, 2 and 1, which makes five levels.
    EXPECT_NE(r.out.find("small.png: 16 x 16, 5 levels"), std::string::npos) << r.out;
    for (const char *format : kEncodable) {
        const std::string name = format;
        // The newline before and the space after the name are needed: "G1" also occurs inside
        // "AG1" and at the start of "G16".
        EXPECT_NE(r.out.find("\n" + name + " "), std::string::npos) << name << " missing from the table\n" << r.out;
        EXPECT_TRUE(fs::exists(dir / "out" / (name + ".dds"))) << name;
        EXPECT_TRUE(fs::exists(dir / "out" / (name + ".png"))) << name;
    }
    // The formats with 1, 2 and 4 bits of gray also get a dithered row and file; the name and " fs
    // " at the start of a line tell that row from the plain one.
    for (const char *format : {"G1", "G2", "G4"}) {
        const std::string name = format;
        EXPECT_NE(r.out.find("\n" + name + " fs "), std::string::npos) << name << " fs missing from the table\n" << r.out;
        EXPECT_TRUE(fs::exists(dir / "out" / (name + "-fs.dds"))) << name;
    }
    // G16 cannot be encoded, so the demo lists it apart and still exits with 0.
    EXPECT_NE(r.out.find("not in the table: G16"), std::string::npos) << r.out;
    EXPECT_TRUE(HasPngSignature(ReadBytes(dir / "out" / "contact-sheet.png")));
}

// The run fails when a format the plug-in encodes into does not make it into
// the table (here its output cannot be written); a decode-only one does not.
TEST_F(GrayconvTest, DemoFailsWhenAnEncodableFormatFails) {
    WriteBytes(dir / "small.png", Png(PatternTexture(kTexture2D, 16, 1, 1).levels[0][0]));
    // A folder with the name of the output stands in its way, so that one file cannot be written,
    // while the rest of the output folder can.
    fs::create_directories(dir / "out" / "G4.dds");
    const RunResult r = Run({"demo", "small.png", "--out-dir", "out"});
    EXPECT_EQ(r.exitCode, 1u) << r.out << r.err;
    // The row that is missing is named with a reason, and the format after it is still there, so
    // the failure did not end the loop over the formats.
    EXPECT_NE(r.out.find("not in the table: G4: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nG8 "), std::string::npos) << "the other formats are still measured\n" << r.out;
}

// --- dithering ------------------------------------------------------------

// The level of each pixel of a decoded Bgra8 level, in one channel.
std::vector<uint8_t> ChannelOf(const Surface &s, int channel) {
    // Picks one of the four bytes of each pixel: 0 is blue, 1 green, 2 red and 3 alpha. For a
    // decoded gray the tests mostly read channel 1.
    std::vector<uint8_t> plane(s.bytes.size() / 4);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = s.bytes[4 * i + size_t(channel)];
    return plane;
}

// Turns the codes that DitherPlane chooses into the byte values a decoded picture shows for them,
// so the two can be compared.
std::vector<uint8_t> Levels(const std::vector<uint8_t> &codes, int bits) {
    std::vector<uint8_t> levels;
    for (uint8_t c : codes) levels.push_back(LevelOf(c, bits));
    return levels;
}

// The packing that dithering relies on: with weights 0, 1, 0 a pixel of equal
// channels CodeAsByte(c) gives exactly code c in every field of every format.
TEST_F(GrayconvTest, EveryCodeOfEveryFormatPacksFromItsByte) {
    DirectPlugin plugin;
    for (const char *format : {"G1", "G2", "G4", "AG1", "AG2", "AG4", "A1", "A2", "A4"}) {
        SCOPED_TRACE(format);
        const DitherFields fields = FieldsToDither(FourCCFromText(format), true);
        // A field of 0 bits counts as one code, so the product below still works: AG4 gives 16 x
        // 16 = 256 pixels, G1 gives 2 x 1 and A2 gives 1 x 4.
        const uint32_t grays = 1u << fields.grayBits, alphas = 1u << fields.alphaBits;
        // Every pair of codes once, in one row.
        Image picture = MakeBgra8(grays * alphas, 1, WithAlpha);
        std::vector<uint8_t> &px = picture.levels[0][0].bytes;
        for (uint32_t g = 0; g < grays; ++g)
            for (uint32_t a = 0; a < alphas; ++a) {
                uint8_t *p = &px[4 * (g * alphas + a)];
                // Where the format has no gray field the channels get a fixed filler, and alpha is
                // opaque where there is no alpha field. The checks after decoding skip the missing
                // field in the same way.
                p[0] = p[1] = p[2] = fields.grayBits ? CodeAsByte(g, fields.grayBits) : 0x5A;
                p[3] = fields.alphaBits ? CodeAsByte(a, fields.alphaBits) : 255;
            }
        // With the weight of green at 1 and the others at 0 the gray is the green byte itself, so
        // no rounding of a weighted sum can move a value into a neighbouring code.
        const Image decoded = plugin.Decode(plugin.Encode(picture, std::string("+FourCC ") + format + " +red 0 +green 1 +blue 0"));
        const std::vector<uint8_t> &out = decoded.levels.at(0).at(0).bytes;
        ASSERT_EQ(out.size(), px.size());
        for (uint32_t g = 0; g < grays; ++g)
            for (uint32_t a = 0; a < alphas; ++a) {
                const uint8_t *p = &out[4 * (g * alphas + a)];
                // Pixel g x alphas + a carries the pair of codes (g, a), the same index as when
                // the row was filled. Checking both fields for all pairs shows that neither
                // disturbs the other.
                if (fields.grayBits) EXPECT_EQ(p[1], LevelOf(g, fields.grayBits)) << "gray code " << g;
                if (fields.alphaBits) EXPECT_EQ(p[3], LevelOf(a, fields.alphaBits)) << "alpha code " << a;
            }
    }
}

// Every level and face of the packed output decodes to the levels that
// dithering the plug-in's own G8 of that level (with the user's weights)
// chooses; alpha stays the plug-in's truncation unless --dither-alpha.
TEST_F(GrayconvTest, DitheredOutputDecodesToTheLevelsChosenFromThePluginsGray) {
    DirectPlugin plugin;
    const Image chart = ChartWithChain(0), cube = PatternTexture(kTextureCube, 16, 6, 5);
    // The chart is written as a single level and gets its chain from grayconv. The cube goes in
    // with its own five levels, so dithering is tested both on a chain built by the program and on
    // one it was given.
    WriteBytes(dir / "chart.png", Png(chart.levels[0][0]));
    WriteBytes(dir / "cube.dds", WriteDds(cube));
    // Not the defaults, and like them they truncate a neutral gray v to v - 1: only the
    // weights 0, 1, 0 keep the packing exact.
    const std::string weights = " +red 0.2 +green 0.7 +blue 0.1";
    const std::vector<std::string> weightFlags = {"--red", "0.2", "--green", "0.7", "--blue", "0.1"};
    struct Case {
        const char *format;
        std::vector<std::string> flags; // the file comes after them, so a bare --dither must leave it alone
        DitherMethod method;
        bool alpha;
        const char *file;
        const Image &source;
    } cases[] = {
        {"G1", {"--dither"}, DitherMethod::FloydSteinberg, false, "chart.png", chart},
        {"G2", {"--dither", "ordered"}, DitherMethod::Ordered, false, "chart.png", chart},
        {"G4", {"--dither=fs"}, DitherMethod::FloydSteinberg, false, "chart.png", chart},
        {"AG1", {"--dither", "ordered", "--dither-alpha"}, DitherMethod::Ordered, true, "chart.png", chart},
        {"AG2", {"--dither"}, DitherMethod::FloydSteinberg, false, "chart.png", chart},
        {"AG4", {"--dither-alpha", "--dither"}, DitherMethod::FloydSteinberg, true, "chart.png", chart},
        {"A2", {"--dither=ordered", "--dither-alpha"}, DitherMethod::Ordered, true, "chart.png", chart},
        {"AG2", {"--dither", "--dither-alpha"}, DitherMethod::FloydSteinberg, true, "cube.dds", cube},
    };
    // The expected picture is built in three steps: the plug-in's G8 of the source, the codes
    // DitherPlane chooses from that, and the levels of those codes. grayconv's file, decoded by
    // the plug-in, has to show exactly these.
    for (const Case &c : cases) {
        const std::string name = c.format, output = name + "-" + fs::path(c.file).stem().string() + ".dds";
        SCOPED_TRACE(output);
        std::vector<std::string> args = {"encode"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.insert(args.end(), {c.file, "-f", name, "-o", output, "-q"});
        // -m is for the PNG alone. A DDS keeps its own chain and would answer the flag with a
        // note, and stderr is expected to be empty.
        if (fs::path(c.file).extension() == ".png") args.insert(args.end(), {"-m", "0"});
        args.insert(args.end(), weightFlags.begin(), weightFlags.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        EXPECT_EQ(WithoutAlphaNotes(r.err), "");
        const Image decoded = plugin.Decode(ReadDds(ReadBytes(dir / output), plugin.formats));
        // G8 is packed as one byte a pixel, so the bytes of its levels can go straight into
        // DitherPlane as a plane of gray.
        const Image gray = plugin.Encode(c.source, "+FourCC G8" + weights);
        // The same format without dithering. It supplies the expected alpha for the cases where
        // alpha is left to the plug-in.
        const Image plain = plugin.Decode(plugin.Encode(c.source, "+FourCC " + name + weights));
        const DitherFields fields = FieldsToDither(FourCCFromText(c.format), c.alpha);
        ASSERT_EQ(decoded.LevelCount(), c.source.LevelCount());
        for (size_t i = 0; i < c.source.levels.size(); ++i)
            for (size_t j = 0; j < c.source.levels[i].size(); ++j) {
                const Surface &level = decoded.levels[i].at(j), &from = c.source.levels[i][j];
                // A2 has no gray field, so grayBits is 0 and there is nothing to choose; its alpha
                // is still checked below.
                if (fields.grayBits) {
                    const auto codes = DitherPlane(gray.levels[i][j].bytes, from.width, from.height, fields.grayBits, c.method);
                    EXPECT_TRUE(ChannelOf(level, 1) == Levels(codes, fields.grayBits)) << "gray, level " << i << " face " << j;
                }
                const std::vector<uint8_t> alpha = ChannelOf(level, 3);
                if (fields.alphaBits) {
                    // Alpha is dithered from the source's own bytes and not from a packed form,
                    // since no weights apply to it.
                    const auto codes = DitherPlane(ChannelOf(from, 3), from.width, from.height, fields.alphaBits, c.method);
                    EXPECT_TRUE(alpha == Levels(codes, fields.alphaBits)) << "alpha, level " << i << " face " << j;
                } else {
                    EXPECT_TRUE(alpha == ChannelOf(plain.levels[i][j], 3)) << "alpha, level " << i << " face " << j;
                }
            }
    }
}

// Where nothing has 1, 2 or 4 bits to dither, --dither changes no byte and says so.
TEST_F(GrayconvTest, DitherLeavesOtherFormatsByteForByte) {
    WriteBytes(dir / "chart.png", Png(MakeTestChart().levels[0][0]));
    DirectPlugin plugin;
    const Image source = MakeTestChart();
    // The first three have 8 bits in every field. A4 is here because its alpha is dithered only
    // when --dither-alpha asks for it, so a plain --dither finds nothing in it.
    for (const char *format : {"G8", "AG8", "A8", "A4"}) {
        SCOPED_TRACE(format);
        const std::string name = format;
        // -m 1 matches `source`, which is the chart without a chain; more levels in the file would
        // fail the comparison.
        const RunResult r = Run({"encode", "chart.png", "--dither", "-f", name, "-m", "1", "-o", name + ".dds", "--options", kWeights});
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        EXPECT_NE(r.err.find("note: nothing in " + name + " to dither"), std::string::npos) << r.err;
        ExpectSameTexture(plugin.Encode(source, "+FourCC " + name + " " + kWeights),
                          ReadDds(ReadBytes(dir / (name + ".dds")), plugin.formats), name);
    }
}

// What dithering is for: from a little distance (after a blur of sigma 1
// pixel) the dithered picture is much nearer the plug-in's G8 than truncation,
// with either filter. Prints the figures the README quotes.
TEST_F(GrayconvTest, DitherBeatsTruncationAfterABlur) {
    DirectPlugin plugin;
    const struct {
        const char *name;
        Image picture;
    } pictures[] = {{"chart", MakeTestChart()}, {"landscape", MakeLandscape()}};
    // Index 0 is plain truncation, 1 Floyd-Steinberg and 2 ordered. The order is used again below,
    // where ways[w][1] names the method and blurred[0] is the figure to beat.
    const std::vector<std::string> ways[] = {{}, {"--dither", "fs"}, {"--dither", "ordered"}};
    for (const auto &p : pictures) {
        const std::string file = std::string(p.name) + ".png";
        WriteBytes(dir / file, Png(p.picture.levels[0][0]));
        // The plug-in's 8-bit gray is the reference for all nine outputs of a picture. The
        // original colours would not do, since the conversion to gray would then count as an error
        // too.
        const Surface reference = plugin.Decode(plugin.Encode(p.picture, std::string("+FourCC G8 ") + kWeights)).levels[0][0];
        for (const char *format : {"G1", "G2", "G4"}) {
            SCOPED_TRACE(file + ", " + format);
            std::string figures;
            double blurred[3] = {};
            for (size_t w = 0; w < 3; ++w) {
                const std::string out = std::string(p.name) + "-" + format + "-" + std::to_string(w) + ".dds";
                std::vector<std::string> args = {"encode", file, "-f", format, "-o", out, "--options", kWeights};
                args.insert(args.end(), ways[w].begin(), ways[w].end());
                // No -m is given, so the file holds the full chain; level 0 alone is measured.
                ASSERT_EQ(Run(args).exitCode, 0u);
                const Surface level0 = plugin.Decode(ReadDds(ReadBytes(dir / out), plugin.formats)).levels[0][0];
                blurred[w] = BlurredChannelPsnr(level0, reference, 1).value();
                char text[80];
                // ways[0] is empty, so the label of the first entry is written out here instead of
                // being read from it.
                std::snprintf(text, sizeof text, "  %s %.2f / %.2f dB", w == 0 ? "truncated" : ways[w][1].c_str(),
                              ChannelPsnr(level0, reference, 1).value(), blurred[w]);
                figures += text;
            }
            std::printf("%-10s %-3s gray PSNR plain / blurred:%s\n", p.name, format, figures.c_str());
            // PSNR is logarithmic: 10 dB more means a mean squared error ten times smaller. The
            // blurred figures are compared, because pixel by pixel a dithered picture is meant to
            // differ.
            EXPECT_GT(blurred[1], blurred[0] + 10.0) << "Floyd-Steinberg";
            EXPECT_GT(blurred[2], blurred[0] + 10.0) << "ordered";
        }
    }
}

// The README's figures are measured on docs/landscape.png: it must be exactly the generator's picture.
TEST_F(GrayconvTest, TheLandscapeFileIsTheGeneratedPicture) {
    const std::vector<uint8_t> file = ReadBytes(ExeFolder() + GRAYCONV_DOCS_FROM_EXE "/landscape.png");
    // Stops here when the file was not found, so the message below is kept for a picture that
    // really differs.
    ASSERT_FALSE(file.empty());
    const Image generated = MakeLandscape();
    // Decoded pixels are compared, not file bytes, so the file may be compressed in another way
    // and still pass.
    if (DecodePicture(file, FileKind::Png).levels.at(0).at(0).bytes != generated.levels[0][0].bytes) {
        const std::string fresh = ExeFolder() + "landscape.png";
        // On a mismatch the current drawing is written next to the test program, ready to be
        // copied. The test does not replace the file in the documents itself.
        WriteBytes(fresh, Png(generated.levels[0][0]));
        ADD_FAILURE() << "docs/landscape.png is not what MakeLandscape() draws; copy " << fresh << " over it";
    }
}

// Every line of what a new user hit, as the command now behaves.
TEST_F(GrayconvTest, WhatANewUserHitBehavesAsTexconvUsersExpect) {
    // 256 x 256, opaque: no row is noted for the alpha that a gray format drops.
    Surface opaque = MakeTestChart().levels[0][0];
    for (size_t at = 3; at < opaque.bytes.size(); at += 4) opaque.bytes[at] = 255;
    const auto chart = Png(opaque);
    // 256 halves eight times down to 1, so the full chain has nine levels.
    const uint32_t chartLevels = 9;
    WriteBytes(dir / "x.png", chart);
    WriteBytes(dir / "y.png", chart);
    WriteBytes(dir / "photo.png", chart);
    const std::vector<uint8_t> tex = WriteDds(PatternTexture(kTexture2D, 8, 1, 1));
    WriteBytes(dir / "tex.dds", tex);
    fs::create_directories(dir / "existing_dir");
    fs::create_directories(dir / "somedir");
    for (const char *face : {"px", "nx", "py", "ny", "pz", "nz"})
        WriteBytes(dir / (std::string(face) + ".png"), Png(PatternTexture(kTexture2D, 8, 1, 1).levels[0][0]));
    WriteBytes(dir / fs::u8path("caf\xC3\xA9-\xE6\x97\xA5.png"), chart);
    std::string longUtf8Name;
    // The letter takes 2 bytes in UTF-8, so 125 of them are 250 bytes, and "a.dds" brings the name
    // to 255, the limit used in the rows below. It is much shorter when counted in letters, which
    // tells the two ways of counting apart.
    for (int i = 0; i < 125; ++i) longUtf8Name += "\xC3\xA9"; // 250 bytes
    longUtf8Name += "a.dds";
    WriteBytes(dir / "typo.png", chart);
    DirectPlugin plugin;
    auto dds = [&](const std::string &name) { return ReadDds(ReadBytes(dir / name), plugin.formats); };
    // One row resets the settings: start from the defaults, whatever earlier tests stored.
    ASSERT_EQ(Run({"settings", "--reset"}).exitCode, 0u);
    // Taken after the reset. One row in the table resets again, which leads back to this same
    // text, so the comparison at the end holds.
    const std::string before = Run({"settings"}).out;
    // A typo is named, and nothing is converted, nor help printed in its place.
    const auto nothingDone = [&](const RunResult &r) {
        // Used by the rows that encode typo.png. No other row touches that file, so a typo.dds can
        // only come from a run that should have been refused.
        EXPECT_FALSE(fs::exists(dir / "typo.dds"));
        EXPECT_EQ(r.out, "");
    };

    // The rows run from top to bottom in one folder and build on each other. The first one writes
    // x.dds, which the row about an existing output later finds in its way; rows that would meet a
    // file of an earlier one pass -y or name another output. Keep the order when adding a row.
    struct Row {
        const char *hit;
        std::vector<std::string> args;
        unsigned exitCode;
        std::string errHas;                           // "" : stderr empty
        std::function<void(const RunResult &)> check; // more checks; may be empty
        const char *shell = "";                       // how the Unix side runs it (Run)
    } rows[] = {
        {"-h N is texconv's height", {"encode", "x.png", "-f", "G4", "-h", "64", "-q"}, 0, "",
         [&](const RunResult &) {
             // Giving one side leaves the other alone: the height becomes 64 and the width stays
             // 256.
             const Image d = dds("x.dds");
             EXPECT_EQ(d.height, 64u);
             EXPECT_EQ(d.width, 256u);
         }},
        {"-h without a number stays help", {"encode", "-h"}, 0, "",
         [](const RunResult &r) { EXPECT_NE(r.out.find("--height N"), std::string::npos) << r.out; }},
        {"-h followed by a typo of a number", {"encode", "typo.png", "-f", "G4", "-h", "25b"}, 2,
         "--height wants a whole number from 1 to 65536, not '25b'", nothingDone},
        {"-h followed by a word", {"encode", "typo.png", "-f", "G4", "-h", "abc"}, 2, "not 'abc'", nothingDone},
        {"-h last, its number forgotten", {"encode", "typo.png", "-f", "G4", "-h"}, 2, "-h needs a value (N)", nothingDone},
        {"--dither with a misspelt method", {"encode", "typo.png", "--dither", "floyd", "-f", "G4"}, 2,
         "--dither takes fs or ordered, not 'floyd'", nothingDone},
        {"assemble -o naming a picture type", {"assemble", "cube", "px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png", "-o", "cube.png"},
         2, "assemble writes DDS files; a '.png' file cannot hold a cube",
         [&](const RunResult &) { EXPECT_FALSE(fs::exists(dir / "cube.png")); }},
        {"-? is help", {"decode", "-?"}, 0, "", [](const RunResult &r) { EXPECT_NE(r.out.find("usage: grayconv decode"), std::string::npos); }},
        {"help COMMAND is help", {"help", "assemble"}, 0, "", [](const RunResult &r) { EXPECT_NE(r.out.find("+X -X"), std::string::npos); }},
        {"settings --set garbage", {"settings", "--set", "garbage"}, 2, "'garbage'", {}},
        {"--options with an unknown keyword", {"encode", "x.png", "-y", "--options", "+bogus 1"}, 2, "'+bogus'", {}},
        {"--options with a keyword and no value", {"encode", "x.png", "-y", "--options", "+red"}, 2, "'+red' needs a value", {}},
        {"--options with a value that is no number", {"encode", "x.png", "-y", "--options", "+x=0.5kg"}, 2, "'0.5kg'", {}},
        {"settings --set with a weight above 1", {"settings", "--set", "+red 2"}, 2, "'+red 2'", {}},
        {"--red below 0", {"encode", "x.png", "-y", "--red", "-1"}, 2, "'+red -1'", {}},
        {"-o naming an existing folder", {"encode", "x.png", "-o", "existing_dir", "-q"}, 0, "",
         [&](const RunResult &) { EXPECT_EQ(dds("existing_dir/x.dds").LevelCount(), int32_t(chartLevels)); }},
        {"-o naming an existing folder, with -y", {"encode", "x.png", "-o", "existing_dir", "-y", "-q"}, 0, "", {}},
        {"a folder as an input", {"encode", "somedir"}, 1, "somedir: a folder, not a file", {}},
        {"a missing input", {"encode", "nothere.png"}, 1, "nothere.png: no such file", {}},
        {"decode of a PNG without -o", {"decode", "photo.png"}, 1, "photo.png: a PNG holds nothing to decode",
         [&](const RunResult &) { EXPECT_EQ(ReadBytes(dir / "photo.png"), chart); }},
        {"an output that would replace its input", {"encode", "tex.dds", "-f", "G4", "-y"}, 1,
         "tex.dds: the output would replace the input", {}},
        // The input named another way: on Windows also in another case.
        {"-o naming the input", {"encode", "tex.dds", "-f", "G4", "-o", kNamesFoldCase ? "./TEX.dds" : "./tex.dds", "-y"}, 1,
         "tex.dds: the output would replace the input",
         [&](const RunResult &) { EXPECT_EQ(ReadBytes(dir / "tex.dds"), tex); }},
        {"assemble -o naming one of its pictures",
         {"assemble", "volume", "x.png", "y.png", "-o", kNamesFoldCase ? "./Y.png" : "./y.png", "-y"}, 2,
         "the output would replace 'y.png'", [&](const RunResult &) { EXPECT_EQ(ReadBytes(dir / "y.png"), chart); }},
        {"-w and -h past the memory limit", {"encode", "x.png", "-w", "65536", "-h", "65536", "-o", "huge.dds"}, 1,
         "x.png: a 65536 x 65536 image needs more than the pixel memory limit",
         [&](const RunResult &) { EXPECT_FALSE(fs::exists(dir / "huge.dds")); }},
        {"-f XX over a batch is refused once", {"encode", "x.png", "y.png", "-f", "XX"}, 2, "unknown format 'XX'",
         [](const RunResult &r) {
             // stdout stays empty and "XX" occurs once in stderr, since the first and the last
             // find agree. With two inputs, a check made for each file would print it twice.
             EXPECT_EQ(r.out, "") << "no file is read";
             EXPECT_EQ(r.err.find("XX"), r.err.rfind("XX")) << r.err;
         }},
        {"-f in any case", {"encode", "y.png", "-f", "ag4", "-q"}, 0, "",
         [&](const RunResult &) { EXPECT_EQ(FourCCText(dds("y.dds").fourCC), "AG4"); }},
#if defined(_WIN32)
        // Through a pipe, which ends with grayconv although the call started the prefix's server.
        {"the first run says it prepares the Wine prefix", {}, 0, "preparing the Wine prefix in ",
         [](const RunResult &r) { EXPECT_NE(r.out.find("FourCC"), std::string::npos) << r.out; },
         "p=$(mktemp -d); { GRAYCONV_BUILD=win32 GRAYCONV_WINEPREFIX=$p/prefix {wrapper} formats; echo $? >$p/s; } | cat; s=$(cat $p/s); "
         "WINEPREFIX=$p/prefix wineserver -k; rm -rf $p; (exit $s)"},
        {"settings --window without a display", {"settings", "--window"}, 1, "no display", {}, "env -u DISPLAY {grayconv}"},
#else
        {"settings --window in a build without the page", {"settings", "--window"}, 2,
         "--window: the parameters page is a Windows window", {}},
#endif
        {"the progress bar on a terminal", {"encode", "photo.png", "-f", "G4", "-o", "bar.dds"}, 0, "",
         [](const RunResult &r) {
             // Wine's console spells a space as cursor moves; an escape holds neither "[." nor "[#".
             const size_t reading = r.out.find("reading"), bar = std::min(r.out.find("[."), r.out.find("[#"));
             // min picks whichever spelling of the bar comes first. When neither is there both are
             // npos, and the first check fails.
             EXPECT_NE(bar, std::string::npos) << r.out;
             EXPECT_LT(reading, bar) << "the bar after the file's reading line:\n" << r.out;
             EXPECT_LT(r.out.size(), 1000u) << "a short log: a few redraws a second";
         },
         "script -q -e -c '{grayconv}' /dev/null"},
        {"--out-dir with missing levels", {"encode", "x.png", "--out-dir", "a/b/c", "-q"}, 0, "",
         [&](const RunResult &) { EXPECT_TRUE(fs::exists(dir / "a" / "b" / "c" / "x.dds")); }},
        {"a full disk", {"encode", "x.png", "-o", "/dev/full", "-y", "-q"}, 1, "cannot write /dev/full: ",
         [](const RunResult &r) { EXPECT_EQ(r.err.find("Success"), std::string::npos) << r.err; }},
        {"an existing output", {"encode", "x.png", "-f", "G1"}, 1, "x.dds exists (-y overwrites it)", {}},
        {"a name with non-ASCII letters", {"encode", "caf\xC3\xA9-\xE6\x97\xA5.png", "-f", "G2"}, 0, "",
         [](const RunResult &r) { EXPECT_NE(r.out.find("writing caf\xC3\xA9-\xE6\x97\xA5.dds"), std::string::npos) << r.out; }},
        // The longest names the file system takes (255 bytes), with a temporary file beside them.
        {"an output name of 255 bytes", {"encode", "x.png", "-o", std::string(251, 'n') + ".dds", "-f", "G1", "-q"}, 0, "",
         [&](const RunResult &) { EXPECT_EQ(dds(std::string(251, 'n') + ".dds").LevelCount(), int32_t(chartLevels)); }},
        {"an output name of 255 UTF-8 bytes", {"encode", "x.png", "-o", longUtf8Name, "-f", "G1", "-q"}, 0, "",
         [&](const RunResult &) { EXPECT_TRUE(fs::exists(dir / fs::u8path(longUtf8Name))); }},
        {"settings can be reset", {"settings", "--reset"}, 0, "",
         [&](const RunResult &) {
             // Found at position 0, so the format and weights open the output; more text may
             // follow.
             EXPECT_EQ(Run({"settings"}).out.find("format G8, weights red 0.3086, green 0.6094, blue 0.082"), 0u);
         }},
        {"cube maps can be built", {"assemble", "cube", "px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png", "-o", "cube.dds", "-q"}, 0, "",
         [&](const RunResult &) {
             // Faces of 8 x 8 give four levels, although no count was asked for.
             const Image cube = dds("cube.dds");
             EXPECT_EQ(cube.textureType, kTextureCube);
             EXPECT_EQ(cube.LevelCount(), 4);
         }},
        {"without -m the full chain", {"encode", "photo.png", "-f", "A8", "-q"}, 0, "",
         [&](const RunResult &) { EXPECT_EQ(dds("photo.dds").LevelCount(), int32_t(chartLevels)); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.hit);
        // An empty shell text means a plain run. The rows that need a terminal, a pipe or a
        // changed environment bring their own command.
        const RunResult r = Run(row.args, {}, row.shell);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
        // An empty errHas is the stricter case: nothing at all may be on stderr, so a stray note
        // fails the row.
        if (row.errHas.empty()) EXPECT_EQ(r.err, "");
        else EXPECT_NE(r.err.find(row.errHas), std::string::npos) << r.err;
        if (row.check) row.check(r);
    }
    EXPECT_EQ(Run({"settings"}).out, before) << "refused settings changed nothing";
    // Looks at the top level of the test's folder once, after the last row, so it covers the
    // temporary files of refused, failed and successful runs together.
    for (const auto &entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().u8string().find(".tmp"), std::string::npos) << "a temporary file is left";
}

// Copied into a folder whose name the ANSI code page cannot spell, grayconv
// finds and loads its plug-in and converts files in and out of that folder.
TEST_F(GrayconvTest, RunsFromAFolderWithLettersBeyondTheAnsiCodePage) {
    const std::string home = "d\xC3\xA9 j\xC3\xA0 \xC3\xBC/\xE6\x97\xA5\xE6\x9C\xAC/"; // "dé jà ü/日本/"
    fs::create_directories(dir / fs::u8path(home));
    // Copies the program together with the files it needs, so that a plug-in found next to the
    // test program could not stand in for the copied one. Links are copied as links.
    for (const std::string &file : ProgramFiles())
        fs::copy_file(fs::u8path(ExeFolder() + file), dir / fs::u8path(home + file), fs::copy_options::copy_symlinks);
    // Run starts this copy from now on. The first of the program's files is the one to start.
    program = dir / fs::u8path(home + ProgramFiles()[0]);

    // Printing the plug-in's version takes a loaded plug-in, so this is the shortest check that it
    // was found in the new folder.
    const RunResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0u) << version.err;
    EXPECT_NE(version.out.find("plug-in version 1."), std::string::npos) << version.out;
    const Image chart = MakeTestChart();
    WriteBytes(dir / fs::u8path(home + "chart.png"), Png(chart.levels[0][0]));
    std::vector<std::string> args = {"encode", home + "chart.png", "-f", "AG4", "-m", "1", "-q"};
    args.insert(args.end(), kWeightFlags.begin(), kWeightFlags.end());
    const RunResult encode = Run(args);
    EXPECT_EQ(encode.exitCode, 0u) << encode.err;
    const RunResult decode = Run({"decode", home + "chart.dds", "-o", home + "back.dds", "-q"});
    EXPECT_EQ(decode.exitCode, 0u) << decode.err;
    DirectPlugin plugin;
    const Image packed = ReadDds(ReadBytes(dir / fs::u8path(home + "chart.dds")), plugin.formats);
    ExpectSameTexture(plugin.Encode(chart, std::string("+FourCC AG4 ") + kWeights), packed, "chart.dds");
    ExpectSameTexture(plugin.Decode(packed), ReadDds(ReadBytes(dir / fs::u8path(home + "back.dds")), plugin.formats),
                      "back.dds");
    std::vector<std::string> names;
    // Listed before the demo below writes its folder here. The expected names are the program's
    // files, the picture and the two DDS files, so a temporary file or a file with a mangled name
    // fails the comparison.
    for (const auto &entry : fs::directory_iterator(dir / fs::u8path(home))) names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = ProgramFiles();
    expected.insert(expected.end(), {"back.dds", "chart.dds", "chart.png"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << "no temporary file is left";
    // The demo writes many files from one run, with the output folder itself below the folder with
    // the unusual letters.
    const RunResult demo = Run({"demo", home + "chart.png", "--out-dir", home + "demo", "-q"});
    EXPECT_EQ(demo.exitCode, 0u) << demo.err;
    EXPECT_TRUE(fs::exists(dir / fs::u8path(home + "demo/contact-sheet.png")));
}

TEST_F(GrayconvTest, ParallelBatchesMatchSequentialOnes) {
    for (int i = 0; i < 24; ++i)
        WriteBytes(dir / ("p" + std::to_string(100 + i) + ".png"), Png(PatternTexture(kTexture2D, 16u + uint32_t(i), 1, 1).levels[0][0]));
    // Replaces one of the 24 pictures, so the two runs also have to agree on where an error
    // message appears and on the exit code.
    WriteBytes(dir / "p105.png", {1, 2, 3}); // a bad file among them
    const RunResult one = Run({"encode", "p*.png", "-f", "AG2", "--out-dir", "out", "-j", "1"});
    // Moved away so that the second run can write to the same "out". With another folder name the
    // "writing" lines would differ, and the two outputs could not be compared as text.
    fs::rename(dir / "out", dir / "one");
    const RunResult many = Run({"encode", "p*.png", "-f", "AG2", "--out-dir", "out", "-j", "8"});
    EXPECT_EQ(one.exitCode, 1u);
    EXPECT_EQ(many.exitCode, one.exitCode);
    // The whole text is compared. With eight jobs the files finish in a changing order, so the
    // messages have to be put out in the order of the inputs.
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
    size_t compared = 0;
    for (const auto &entry : fs::directory_iterator(dir / "one")) {
        EXPECT_EQ(ReadBytes(dir / "out" / entry.path().filename()), ReadBytes(entry.path())) << entry.path();
        ++compared;
    }
    // 24 inputs less the bad one. The count guards the loop, which would pass on an empty folder.
    EXPECT_EQ(compared, 23u);
}

TEST_F(GrayconvTest, PatternsRecurseAndFileListsAddInputs) {
    fs::create_directories(dir / "in" / "sub");
    const auto png = Png(PatternTexture(kTexture2D, 4, 1, 1).levels[0][0]);
    WriteBytes(dir / "in" / "a.png", png);
    WriteBytes(dir / "in" / "sub" / "b.PNG", png);
    WriteBytes(dir / "in" / "sub" / "c.txt", {'x'});
    WriteBytes(dir / "-dash.png", png);
    // The list begins with a comment line ending in LF, followed by in/a.png ending in CR LF, so
    // one file covers both line ends.
    WriteBytes(dir / "list.txt", {'#', ' ', 'n', 'o', '\n', 'i', 'n', '/', 'a', '.', 'p', 'n', 'g', '\r', '\n'});
    EXPECT_EQ(Run({"encode", "-r", "in/*.png", "--out-dir", "out", "-q"}).exitCode, 0u);
    EXPECT_TRUE(fs::exists(dir / "out" / "a.dds"));
    // The file is called b.PNG and the pattern says *.png, so the match has to ignore the case of
    // letters as well.
    EXPECT_TRUE(fs::exists(dir / "out" / "sub" / "b.dds")) << "subfolders are kept below the output folder";
    EXPECT_FALSE(fs::exists(dir / "out" / "sub" / "c.dds"));
    // A folder linked in is walked; a link back up (a loop) is skipped, once, with a note.
    fs::create_directories(dir / "elsewhere");
    WriteBytes(dir / "elsewhere" / "d.png", png);
    ASSERT_EQ(Run({}, {}, "ln -s ../elsewhere in/linked && ln -s .. in/sub/up").exitCode, 0u);
    // "linked" leads to a folder outside "in" and is followed. "up" leads back to "in", above the
    // folder it stands in, and would make the walk endless.
    const RunResult linked = Run({"encode", "-r", "in/*.png", "--out-dir", "links", "-q"});
    EXPECT_EQ(linked.exitCode, 0u) << linked.err;
    EXPECT_TRUE(fs::exists(dir / "links" / "linked" / "d.dds"));
    EXPECT_TRUE(fs::exists(dir / "links" / "sub" / "b.dds"));
    EXPECT_FALSE(fs::exists(dir / "links" / "sub" / "up")) << "the loop is not followed";
    EXPECT_NE(linked.err.find("in/sub/up/: skipped, a link back to a folder above it"), std::string::npos) << linked.err;
    // The links are taken away so that the checks after this one see the plain folder again.
    ASSERT_EQ(Run({}, {}, "rm in/linked in/sub/up").exitCode, 0u);
    EXPECT_EQ(Run({"encode", "in/*.png", "--out-dir", "flat", "-q"}).exitCode, 0u);
    EXPECT_FALSE(fs::exists(dir / "flat" / "sub")) << "without -r, no subfolder";
    const RunResult none = Run({"encode", "in/*.tga"});
    EXPECT_EQ(none.exitCode, 1u);
    EXPECT_NE(none.err.find("in/*.tga: no files match"), std::string::npos) << none.err;
    // The output begins with in/a.png: the comment line is not taken as a name, and the CR is not
    // kept as part of the second line's.
    EXPECT_EQ(Run({"info", "--file-list", "list.txt"}).out.find(std::string("in/a.png") + kLineEnd + "  format"), 0u);
    WriteBytes(dir / "bom.txt", {0xEF, 0xBB, 0xBF, 'i', 'n', '/', 'a', '.', 'p', 'n', 'g', '\n'});
    const RunResult bom = Run({"info", "--file-list", "bom.txt"});
    EXPECT_EQ(bom.exitCode, 0u) << "a byte-order mark is not part of the first name\n" << bom.err;
    // Two inputs with one output: the second fails rather than racing the first.
    WriteBytes(dir / "in" / "a.dds", WriteDds(PatternTexture(kTexture2D, 4, 1, 1)));
    // The PNG and the DDS both come out as shared/a.dds. Two jobs make them run side by side, so
    // the clash has to be found before they start to write.
    const RunResult shared = Run({"encode", "in/a.png", "in/a.dds", "--out-dir", "shared", "-j", "2"});
    EXPECT_EQ(shared.exitCode, 1u);
    EXPECT_NE(shared.err.find("in/a.dds: shared/a.dds is already the output of in/a.png"), std::string::npos) << shared.err;
    // An output that is another input: refused whatever the order the files run in.
    const RunResult overInput = Run({"encode", "in/a.png", "in/a.dds", "-y", "-j", "2"});
    // Without an output folder in/a.png would be written to in/a.dds, the other input. -y allows
    // replacing an old output but not this, and the file's bytes are compared below.
    EXPECT_EQ(overInput.exitCode, 1u);
    EXPECT_NE(overInput.err.find("in/a.png: in/a.dds is also an input of this batch"), std::string::npos) << overInput.err;
    EXPECT_EQ(ReadBytes(dir / "in" / "a.dds"), WriteDds(PatternTexture(kTexture2D, 4, 1, 1)));
    // After "--" a name may begin with a dash; without it the name would be read as an option.
    EXPECT_EQ(Run({"encode", "-nologo", "-q", "--", "-dash.png"}).exitCode, 0u);
    EXPECT_TRUE(fs::exists(dir / "-dash.dds"));
}

// Every file below a folder, as paths relative to it with forward slashes; none when it is missing.
std::set<std::string> FilesBelow(const fs::path &root) {
    std::set<std::string> names;
    // With the error code a missing folder gives an iterator that is already at its end, so
    // callers can ask about an output folder that was never made.
    std::error_code missing;
    for (const auto &entry : fs::recursive_directory_iterator(root, missing))
        if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), root).generic_u8string());
    return names;
}

// A list as Windows PowerShell's > writes it: UTF-16LE with a byte-order mark, CR LF.
std::vector<uint8_t> Utf16List(const std::vector<std::string> &lines) {
    // FF FE is the byte-order mark of little-endian UTF-16, and `unit` writes each 16-bit unit low
    // byte first to match.
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    auto unit = [&bytes](uint32_t u) { bytes.insert(bytes.end(), {uint8_t(u & 0xFF), uint8_t(u >> 8)}); };
    for (const std::string &line : lines) {
        const std::string text = line + "\r\n";
        for (size_t i = 0; i < text.size();) {
            // The UTF-8 sequence at i: its lead byte says how many bytes follow.
            const auto lead = uint8_t(text[i]);
            // Example: the bytes E6 97 A5 have the lead E6, so two follow. The mask 0x3F >> 2
            // leaves 6 of the lead, and the next bytes add 6 bits each: 0x197, then 0x65E5. The
            // text has to be whole, valid UTF-8, since the bytes that follow are not checked.
            const size_t more = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
            uint32_t c = more == 0 ? lead : lead & (0x3Fu >> more);
            for (size_t k = 1; k <= more; ++k) c = c << 6 | (uint8_t(text[i + k]) & 0x3Fu);
            i += more + 1;
            if (c < 0x10000) {
                unit(c);
            } else {
                // Code points from 0x10000 up do not fit one unit. The amount above 0x10000 is
                // split into its upper and lower 10 bits, which go into a high and a low
                // surrogate.
                unit(0xD800 + ((c - 0x10000) >> 10));
                unit(0xDC00 + ((c - 0x10000) & 0x3FF));
            }
        }
    }
    return bytes;
}

// Same-named files of several folders keep their folders below the output
// folder; no entry of a list leads outside it.
TEST_F(GrayconvTest, FileListEntriesKeepTheirFoldersInsideTheOutputFolder) {
    const auto png = Png(PatternTexture(kTexture2D, 4, 1, 1).levels[0][0]);
    for (const char *name : {"a/t.png", "b/t.png", "b/c/t.png", "p/e.png", "p/q/f.png", "up.png", "abs.png",
                             "a/caf\xC3\xA9.png"}) {
        fs::create_directories((dir / fs::u8path(name)).parent_path());
        WriteBytes(dir / fs::u8path(name), png);
    }
    // The name of the test's own folder lets an entry go up and come back in again, as
    // "../name/up.png" does.
    const std::string here = dir.filename().string();
    const std::vector<std::string> entries = {
        "# textures of the level", "a/t.png", "  b/t.png  ", "./b//c/t.png", "p/*.png", "../" + here + "/up.png",
        (dir / "abs.png").string(), "a/caf\xC3\xA9.png"};
    WriteBytes(dir / "list.txt", Utf16List(entries));
    // Taken after the list was written, so that list.txt does not count as something the run
    // produced.
    const std::set<std::string> before = FilesBelow(dir);
    const RunResult r = Run({"encode", "--file-list", "list.txt", "-r", "-f", "G4", "--out-dir", "out", "-q"});
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(WithoutAlphaNotes(r.err), "");
    // Entries that stay below the current folder keep their subfolders, with "./" and doubled
    // slashes tidied away. The one that goes up and the absolute one land directly in the output
    // folder.
    EXPECT_EQ(FilesBelow(dir / "out"), (std::set<std::string>{"a/t.dds", "b/t.dds", "b/c/t.dds", "p/e.dds", "p/q/f.dds",
                                                              "up.dds", "abs.dds", "a/caf\xC3\xA9.dds"}));
    std::set<std::string> written = FilesBelow(dir);
    // What is left after removing the earlier names is what the run wrote, wherever below the
    // folder it is. Each of these paths has to begin with "out/", which rfind at position 0 tests.
    for (const std::string &name : before) written.erase(name);
    for (const std::string &name : written) EXPECT_EQ(name.rfind("out/", 0), 0u) << name << " is outside the output folder";

    struct Bad {
        const char *what;
        std::vector<uint8_t> list;
        const char *errHas;
    } bad[] = {
        {"a NUL byte", {'a', '/', 't', '.', 'p', 'n', 'g', '\n', 'b', 0, '\n'}, "the file list bad.txt: line 2 holds a NUL character"},
        {"UTF-16 without its byte-order mark", {'a', 0, '\n', 0}, "the file list bad.txt: line 1 holds a NUL character"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.what);
        WriteBytes(dir / "bad.txt", b.list);
        const RunResult refused = Run({"encode", "--file-list", "bad.txt", "--out-dir", "refused"});
        // A list that cannot be read as text is a mistake in the command, so exit code 2, and no
        // file named in its good lines is converted.
        EXPECT_EQ(refused.exitCode, 2u);
        EXPECT_NE(refused.err.find(b.errHas), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(dir / "refused"));
    }
    EXPECT_NE(Run({"encode", "--help"}).out.find("a line starting with # is a comment"), std::string::npos);
}

// N shards of a batch convert every file once between them, exactly as one run does.
TEST_F(GrayconvTest, ShardsTogetherGiveTheOutputsOfOneRun) {
    for (int i = 0; i < 11; ++i) {
        // Numbers divisible by 3 go into "y", four files, and the other seven into "x". The shards
        // therefore have to divide a batch that spans folders of different size.
        const fs::path name = dir / "in" / (i % 3 ? "x" : "y") / ("s" + std::to_string(i) + ".png");
        fs::create_directories(name.parent_path());
        WriteBytes(name, Png(PatternTexture(kTexture2D, 8u + uint32_t(i), 1, 1).levels[0][0]));
    }
    WriteBytes(dir / "in" / "x" / "bad.png", {1, 2, 3});
    const std::vector<std::string> batch = {"encode", "-r", "in/*.png", "-f", "AG4", "--out-dir", "out"};
    const RunResult one = Run(batch);
    EXPECT_EQ(one.exitCode, 1u) << "bad.png fails";
    // Makes room for the shards, which write to the same folder name so that their messages read
    // like those of the single run.
    fs::rename(dir / "out", dir / "one");
    const std::set<std::string> outputs = FilesBelow(dir / "one");
    ASSERT_EQ(outputs.size(), 11u);
    // A multiset keeps count of equal lines, so a file converted in two shards shows up as one
    // line too many even though the output files would look right.
    std::multiset<std::string> lines;
    int failedShards = 0;
    for (const char *shard : {"1/3", "2/3", "3/3"}) {
        std::vector<std::string> args = batch;
        args.insert(args.end(), {"--shard", shard, "-j", "2"});
        const RunResult part = Run(args);
        failedShards += part.exitCode == 1;
        // Whether a shard fails depends on whether bad.png fell to it. The expected exit code is
        // taken from its messages, so the test does not rely on how the names are divided.
        EXPECT_EQ(part.exitCode, part.err.find("bad.png") != std::string::npos ? 1u : 0u) << shard << ": " << part.err;
        std::istringstream out(part.out + part.err);
        for (std::string line; std::getline(out, line);) lines.insert(line);
    }
    // Exactly one of the three had the bad file.
    EXPECT_EQ(failedShards, 1);
    std::istringstream all(one.out + one.err);
    std::multiset<std::string> oneLines;
    for (std::string line; std::getline(all, line);) oneLines.insert(line);
    EXPECT_EQ(lines, oneLines) << "each file in one shard, with the messages of one run";
    EXPECT_EQ(FilesBelow(dir / "out"), outputs);
    for (const std::string &name : outputs) EXPECT_EQ(ReadBytes(dir / "out" / name), ReadBytes(dir / "one" / name)) << name;
    // One input and two shards: the second has position 2, which does not exist. An empty share is
    // a success, so that a script over all shards does not fail on a small batch.
    const RunResult empty = Run({"info", "in/y/s0.png", "--shard", "2/2"});
    EXPECT_EQ(empty.exitCode, 0u) << "a shard with nothing to do";
    EXPECT_EQ(empty.out, "");
    // Shard 3 of 2 cannot exist, which is an error in the command line.
    EXPECT_EQ(Run({"info", "in/y/s0.png", "--shard", "3/2"}).exitCode, 2u);
}

// Six pictures make a cube, slices a volume; encode and decode bring them back exactly.
TEST_F(GrayconvTest, AssembledCubesAndVolumesRoundTripThroughThePlugin) {
    DirectPlugin plugin;
    struct Case {
        const char *kind;
        int pictures;
        int32_t textureType, levels;
    } cases[] = {{"cube", 6, kTextureCube, 4}, {"volume", 5, kTextureVolume, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::string> args = {"assemble", c.kind};
        std::vector<Surface> faces;
        for (int i = 0; i < c.pictures; ++i) {
            // Gray with alpha, so that AG8 keeps every value.
            Surface s{8, 8, {}};
            for (size_t k = 0; k < 64; ++k) {
                // Each picture starts 40 higher than the one before, so the faces can be told
                // apart, and the steps of 5 wrap modulo 256 over the 64 pixels.
                const uint8_t v = uint8_t(k * 5 + size_t(i) * 40);
                s.bytes.insert(s.bytes.end(), {v, v, v, uint8_t(255 - k)});
            }
            const std::string name = std::string(c.kind) + std::to_string(i) + ".png";
            WriteBytes(dir / name, Png(s));
            args.push_back(name);
            faces.push_back(std::move(s));
        }
        const std::string out = std::string(c.kind) + ".dds";
        args.insert(args.end(), {"-o", out, "-m", std::to_string(c.levels)});
        const RunResult r = Run(args);
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        const Image assembled = ReadDds(ReadBytes(dir / out), plugin.formats);
        EXPECT_EQ(assembled.textureType, c.textureType);
        ASSERT_EQ(assembled.LevelCount(), c.levels);
        for (int32_t i = 0; i < c.levels; ++i)
            EXPECT_EQ(int32_t(assembled.levels[size_t(i)].size()), FacesAt(c.textureType, c.pictures, i)) << "level " << i;
        // Level 0 has to hold the pictures unchanged and in the order of the arguments; a swap of
        // two faces is found here before any packing.
        for (size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(assembled.levels[0][i].bytes, faces[i].bytes) << "face " << i;

        // AG8 is used since it has 8 bits for gray and 8 for alpha. With equal colour channels the
        // way there and back loses nothing, so the two textures can be compared byte for byte.
        ASSERT_EQ(Run({"encode", out, "-f", "AG8", "-o", "packed.dds", "-y"}).exitCode, 0u);
        ASSERT_EQ(Run({"decode", "packed.dds", "-o", "back.dds", "-y"}).exitCode, 0u);
        Image back = ReadDds(ReadBytes(dir / "back.dds"), plugin.formats);
        back.dataType = assembled.dataType;
        ExpectSameTexture(assembled, back, c.kind);
    }
    // Two pictures for a cube can be refused by counting arguments, so exit code 2. The pictures
    // of different size below have to be opened first, and that gives 1.
    EXPECT_EQ(Run({"assemble", "cube", "cube0.png", "cube1.png", "-o", "bad.dds"}).exitCode, 2u);
    WriteBytes(dir / "big.png", Png(PatternTexture(kTexture2D, 16, 1, 1).levels[0][0]));
    const RunResult mismatch = Run({"assemble", "volume", "volume0.png", "big.png", "-o", "bad.dds"});
    EXPECT_EQ(mismatch.exitCode, 1u);
    EXPECT_NE(mismatch.err.find("big.png: is 16 x 16, the first is 8 x 8"), std::string::npos) << mismatch.err;
    EXPECT_FALSE(fs::exists(dir / "bad.dds"));
    // Six faces of 4730 x 4730 pass the 512 MiB that encode reads: refused, not written.
    WriteBytes(dir / "face.png", Png(Surface{4730, 4730, std::vector<uint8_t>(size_t(4730) * 4730 * 4, 200)}));
    // 4730 x 4730 x 4 x 6 is 536949600, just over the limit of 536870912, while 4729 pixels a side
    // would still fit. -m 1 keeps the smaller levels out of the sum.
    const RunResult large = Run({"assemble", "cube", "face.png", "face.png", "face.png", "face.png", "face.png", "face.png",
                                 "-o", "large.dds", "-m", "1"});
    EXPECT_EQ(large.exitCode, 1u);
    EXPECT_NE(large.err.find("large.dds: the cube (4730 x 4730, cube map, 1 level, 6 faces) needs 536949600 bytes"),
              std::string::npos) << large.err;
    EXPECT_FALSE(fs::exists(dir / "large.dds"));
    // The limit is checked from the headers, before any slice is decoded: 300
    // slices of 2048 x 2048 took 3.8 GB and more than the address space.
    WriteBytes(dir / "slice.png", Png(Surface{2048, 2048, std::vector<uint8_t>(size_t(2048) * 2048 * 4, 90)}));
    std::vector<std::string> volume = {"assemble", "volume"};
    // The same small file 300 times: the size comes from the number of slices, and the test needs
    // no large input on disk.
    volume.insert(volume.end(), 300, "slice.png");
    volume.insert(volume.end(), {"-o", "volume300.dds"});
    const RunResult slices = Run(volume);
    EXPECT_EQ(slices.exitCode, 1u);
    EXPECT_NE(slices.err.find("volume300.dds: the volume (2048 x 2048, volume, 12 levels, 300 slices) needs "), std::string::npos)
        << slices.err;
    // A "reading" line would mean that a slice was opened for its pixels before the total was
    // checked.
    EXPECT_EQ(slices.out.find("reading"), std::string::npos) << "no slice decoded";
    EXPECT_FALSE(fs::exists(dir / "volume300.dds"));
}

// --- the mip chain and resizing ----------------------------------------------

const std::vector<std::string> kGreenOnly = {"--red", "0", "--green", "1", "--blue", "0"};

// A picture of one gray, opaque unless told otherwise. Any filter whose weights add up to 1 leaves
// it as it is, which makes errors at the edges visible.
Surface Flat(uint32_t w, uint32_t h, uint8_t gray, uint8_t alpha = 255) {
    Surface s{w, h, {}};
    for (size_t k = 0; k < size_t(w) * h; ++k) s.bytes.insert(s.bytes.end(), {gray, gray, gray, alpha});
    return s;
}

// A picture from a function of the pixel: (x, y) -> {gray, alpha}.
Surface Drawn(uint32_t w, uint32_t h, const std::function<std::pair<uint8_t, uint8_t>(uint32_t, uint32_t)> &at) {
    Surface s{w, h, {}};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // `at` is called once for each pixel, row by row from the top left. The test with
            // random dots relies on that, because its function moves a seed on at every call.
            const auto [g, a] = at(x, y);
            s.bytes.insert(s.bytes.end(), {g, g, g, a});
        }
    return s;
}

// Sets just what a flat picture needs; the other fields keep the defaults of Image.
Image OneLevel(const Surface &s, DataType type = WithAlpha) {
    Image image;
    image.dataType = type;
    image.width = s.width;
    image.height = s.height;
    image.levels = {{s}};
    return image;
}

// Encodes a picture or DDS into AG8 (gray = green) with the flags and gives its decoded levels.
class ChainRun {
public:
    // Holds references to the fixture and the driver, so an object of this class must not outlive
    // the test body that made it.
    ChainRun(GrayconvTest &test, DirectPlugin &plugin) : test_(test), plugin_(plugin) {}
    Image Encode(const std::string &file, std::vector<std::string> flags, const char *format = "AG8") {
        // The output has the same name in every call, hence -y. A caller that needs two chains
        // keeps the returned images, as the file of the first is gone after the second.
        std::vector<std::string> args = {"encode", file, "-f", format, "-o", "out.dds", "-y", "-q"};
        args.insert(args.end(), flags.begin(), flags.end());
        // Green alone makes the gray, so values from a drawn picture can be compared directly and
        // no weighted sum rounds them.
        args.insert(args.end(), kGreenOnly.begin(), kGreenOnly.end());
        const RunResult r = test_.RunIn(args);
        EXPECT_EQ(r.exitCode, 0u) << r.err;
        // An empty Image after a failure. The callers check the number of levels before they index
        // them, so the test stops there instead of reading a stale out.dds.
        if (r.exitCode != 0) return Image();
        return plugin_.Decode(ReadDds(ReadBytes(test_.Dir() / "out.dds"), plugin_.formats));
    }

private:
    GrayconvTest &test_;
    DirectPlugin &plugin_;
};

// The default channel is green, which stands for the gray in a decoded picture; 3 gives alpha.
uint8_t At(const Surface &s, uint32_t x, uint32_t y, int channel = 1) {
    return s.bytes[(size_t(y) * s.width + x) * 4 + size_t(channel)];
}

const char *const kFilters[] = {"box", "triangle", "lanczos", "kaiser"};

// Every filter, at odd and even sizes, 2D, cube and volume: levels of the host's
// sizes, a flat face staying exactly flat (nothing dropped, nothing from a
// neighbouring face), and an odd last column counted (5 x 5, white last column).
TEST_F(GrayconvTest, EveryFilterBuildsEveryShapeAtOddAndEvenSizes) {
    DirectPlugin plugin;
    ChainRun chain(*this, plugin);
    // `depth` doubles as the number of pictures: 1 for a 2D texture, 6 for a cube, and the slices
    // for a volume. The sizes cover odd ones, unequal sides and a width of 1, where one direction
    // has nothing left to halve.
    struct Shape {
        const char *name;
        int32_t type;
        uint32_t w, h;
        int32_t depth;
    } shapes[] = {{"2d-even", kTexture2D, 16, 8, 1}, {"2d-odd", kTexture2D, 7, 5, 1}, {"2d-1xN", kTexture2D, 1, 9, 1},
                  {"cube-odd", kTextureCube, 5, 5, 6}, {"cube-even", kTextureCube, 8, 8, 6},
                  {"volume-odd", kTextureVolume, 5, 3, 5}};
    for (const Shape &shape : shapes) {
        Image source;
        source.dataType = WithAlpha;
        source.textureType = shape.type;
        source.width = shape.w;
        source.height = shape.h;
        source.depth = shape.depth;
        // Faces of their own flat gray; a volume's slices all alike, so that it stays flat in depth too.
        source.levels.emplace_back();
        // Cube faces run from 30 to 205 in steps of 35. If a filter reached into a neighbouring
        // face, the mixture would show as a gray that belongs to neither.
        for (int32_t j = 0; j < shape.depth; ++j)
            source.levels[0].push_back(Flat(shape.w, shape.h, uint8_t(shape.type == kTextureVolume ? 90 : 30 + 35 * j)));
        std::vector<std::string> faces;
        for (size_t j = 0; j < source.levels[0].size(); ++j) {
            faces.push_back("face" + std::to_string(j) + ".png");
            WriteBytes(dir / faces.back(), Png(source.levels[0][j]));
        }
        for (const char *filter : kFilters) {
            SCOPED_TRACE(std::string(shape.name) + ", " + filter);
            std::string file = faces[0];
            if (shape.type != kTexture2D) {
                // Cubes and volumes get their chain where they are assembled.
                std::vector<std::string> args = {"assemble", shape.type == kTextureCube ? "cube" : "volume"};
                args.insert(args.end(), faces.begin(), faces.end());
                args.insert(args.end(), {"-o", "shape.dds", "-y", "-q", "-if", filter});
                const RunResult r = Run(args);
                ASSERT_EQ(r.exitCode, 0u) << r.err;
                file = "shape.dds";
            }
            const Image out = chain.Encode(file, {"-if", filter});
            // A volume's depth counts towards the length of its chain. The 5 x 3 volume of 5
            // slices goes 5, 2, 1 and has three levels; the 1 x 9 picture goes 9, 4, 2, 1 and has
            // four.
            const int32_t full = FullChainLength(shape.type == kTextureVolume ? std::max(shape.w, uint32_t(shape.depth)) : shape.w, shape.h);
            ASSERT_EQ(out.LevelCount(), full);
            for (int32_t i = 0; i < full; ++i) {
                ASSERT_EQ(int32_t(out.levels[size_t(i)].size()), FacesAt(shape.type, shape.depth, i)) << "level " << i;
                for (size_t j = 0; j < out.levels[size_t(i)].size(); ++j) {
                    const Surface &s = out.levels[size_t(i)][j];
                    EXPECT_EQ(s.width, MipSize(shape.w, i));
                    EXPECT_EQ(s.height, MipSize(shape.h, i));
                    // Exact equality: weights that add up to slightly less than 1 would darken a
                    // flat face by a step. Taking the gray from slice j is right for a smaller
                    // volume level too, because its slices are all 90.
                    EXPECT_TRUE(s.bytes == Flat(s.width, s.height, source.levels[0][j].bytes[1]).bytes) << "level " << i << " face " << j;
                }
            }
        }
    }
    // 5 x 5 with a white last column: box gives level 1 a right column of 2 / 5 white
    // (column 2 is split between both outputs), and every filter some white there.
    WriteBytes(dir / "col.png", Png(Drawn(5, 5, [](uint32_t x, uint32_t) { return std::pair<uint8_t, uint8_t>(x == 4 ? 255 : 0, 255); })));
    for (const char *filter : kFilters) {
        SCOPED_TRACE(filter);
        const Image out = chain.Encode("col.png", {"-if", filter});
        ASSERT_GE(out.LevelCount(), 2);
        const Surface &l1 = out.levels[1][0];
        for (uint32_t y = 0; y < 2; ++y) {
            // Five columns become two, each covering two and a half. The right one has half of
            // column 2 and all of 3 and 4, of which one is white: 1 / 2.5 of 255 is 102. A filter
            // that dropped the odd column would give 0.
            EXPECT_GT(At(l1, 1, y), 60) << "row " << y;
            if (std::string(filter) == "box") EXPECT_EQ(At(l1, 1, y), 102);
        }
    }
}

// A 1-pixel black and white checkerboard: light averages to 188 (half the light
// in sRGB) with -srgb, to the code 128 without.
TEST_F(GrayconvTest, SrgbFiltersTheCheckerboardInLinearLight) {
    DirectPlugin plugin;
    ChainRun chain(*this, plugin);
    WriteBytes(dir / "checker.png",
               Png(Drawn(64, 64, [](uint32_t x, uint32_t y) { return std::pair<uint8_t, uint8_t>((x + y) % 2 ? 255 : 0, 255); })));
    for (const char *filter : kFilters)
        for (const bool srgb : {true, false}) {
            SCOPED_TRACE(std::string(filter) + (srgb ? " -srgb" : ""));
            std::vector<std::string> flags = {"-if", filter, "-m", "2"};
            if (srgb) flags.push_back("-srgb");
            const Image out = chain.Encode("checker.png", flags, "G8");
            // Two levels are enough: the one filtered from the checkerboard is already flat, and
            // more would add nothing.
            ASSERT_EQ(out.LevelCount(), 2);
            const Surface &l1 = out.levels[1][0];
            // Inside, away from the clamped edges.
            for (uint32_t y = 4; y < 28; ++y)
                for (uint32_t x = 4; x < 28; ++x) {
                    // G8 is decoded to equal colour channels, so blue serves as well as green
                    // here.
                    const int v = At(l1, x, y, 0);
                    ASSERT_NEAR(v, srgb ? 188 : 128, 2) << x << ", " << y;
                }
        }
}

// A cut-out (opaque white beside transparent black): every pixel of every level
// that shows (alpha of 16 or more) keeps the white, where -sepalpha darkens the edge.
TEST_F(GrayconvTest, AlphaWeightingKeepsCutOutEdgesFromHalos) {
    DirectPlugin plugin;
    ChainRun chain(*this, plugin);
    // The cut lies after 29 columns, an odd number, so column 14 of level 1 covers one white and
    // one transparent pixel. Averaged without regard to alpha it would be a half gray; weighted by
    // alpha it stays white.
    WriteBytes(dir / "cut.png", Png(Drawn(64, 64, [](uint32_t x, uint32_t) {
                   return x < 29 ? std::pair<uint8_t, uint8_t>(255, 255) : std::pair<uint8_t, uint8_t>(0, 0);
               })));
    for (const char *filter : kFilters)
        for (const bool separate : {false, true}) {
            SCOPED_TRACE(std::string(filter) + (separate ? " -sepalpha" : ""));
            std::vector<std::string> flags = {"-if", filter};
            if (separate) flags.push_back("-sepalpha");
            const Image out = chain.Encode("cut.png", flags);
            ASSERT_EQ(out.LevelCount(), 7);
            int darkest = 255;
            // Starts at level 1, since level 0 is the picture itself and holds no mixed pixels.
            for (int32_t i = 1; i < out.LevelCount(); ++i) {
                const Surface &s = out.levels[size_t(i)][0];
                // The picture depends on x alone, so the first row of a level stands for the
                // others.
                for (uint32_t x = 0; x < s.width; ++x)
                    if (At(s, x, 0, 3) >= 16) darkest = std::min<int>(darkest, At(s, x, 0));
            }
            // Both directions are tested. The dark edge under -sepalpha proves that the picture
            // does provoke halos and that the other check is not passing for want of them.
            if (separate) EXPECT_LT(darkest, 200);
            else EXPECT_GE(darkest, 254);
        }
}

// 30 % random opaque dots: with -keepcoverage 0.5 every level of 16 x 16 or more
// keeps level 0's alpha-test coverage within 3 points.
TEST_F(GrayconvTest, KeepCoverageHoldsTheAlphaTestShareDownTheChain) {
    DirectPlugin plugin;
    ChainRun chain(*this, plugin);
    // A fixed seed, so the dots are the same on every run and a level that fails does so again.
    uint32_t seed = 12345;
    WriteBytes(dir / "dots.png", Png(Drawn(256, 256, [&seed](uint32_t, uint32_t) {
                   seed = seed * 1664525u + 1013904223u;
                   // Alpha is either 255 or 0, so level 0 has the same coverage at both
                   // references. The smaller levels have values in between, and there the
                   // reference makes a difference.
                   return (seed >> 8) % 100 < 30 ? std::pair<uint8_t, uint8_t>(200, 255) : std::pair<uint8_t, uint8_t>(40, 0);
               })));
    for (const char *filter : kFilters)
        for (const char *ref : {"0.5", "0.8"}) {
            SCOPED_TRACE(std::string(filter) + " " + ref);
            const Image out = chain.Encode("dots.png", {"-if", filter, "-keepcoverage", ref});
            ASSERT_EQ(out.LevelCount(), 9);
            // Measured from the file and not taken as 0.30, because the levels below have to
            // follow what the dots really cover.
            const double level0 = AlphaCoverage(out.levels[0][0], std::stod(ref));
            EXPECT_NEAR(level0, 0.30, 0.02);
            // In a 16 x 16 level one pixel is 0.4 points of coverage, in a 4 x 4 level 6.25, more
            // than the tolerance of 3. Hence the end at 16.
            for (int32_t i = 1; i < out.LevelCount() && out.levels[size_t(i)][0].width >= 16; ++i)
                EXPECT_NEAR(AlphaCoverage(out.levels[size_t(i)][0], std::stod(ref)), level0, 0.03) << "level " << i;
        }
}

// -wrap: a tile with a line on its seam builds the same chain however it is
// rolled, so its left and right edges agree; -mirror: the chain of a picture is
// the left half of the wrapped chain of the picture beside its mirror image.
TEST_F(GrayconvTest, WrapAndMirrorEdgesTileAndReflect) {
    DirectPlugin plugin;
    ChainRun chain(*this, plugin);
    auto tile = [](uint32_t shift) {
        return Drawn(32, 8, [shift](uint32_t x, uint32_t y) {
            // Moves the tile to the right by shift, around the edge. With 16 the bright line that
            // was on the seam at column 0 stands in the middle, where no filter needs to know what
            // lies beyond an edge.
            const uint32_t u = (x + 32 - shift) % 32;
            return std::pair<uint8_t, uint8_t>(u == 0 ? 250 : uint8_t(20 + 3 * u + y), 255);
        });
    };
    WriteBytes(dir / "tile.png", Png(tile(0)));
    WriteBytes(dir / "rolled.png", Png(tile(16)));
    auto picture = [](uint32_t x, uint32_t y) {
        const uint32_t u = x < 16 ? x : 31 - x; // the right half mirrors the left
        // The line of 250 lies at u = 0, on the outer edge, next to values of at most 20 + 9 x 15
        // + 7 = 162. An edge handled wrongly mixes in the wrong neighbour there and is off by far
        // more than the tolerance.
        return std::pair<uint8_t, uint8_t>(u == 0 ? 250 : uint8_t(20 + 9 * u + y), 255);
    };
    WriteBytes(dir / "pair.png", Png(Drawn(32, 8, picture)));
    WriteBytes(dir / "half.png", Png(Drawn(16, 8, picture)));
    for (const char *filter : kFilters) {
        SCOPED_TRACE(filter);
        const Image plain = chain.Encode("tile.png", {"-if", filter, "-wrap", "-m", "4"});
        const Image rolled = chain.Encode("rolled.png", {"-if", filter, "-wrap", "-m", "4"});
        const Image pair = chain.Encode("pair.png", {"-if", filter, "-wrap", "-m", "4"});
        const Image half = chain.Encode("half.png", {"-if", filter, "-mirror", "-m", "4"});
        ASSERT_EQ(plain.LevelCount(), 4);
        ASSERT_EQ(rolled.LevelCount(), 4);
        for (size_t i = 1; i < 4; ++i) {
            const Surface &a = plain.levels[i][0], &b = rolled.levels[i][0], &p = pair.levels[i][0], &h = half.levels[i][0];
            // The roll of 16 pixels halves with each level: 8, 4 and 2 in levels 1 to 3, whose
            // widths are 16, 8 and 4. It stays a whole number of pixels, so the two chains can be
            // matched exactly.
            const uint32_t shift = 16u >> i;
            for (uint32_t y = 0; y < a.height; ++y) {
                for (uint32_t x = 0; x < a.width; ++x)
                    ASSERT_NEAR(At(b, (x + shift) % a.width, y), At(a, x, y), 1) << "level " << i << " at " << x << ", " << y;
                for (uint32_t x = 0; x < h.width; ++x)
                    ASSERT_NEAR(At(h, x, y), At(p, x, y), 1) << "mirror, level " << i << " at " << x << ", " << y;
            }
        }
        // Clamped edges do not tile: the same comparison finds differences (a box's
        // halving reads no pixel beyond an edge).
        if (std::string(filter) == "box") continue;
        // Two levels suffice here: a difference in the first filtered one is all that is looked
        // for, and level 1 has a roll of 8.
        const Image clampA = chain.Encode("tile.png", {"-if", filter, "-m", "2"});
        const Image clampB = chain.Encode("rolled.png", {"-if", filter, "-m", "2"});
        const Surface &a = clampA.levels.at(1)[0], &b = clampB.levels.at(1)[0];
        int differing = 0;
        // Counts pixels that are off by more than the 1 allowed above. Without any, the wrapped
        // comparison would pass even if -wrap did nothing.
        for (uint32_t y = 0; y < a.height; ++y)
            for (uint32_t x = 0; x < a.width; ++x) differing += std::abs(At(b, (x + 8) % a.width, y) - At(a, x, y)) > 1;
        EXPECT_GT(differing, 0);
    }
}

// --round: every pixel of G1, G2, G4 and AG4's gray decodes to the level nearest
// to the plug-in's own G8 gray (same weights).
TEST_F(GrayconvTest, RoundGivesTheNearestLevelOfThePluginsGray) {
    DirectPlugin plugin;
    const Image chart = ChartWithChain(3);
    WriteBytes(dir / "chart.png", Png(chart.levels[0][0]));
    // One level of the plug-in's own G8, one byte a pixel, serves as the gray that the rounding
    // starts from; -m 1 below gives the encoded file one level to match.
    const Image gray = plugin.Encode(ChartWithChain(1), std::string("+FourCC G8 ") + kWeights);
    for (const char *format : {"G1", "G2", "G4", "AG4"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> args = {"encode", "chart.png", "--round", "-f", format, "-m", "1", "-o", "r.dds", "-y", "-q"};
        args.insert(args.end(), kWeightFlags.begin(), kWeightFlags.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        const Image decoded = plugin.Decode(ReadDds(ReadBytes(dir / "r.dds"), plugin.formats));
        // The number of gray bits is asked of FieldsToDither, with alpha left out. For AG4 that
        // means the gray field alone is checked.
        const int bits = FieldsToDither(FourCCFromText(format), false).grayBits;
        const std::vector<uint8_t> &g = gray.levels[0][0].bytes, got = ChannelOf(decoded.levels[0][0], 1);
        ASSERT_EQ(got.size(), g.size());
        for (size_t k = 0; k < g.size(); ++k) {
            int best = 0;
            // Tries all codes and keeps the closest. The comparison is strict, so of two levels
            // equally near the one tried first stays, and the program has to settle such a tie in
            // the same way.
            for (uint32_t code = 0; code < (1u << bits); ++code)
                if (std::abs(int(LevelOf(code, bits)) - g[k]) < std::abs(best - g[k])) best = LevelOf(code, bits);
            ASSERT_EQ(got[k], best) << "pixel " << k << ", gray " << int(g[k]);
        }
    }
}

// --background: a picture with alpha encoded into G8 is the plug-in's gray of
// the picture composited over the colour, within one step.
TEST_F(GrayconvTest, BackgroundFlattensOverTheColour) {
    DirectPlugin plugin;
    Surface picture{16, 16, {}};
    // In the order blue, green, red, alpha. Alpha is 17k modulo 256, and as 17 is odd the 256
    // pixels take each alpha value once, from fully transparent to opaque.
    for (size_t k = 0; k < 256; ++k) picture.bytes.insert(picture.bytes.end(), {uint8_t(k), uint8_t(255 - k), uint8_t(k * 3), uint8_t(k * 17)});
    WriteBytes(dir / "a.png", Png(picture));
    struct Case {
        const char *flag;
        uint8_t r, g, b;
    } cases[] = {{"3366CC", 0x33, 0x66, 0xCC}, {"#ffffff", 255, 255, 255}, {"#000000", 0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flag);
        std::vector<std::string> args = {"encode", "a.png", "--background", c.flag, "-f", "G8", "-m", "1", "-o", "b.dds", "-y", "-q"};
        args.insert(args.end(), kWeightFlags.begin(), kWeightFlags.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        Surface composite = picture;
        // The flag is written red first, the pixels are stored blue first, so the colour is turned
        // round here.
        const double bg[3] = {double(c.b), double(c.g), double(c.r)};
        for (size_t k = 0; k < 256; ++k) {
            uint8_t *p = &composite.bytes[4 * k];
            // The usual mixture, rounded to the nearest byte. For pixel 1 over 3366CC, blue is 1
            // with alpha 17: (1 x 17 + 204 x 238) / 255 = 190.5, stored as 190.
            for (int ch = 0; ch < 3; ++ch) p[ch] = uint8_t(std::lround((p[ch] * p[3] + bg[ch] * (255 - p[3])) / 255.0));
            p[3] = 255;
        }
        const Image expected = plugin.Encode(OneLevel(composite, Opaque), std::string("+FourCC G8 ") + kWeights);
        const Image got = ReadDds(ReadBytes(dir / "b.dds"), plugin.formats);
        ASSERT_EQ(got.levels[0][0].bytes.size(), expected.levels[0][0].bytes.size());
        // Both sides are packed G8, one byte a pixel. The step of 1 allows for the program
        // rounding its composite at another point than this test does.
        for (size_t k = 0; k < 256; ++k)
            EXPECT_NEAR(got.levels[0][0].bytes[k], expected.levels[0][0].bytes[k], 1) << "pixel " << k;
    }
}

// decode --sheet: one picture of every level and face, a level per row for a
// cube, each tile showing its face's own gray, labelled; one input, a .png.
TEST_F(GrayconvTest, DecodeSheetShowsEveryLevelAndFace) {
    DirectPlugin plugin;
    Image cube;
    cube.dataType = WithAlpha;
    cube.textureType = kTextureCube;
    cube.width = cube.height = 8;
    cube.depth = 6;
    cube.levels.emplace_back();
    // Grays from 20 to 220 in steps of 40, one for each face. They are flat, so a face keeps its
    // gray in every level and the sheet can be checked by one pixel in each tile.
    for (int j = 0; j < 6; ++j) cube.levels[0].push_back(Flat(8, 8, uint8_t(20 + 40 * j)));
    BuildMipChain(cube, 0);
    // Weights 0, 1, 0 carry the gray into AG8 unchanged, so the numbers above can be expected in
    // the sheet.
    WriteBytes(dir / "cube.dds", WriteDds(plugin.Encode(cube, "+FourCC AG8 +red 0 +green 1 +blue 0")));
    const RunResult r = Run({"decode", "cube.dds", "--sheet", "sheet.png"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_NE(r.out.find("writing sheet.png (every level and face of 8 x 8, cube map, 4 levels, 6 faces)"), std::string::npos) << r.out;
    const Image sheet = DecodePicture(ReadBytes(dir / "sheet.png"), FileKind::Png);
    // Tiles of 256 pixels, 12 apart, with two 20-pixel label lines and 4 more below each.
    const uint32_t tile = 256, pad = 12, label = 44;
    // Six tiles of 256 with gaps of 12 make 12 + 6 x 268 = 1620 pixels, four rows with their
    // labels 12 + 4 x 312 = 1260. A chain of four levels or six faces counted wrongly changes one
    // of the two.
    ASSERT_EQ(sheet.width, pad + 6 * (tile + pad));
    ASSERT_EQ(sheet.height, pad + 4 * (tile + label + pad));
    const Surface &s = sheet.levels[0][0];
    for (uint32_t level = 0; level < 4; ++level)
        for (uint32_t face = 0; face < 6; ++face) {
            // The middle of a tile, well away from gap and label. For level 1 and face 2 that is x
            // = 12 + 536 + 128 = 676 and y = 12 + 312 + 128 = 452. The 1 x 1 level fills its tile
            // as well.
            const uint32_t x = pad + face * (tile + pad) + tile / 2, y = pad + level * (tile + label + pad) + tile / 2;
            EXPECT_EQ(At(s, x, y), 20 + 40 * face) << "level " << level << " face " << face;
        }
    // The sheet takes the place of the picture that decode would otherwise write under the input's
    // name.
    EXPECT_FALSE(fs::exists(dir / "cube.png"));
    // The second input is a valid file, so the refusal below is about the number of inputs and not
    // about a missing one.
    fs::copy_file(dir / "cube.dds", dir / "other.dds");
    EXPECT_EQ(Run({"decode", "cube.dds", "other.dds", "--sheet", "two.png"}).exitCode, 2u);
    EXPECT_EQ(Run({"decode", "cube.dds", "--sheet", "sheet.bmp"}).exitCode, 2u);
}

// -w/-h to a size whose level 0 fits the 512 MiB but whose chain does not:
// refused from the sizes, before any pixel is resized; one level still fits.
TEST_F(GrayconvTest, ResizedChainsAreCheckedAgainstTheMemoryLimitFirst) {
    WriteBytes(dir / "small.png", Png(Flat(4, 4, 100)));
    // 10240 x 10240 x 4 is 419430400 bytes and fits; with the smaller levels, about a third more,
    // it is 559240520 and does not. From 10240 down to 1 there are 14 levels. The input has 16
    // pixels, so the size asked for is the whole cause.
    const RunResult r = Run({"encode", "small.png", "-w", "10240", "-h", "10240", "-f", "G8", "-o", "big.dds"});
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(r.err.find("small.png: the chain of 14 levels needs 559240520 bytes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("more than the pixel memory limit of 536870912 bytes"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "big.dds"));
}

// The new flags are checked before any file is read: exit 2, a clear message, no output.
TEST_F(GrayconvTest, ChainFlagsAreCheckedBeforeAnyWork) {
    // The picture is a good one with alpha, so each refusal has to come from the flags. Both ends
    // of the range, 0 and 1, are outside for -keepcoverage.
    WriteBytes(dir / "a.png", Png(Flat(4, 4, 100, 128)));
    struct Case {
        std::vector<std::string> flags;
        const char *message;
    } cases[] = {
        {{"-if", "bicubic"}, "-if wants box, triangle, lanczos or kaiser, not 'bicubic'"},
        {{"-keepcoverage", "0"}, "-keepcoverage wants a reference alpha between 0 and 1"},
        {{"-keepcoverage", "1"}, "-keepcoverage wants a reference alpha between 0 and 1"},
        {{"-keepcoverage", "0.5x"}, "not '0.5x'"},
        {{"--background", "12345"}, "--background wants a colour as six hex digits"},
        {{"--background", "#12345G"}, "not '#12345G'"},
        {{"-wrap", "-mirror"}, "give one of -wrap and -mirror"},
        {{"--round", "--dither"}, "give one of --round and --dither"},
        {{"--background", "FFFFFF", "-f", "AG8"}, "--background flattens for formats without alpha; AG8 keeps alpha"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"encode", "a.png", "-o", "x.dds"};
        // The flags go after the file and the output, and where a case names its own -f, AG8
        // there, it is the format the message has to mention.
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const RunResult r = Run(args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.exitCode, 2u);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "x.dds"));
    }
}

// Ctrl-C (SIGINT under Wine, which the console's handler gets as CTRL_C_EVENT)
// while an output is written stops the run with 130 and no output; kills that
// no handler sees leave no temporary file either, as the system deletes it.
TEST_F(GrayconvTest, InterruptedRunsExitNonZeroAndLeaveNoFile) {
    // 85 MiB of output, long enough to write that the signal comes while it is.
    const uint32_t side = 8192;
    // 8-bit gray with one filter byte before each row, hence side + 1. The pixels are all 0, so
    // the input is small on disk although the output is large.
    WriteBytes(dir / "big.png", grayconv_test::PngFile(0, 8, side, side, std::vector<uint8_t>(size_t(side + 1) * side, 0)));
    const struct {
        const char *signal;
        unsigned exitCode;
        const char *errHas;
    } cases[] = {
        {"INT", 130, "grayconv: interrupted; no partly written output is left"},
        {"TERM", 143, ""},
        {"KILL", 137, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signal);
        // Starts grayconv in the background and looks every 2 ms whether it is writing, or has
        // ended, which keeps the loop from running on. Then the signal is sent, and wait hands
        // grayconv's exit code on as the shell's own.
        const RunResult r = Run({"encode", "big.png", "-f", "G8", "-o", "out.dds", "-q"}, {},
                                std::string("{grayconv} & p=$!; while kill -0 $p 2>/dev/null && ! { ") + kWritingNow +
                                    "; }; do sleep 0.002; done; kill -" + c.signal + " $p; wait $p");
        // A shell reports a process ended by a signal as 128 plus its number: 15 for TERM gives
        // 143 and 9 for KILL gives 137. grayconv returns 130, which is 128 + 2, itself after INT.
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        // The system closes a killed process's files soon after it ends.
        std::vector<std::string> left = Files();
        // Waits up to 5 seconds for the second file to go and stops as soon as it has. A file that
        // stays fails the comparison after the loop.
        for (int waited = 0; left.size() > 1 && waited < 5000; waited += 50, left = Files())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(left, std::vector<std::string>{"big.png"});
    }
}

// What encode builds from a picture is checked against the memory limit from
// the picture's header, before a pixel is decoded: these files hold no pixels
// to decode, so a later check would report the decoder's complaint instead.
TEST_F(GrayconvTest, OversizedChainsAreRefusedFromTheHeaderNamingTheLevelsThatFit) {
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x2A, 0xF8, 0x2A, 0xF8, 1, 1, 0x11, 0, 0xFF, 0xD9};
    // Claims 11000 x 11000 pixels, as the JPEG does in its frame header, where 2A F8 is 11000
    // twice. At 4 bytes a pixel that is 484000000 and fits the limit, so the size of the chain is
    // what has to be refused.
    WriteBytes(dir / "huge.png", grayconv_test::ClaimingPng(0, 8, 11000, 11000));
    WriteBytes(dir / "huge.jpg", jpeg);
    WriteBytes(dir / "small.png", Png(Flat(4, 4, 100)));
    const char *const chain = "the chain of 14 levels needs 645326176 bytes (615.4 MiB), more than the pixel memory "
                              "limit of 536870912 bytes (512.0 MiB); -m 1 fits";
    // With -m 3 the sum is 484000000 + 121000000 + 30250000 = 635250000, the number in the third
    // case. Two kinds of file and a resize give the same message, so the check does not depend on
    // where the size comes from.
    const struct {
        std::vector<std::string> args;
        const char *errHas;
    } cases[] = {
        {{"encode", "huge.png", "-f", "G8"}, chain},
        {{"encode", "huge.jpg", "-f", "G8"}, chain},
        {{"encode", "huge.jpg", "-f", "G8", "-m", "3"}, "the chain of 3 levels needs 635250000 bytes"},
        {{"encode", "small.png", "-f", "G8", "-w", "11000", "-h", "11000"}, chain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1]);
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1u);
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        // The three inputs and nothing else. The folder is counted after each case, so the case
        // that wrote something is the one that fails.
        EXPECT_EQ(Files().size(), 3u) << "no output";
    }
}

// DDS files of block kinds: decode refuses them from the header, naming the
// kind, and info names it too.
TEST_F(GrayconvTest, BlockCompressedDdsFilesAreNamedAndNotDecoded) {
    const struct {
        const char *fourCC;
        uint32_t dxgi, blockBytes;
        const char *name, *info;
    } cases[] = {
        {"ATI1", 0, 8, "BC4 (ATI1)", "DDS BC4 (ATI1) blocks, read as 8-bit BGRA, opaque"},
        {"ATI2", 0, 16, "BC5 (ATI2)", "DDS BC5 (ATI2) blocks, read as 8-bit BGRA with alpha"},
        {"BC4U", 0, 8, "BC4 (BC4U)", "DDS BC4 (BC4U) blocks, read as"},
        {"DX10", 80, 8, "BC4_UNORM", "DDS BC4_UNORM blocks, read as"},
        {"DX10", 83, 16, "BC5_UNORM", "DDS BC5_UNORM blocks, read as"},
        {"DXT1", 0, 8, "DXT1", "DDS DXT1 (level 0 of every face or slice), read as"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = DdsHeader(8, 8, 1);
        // The pixel format's flag 4 makes the FourCC count, and the bit count and masks after it
        // are cleared, as in the test of block-compressed cubes.
        const uint32_t flags = 4, fourCC = FourCCFromText(c.fourCC);
        std::memcpy(&file[4 + 76], &flags, 4);
        std::memcpy(&file[4 + 80], &fourCC, 4);
        std::fill(file.begin() + 4 + 84, file.begin() + 4 + 104, 0);
        if (c.dxgi) {
            // With the FourCC DX10 a second header of five words follows the first 128 bytes, and
            // the kind is the number in its first word. The other kinds have their name in the
            // FourCC itself.
            const uint32_t dx10[5] = {c.dxgi, 3, 0, 1, 0}; // format, 2D, no flags, one slice
            file.insert(file.end(), reinterpret_cast<const uint8_t *>(dx10), reinterpret_cast<const uint8_t *>(dx10 + 5));
        }
        // 8 x 8 pixels are four blocks. The data is complete, so the refusal cannot be for a
        // truncated file; what the blocks contain does not matter.
        file.resize(file.size() + 4 * c.blockBytes, 0x55);
        WriteBytes(dir / "blocks.dds", file);
        const RunResult decoded = Run({"decode", "blocks.dds", "-o", "out.png"});
        EXPECT_EQ(decoded.exitCode, 1u);
        EXPECT_NE(decoded.err.find(std::string("blocks.dds: not packed by the plug-in but of ") + c.name +
                                   " blocks: nothing to decode"),
                  std::string::npos)
            << decoded.err;
        EXPECT_FALSE(fs::exists(dir / "out.png"));
        // The same file is no error for info, which describes it and says what encode would read
        // it as.
        const RunResult info = Run({"info", "blocks.dds"});
        EXPECT_EQ(info.exitCode, 0u) << info.err;
        EXPECT_NE(info.out.find(std::string("format      ") + c.info), std::string::npos) << info.out;
    }
}

// Names a system or a file list makes hard to see, and lists that repeat themselves.
TEST_F(GrayconvTest, NamesAndListsAreTakenAsMeantAndNamedAsTheyAre) {
    WriteBytes(dir / "x.png", Png(Flat(4, 4, 100)));
    fs::create_directories(dir / "in");
    WriteBytes(dir / "in" / "a.png", Png(Flat(4, 4, 100)));
    const std::string here = dir.filename().string();
    // Shared by the cases that go through list.txt. -y is there because a case may meet an output
    // that it has written itself under another name.
    const std::vector<std::string> listed = {"encode", "--file-list", "list.txt", "-f", "G4", "--out-dir", "out", "-y"};
    const struct {
        const char *what;
        std::vector<std::string> args;
        unsigned exitCode;
        std::string errHas;
        std::set<std::string> outputs; // below out/
        std::string list = "";         // list.txt, when args name it
    } cases[] = {
#if defined(_WIN32)
        // Windows' own rules; natively these names are files like any other (grayconv_program_test.cpp).
        {"an output name of 304 bytes", {"encode", "x.png", "-o", std::string(300, 'n') + ".dds", "-f", "G1"}, 1,
         "cannot write " + std::string(300, 'n') + ".dds: the name is too long: 304 bytes, more than the 255", {}},
        {"con.png", {"encode", "con.png"}, 1, "con.png: cannot open: Windows reserves the name CON (with any extension) for a device", {}},
        {"aux.png", {"encode", "aux.png"}, 1, "Windows reserves the name AUX", {}},
        {"nul.txt", {"info", "nul.txt"}, 1, "Windows reserves the name NUL", {}},
#endif
        {"a list with CR alone", listed, 1, "grayconv: nothere.png: no such file", {"x.dds"}, "x.png\rnothere.png\r"},
        {"a name with an escape", listed, 1, "grayconv: \\x1B[2Jgone.png: no such file", {"x.dds"}, "x.png\n\x1B[2Jgone.png\n"},
        {"one file named twice", listed, 0,
         "grayconv: ../" + here + "/in/a.png: note: the same file as in/a.png, converted once", {"in/a.dds"},
         "in/a.png\n../" + here + "/in/a.png\n"},
        {"a second byte-order mark", listed, 2, "the file list list.txt: line 2 holds a byte-order mark", {},
         "\xEF\xBB\xBFx.png\n\xEF\xBB\xBFin/a.png\n"},
        {"--shard twice", {"encode", "x.png", "--shard", "1/2", "--shard", "2/2"}, 2, "--shard is given twice", {}},
        {"--sheet with -o", {"decode", "x.dds", "--sheet", "s.png", "-o", "y.png"}, 2,
         "--sheet names its own output; give it without -o and --out-dir", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts without outputs, so the set compared at the end belongs to this case
        // alone.
        fs::remove_all(dir / "out");
        // Written for each case, empty where the arguments do not name it, so no case reads the
        // list of the one before.
        WriteBytes(dir / "list.txt", std::vector<uint8_t>(c.list.begin(), c.list.end()));
        RunResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        for (size_t at; (at = r.err.find("\r\n")) != std::string::npos;) r.err.erase(at, 1); // the console's line ends
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        // Names from a list are printed in messages. A raw CR or escape could move the cursor or
        // clear the screen, so they have to appear spelled out, as \x1B does in the case above.
        EXPECT_EQ(r.err.find_first_of("\r\x1B"), std::string::npos) << "a control character printed raw";
        // For the cases that fail this also shows what was still done: the good entry of the list
        // is converted, while a list or command refused with 2 gives nothing.
        EXPECT_EQ(FilesBelow(dir / "out"), c.outputs);
    }
}

// What grayconv leaves out, it says: flags it ignores, alpha a format cannot hold.
TEST_F(GrayconvTest, IgnoredFlagsAndDroppedAlphaAreNoted) {
    WriteBytes(dir / "cut.png", Png(Drawn(8, 8, [](uint32_t x, uint32_t) { return std::pair<uint8_t, uint8_t>(90, x < 4 ? 0 : 255); })));
    // Has an alpha channel in which every value is 255. Dropping that loses nothing, so the case
    // with this file and G8 expects no note.
    WriteBytes(dir / "opaque.png", grayconv_test::MakePng(6, 8, 8, 8, 4, [](size_t, int c) { return c == 3 ? 255 : 90; }));
    // Four levels of its own, the number that the notes about ignored flags name.
    WriteBytes(dir / "levels.dds", WriteDds(PatternTexture(kTexture2D, 8, 1, 4)));
    const struct {
        std::vector<std::string> flags;
        std::string err; // all of stderr, lines ending in LF (the Windows console's CR taken out)
    } cases[] = {
        {{"cut.png", "-f", "G8"},
         "grayconv: cut.png: note: its alpha is dropped: G8 holds none (--background RRGGBB composites it over a colour first)\n"},
        {{"cut.png", "-f", "G8", "--background", "FFFFFF"}, ""},
        {{"cut.png", "-f", "AG8"}, ""},
        {{"opaque.png", "-f", "G8"}, ""},
        {{"opaque.png", "-f", "G4", "-keepcoverage", "0.5"}, "grayconv: opaque.png: note: -keepcoverage is ignored: G4 holds no alpha\n"},
        {{"levels.dds", "-f", "AG8", "-if", "box", "-srgb"},
         "grayconv: levels.dds: note: a DDS keeps its own 4 levels; -if and -srgb are ignored\n"},
        {{"levels.dds", "-f", "AG8", "-m", "2", "-keepcoverage", "0.5", "-wrap"},
         "grayconv: levels.dds: note: a DDS keeps its own 4 levels; -m, -keepcoverage and -wrap are ignored\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"encode"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.insert(args.end(), {"-o", "out.dds", "-y", "-q"});
        SCOPED_TRACE(c.flags[0] + " " + c.flags[2]);
        // All cases exit with 0: a note informs and does not fail the run. -q does not silence it
        // either.
        RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0u) << r.err;
        for (size_t at; (at = r.err.find("\r\n")) != std::string::npos;) r.err.erase(at, 1);
        // The whole of stderr is compared, not searched, so a second note or a flag listed without
        // need fails. With one flag the text says "is", with several "are", and the last is joined
        // by "and".
        EXPECT_EQ(r.err, c.err);
    }
}

// The help says which of the options apply where.
TEST_F(GrayconvTest, EncodeHelpListsWhatEncodeTakesAndWhenToFilterHow) {
    // Looks for the texts that set encode apart: it writes one file type, and the filters come
    // with advice on when to use them.
    const std::string help = Run({"encode", "--help"}).out;
    for (const char *has : {"-ft TYPE", "the output file type: dds, the only one encode writes",
                            "filter in linear light, for photographs and colour art",
                            "in any case: box (masks, height maps: no ringing)"})
        EXPECT_NE(help.find(has), std::string::npos) << has << "\n" << help;
    // The list of types that decode can write must not turn up in the help of encode, which
    // refuses those names.
    EXPECT_EQ(help.find("dds, png, tif, tiff or bmp"), std::string::npos) << help;
}

} // namespace
