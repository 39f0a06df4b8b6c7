// grayconv.exe end to end: each test runs the program in its own folder, as a
// user would, and checks the files it writes against the plug-in's own results
// (obtained here through the reference host, independently of grayconv).
#include "dds.h"
#include "image.h"
#include "mips.h"
#include "picture.h"
#include "platform.h"
#include "png.h"
#include "png_fixture.h"
#include "test_chart.h"

#include <reference_host.h>
#include <settings_window.h>

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace grayconv;
using refhost::Service;
using refhost::Texture;

namespace {

const char *const kWeights = "+red 0.3086 +green 0.6094 +blue 0.082";
const std::vector<std::string> kWeightFlags = {"--red", "0.3086", "--green", "0.6094", "--blue", "0.082"};
const char *const kEncodable[] = {"G1", "G2", "G4", "G8", "AG1", "AG2", "AG4", "AG8", "A1", "A2", "A4", "A8"};

std::string ExeFolder() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1);
}

struct RunResult {
    DWORD exitCode = 0xFFFFFFFF;
    std::string out, err;
};

std::vector<uint8_t> Png(const Surface &level) { return WritePicture(level, Channel8, OutputKind::Png).bytes; }

std::vector<uint8_t> ReadBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// The plug-in driven directly: what grayconv's files must match.
class DirectPlugin {
public:
    DirectPlugin() {
        EXPECT_EQ(host_.InitialiseAndLoad(plugin_), ResultOk);
        const auto reg = host_.CallsTo(Service::RegisterCodec);
        if (!reg.empty()) {
            codec_ = reg.back().result;
            formats = reg.back().fourCCs;
        }
        host_.recordCalls = false;
    }
    ~DirectPlugin() { plugin_.Unload(); }

    Image Encode(const Image &source, const std::string &optionText) {
        Texture &src = ToHost(source), &dst = host_.NewTexture();
        const CompressOptions options{nullptr, optionText.c_str()};
        EXPECT_EQ(host_.Compress(plugin_, codec_, src, dst, &options), ResultOk) << optionText;
        return FromHost(dst);
    }
    Image Decode(const Image &packed) {
        Texture &src = ToHost(packed), &dst = host_.NewTexture();
        EXPECT_EQ(host_.Decompress(plugin_, codec_, src, dst), ResultOk);
        return FromHost(dst);
    }
    std::vector<uint32_t> formats;

private:
    Texture &ToHost(const Image &image) {
        auto t = Texture::MakeSource(image.channelFormat, image.dataType, image.textureType, image.width, image.height,
                                     image.depth, image.LevelCount(), image.fourCC,
                                     [](const TextureLevel &) { return size_t(0); });
        for (int32_t i = 0; i < image.LevelCount(); ++i)
            for (int32_t j = 0; j < t->FacesAt(i); ++j) {
                const Surface &s = image.levels[size_t(i)][size_t(j)];
                std::memcpy(t->Allocate(t->Level(i, j), s.bytes.size()), s.bytes.data(), s.bytes.size());
            }
        return host_.AddSource(std::move(t));
    }
    Image FromHost(Texture &t) {
        Image image;
        image.channelFormat = t.set.channelFormat;
        image.dataType = t.set.dataType;
        image.fourCC = t.set.fourCC;
        image.textureType = t.set.textureType;
        image.width = t.set.width;
        image.height = t.set.height;
        image.depth = t.set.depth;
        for (int32_t i = 0; i < t.set.levelCount; ++i) {
            image.levels.emplace_back();
            for (int32_t j = 0; j < t.FacesAt(i); ++j) {
                TextureLevel *level = t.Level(i, j);
                const auto *p = static_cast<const uint8_t *>(level->data);
                image.levels.back().push_back(Surface{level->width, level->height,
                                                      std::vector<uint8_t>(p, p + t.ByteSize(level))});
            }
        }
        return image;
    }

    refhost::ReferenceHost host_;
    refhost::Plugin plugin_;
    uint32_t codec_ = 0;
};

void ExpectSameTexture(const Image &expected, const Image &actual, const std::string &what) {
    EXPECT_EQ(actual.channelFormat, expected.channelFormat) << what;
    EXPECT_EQ(actual.fourCC, expected.fourCC) << what;
    EXPECT_EQ(actual.textureType, expected.textureType) << what;
    EXPECT_EQ(actual.depth, expected.depth) << what;
    EXPECT_EQ(actual.width, expected.width) << what;
    EXPECT_EQ(actual.height, expected.height) << what;
    ASSERT_EQ(actual.LevelCount(), expected.LevelCount()) << what;
    for (int32_t i = 0; i < expected.LevelCount(); ++i) {
        ASSERT_EQ(actual.levels[size_t(i)].size(), expected.levels[size_t(i)].size()) << what << " level " << i;
        for (size_t j = 0; j < expected.levels[size_t(i)].size(); ++j)
            EXPECT_TRUE(actual.levels[size_t(i)][j].bytes == expected.levels[size_t(i)][j].bytes)
                << what << " level " << i << " face " << j;
    }
}

class GrayconvTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + name;
        dir = fs::temp_directory_path() / ("grayconv-e2e-" + tag);
        io = fs::temp_directory_path() / ("grayconv-io-" + tag);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        fs::remove(io.string() + ".out", ignored);
        fs::remove(io.string() + ".err", ignored);
    }

    // Runs grayconv in the test's folder; `poll` is called every 50 ms while it runs.
    RunResult Run(std::vector<std::string> args, const std::function<void()> &poll = {}) {
        std::string command = "\"" + ExeFolder() + "grayconv.exe\"";
        for (const std::string &a : args) command += " \"" + a + "\"";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const std::string outPath = io.string() + ".out", errPath = io.string() + ".err";
        HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = out;
        si.hStdError = err;
        PROCESS_INFORMATION pi{};
        RunResult r;
        const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                            dir.string().c_str(), &si, &pi);
        CloseHandle(out);
        CloseHandle(err);
        CloseHandle(in);
        EXPECT_TRUE(started) << command;
        if (started) {
            DWORD waited = 0;
            for (; waited < 60000 && WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT; waited += 50)
                if (poll) poll();
            if (waited >= 60000) {
                TerminateProcess(pi.hProcess, 99);
                ADD_FAILURE() << "grayconv did not finish within 60 s: " << command;
            }
            GetExitCodeProcess(pi.hProcess, &r.exitCode);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        const auto o = ReadBytes(outPath), e = ReadBytes(errPath);
        r.out.assign(o.begin(), o.end());
        r.err.assign(e.begin(), e.end());
        return r;
    }

    // Names of the files in the test's folder.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir, io;
};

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
        for (int32_t j = 0; j < FacesAt(textureType, depth, i); ++j) {
            Surface s{MipSize(size, i), MipSize(size, i), {}};
            for (size_t k = 0; k < size_t(s.width) * s.height * 4; ++k) s.bytes.push_back(uint8_t(k * 7 + j * 31 + i * 3));
            image.levels.back().push_back(std::move(s));
        }
    }
    return image;
}

TEST_F(GrayconvTest, EveryFormatRoundTripsLikeThePluginItself) {
    WriteBytes(dir / "chart.png", Png(MakeTestChart().levels[0][0]));
    DirectPlugin plugin;
    const Image source = ChartWithChain(0);
    for (const char *format : kEncodable) {
        SCOPED_TRACE(format);
        const std::string name = format;
        std::vector<std::string> args = {"encode", "chart.png", "-f", name, "-m", "0", "-o", name + ".dds", "-q"};
        args.insert(args.end(), kWeightFlags.begin(), kWeightFlags.end());
        const RunResult enc = Run(args);
        ASSERT_EQ(enc.exitCode, 0u) << enc.err;
        EXPECT_EQ(enc.err, "") << "no progress bar when stderr is not a console";
        const Image expectedPacked = plugin.Encode(source, "+FourCC " + name + " " + kWeights);
        const Image packed = ReadDds(ReadBytes(dir / (name + ".dds")), plugin.formats);
        ExpectSameTexture(expectedPacked, packed, name + ".dds");

        const RunResult dec = Run({"decode", name + ".dds", "-o", name + "-decoded.dds"});
        ASSERT_EQ(dec.exitCode, 0u) << dec.err;
        EXPECT_NE(dec.out.find("writing " + name + "-decoded.dds"), std::string::npos) << dec.out;
        const Image expectedDecoded = plugin.Decode(packed);
        ExpectSameTexture(expectedDecoded, ReadDds(ReadBytes(dir / (name + "-decoded.dds")), plugin.formats),
                          name + "-decoded.dds");

        // The PNG holds level 0 of the same decode, as gray (G), gray + alpha (AG, A).
        ASSERT_EQ(Run({"decode", name + ".dds"}).exitCode, 0u);
        const auto png = ReadBytes(dir / (name + ".png"));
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
        WriteBytes(dir / (name + ".dds"), WriteDds(c.texture));
        // A DDS input keeps its own chain: -m is ignored, with a note.
        ASSERT_EQ(Run({"encode", name + ".dds", "-f", "AG4", "-m", "1", "-o", name + "-ag4.dds", "--options", kWeights}).exitCode, 0u);
        const Image packed = ReadDds(ReadBytes(dir / (name + "-ag4.dds")), plugin.formats);
        ExpectSameTexture(plugin.Encode(c.texture, std::string("+FourCC AG4 ") + kWeights), packed, name + "-ag4.dds");

        ASSERT_EQ(Run({"decode", name + "-ag4.dds", "-o", name + "-back.dds"}).exitCode, 0u);
        const Image back = ReadDds(ReadBytes(dir / (name + "-back.dds")), plugin.formats);
        ExpectSameTexture(plugin.Decode(packed), back, name + "-back.dds");

        const RunResult info = Run({"info", name + "-ag4.dds"});
        EXPECT_EQ(info.exitCode, 0u);
        EXPECT_NE(info.out.find("levels      " + std::to_string(c.texture.LevelCount())), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("bits/pixel  8 (the plug-in's answer)"), std::string::npos) << info.out;
    }
}

TEST_F(GrayconvTest, G16DecodesToSixteenBitGrayPngAndRgba16Dds) {
    // Samples 0, 300, 65535, 4660 in a 2 x 2 level, little-endian.
    Image g16;
    g16.channelFormat = ChannelPacked;
    g16.fourCC = FourCCFromText("G16");
    g16.width = g16.height = 2;
    g16.levels = {{Surface{2, 2, {0x00, 0x00, 0x2C, 0x01, 0xFF, 0xFF, 0x34, 0x12}}}};
    WriteBytes(dir / "g16.dds", WriteDds(g16));

    DirectPlugin plugin;
    ASSERT_EQ(Run({"decode", "g16.dds"}).exitCode, 0u);
    const auto png = ReadBytes(dir / "g16.png");
    EXPECT_EQ(int(png[24]), 16) << "bit depth";
    EXPECT_EQ(int(png[25]), 0) << "colour type";
    const Image gray = DecodePicture(png, FileKind::Png);
    EXPECT_EQ(gray.channelFormat, Channel16);
    EXPECT_TRUE(gray.levels[0][0].bytes == plugin.Decode(g16).levels[0][0].bytes);

    ASSERT_EQ(Run({"decode", "g16.dds", "-o", "g16-back.dds"}).exitCode, 0u);
    const Image back = ReadDds(ReadBytes(dir / "g16-back.dds"), plugin.formats);
    EXPECT_EQ(back.channelFormat, Channel16);
    ExpectSameTexture(plugin.Decode(g16), back, "g16-back.dds");
}

// The header of a 32-bit BGRA DDS claiming the given sizes (a volume when slices > 0), without pixels.
std::vector<uint8_t> DdsHeader(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t slices = 0) {
    Image tiny = PatternTexture(slices ? kTextureVolume : kTexture2D, 1, 1, 1);
    std::vector<uint8_t> bytes = WriteDds(tiny);
    bytes.resize(128);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&bytes[4 + at], &v, 4); };
    put(8, height);
    put(12, width);
    put(24, mipCount);
    if (slices) put(20, slices);
    return bytes;
}

TEST_F(GrayconvTest, BadFilesFailClearlyAndLeaveNoOutput) {
    const auto validPng = Png(MakeTestChart().levels[0][0]);
    std::vector<uint8_t> claimsMore = DdsHeader(1024, 1024, 1);
    claimsMore.resize(128 + 10);
    std::vector<uint8_t> wrongMagic = DdsHeader(4, 4, 1);
    wrongMagic[0] = 'X';
    wrongMagic.resize(128 + 64);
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / c.name, c.bytes);
        const RunResult r = Run({"encode", c.name, "-o", "out.dds", "-f", "G4"});
        EXPECT_EQ(r.exitCode, 1u);
        EXPECT_NE(r.err.find(std::string("grayconv: ") + c.name + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.dds"));
        fs::remove(dir / c.name);
    }
    // Decoding reads the same headers, and a refused encode writes nothing either.
    WriteBytes(dir / "claims-more.dds", claimsMore);
    RunResult r = Run({"decode", "claims-more.dds"});
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
    WriteBytes(dir / "chart.png", validPng);
    r = Run({"encode", "chart.png", "-f", "G16"});
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(r.err.find("refused to encode as 'G16'"), std::string::npos) << r.err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"chart.png", "claims-more.dds"})) << "no output, no temporary file";
}

// Faults once found in real files, all in one run: each is reported under its
// own name with its own reason (the old PNG reader kept one process-wide reason,
// null for a corrupt zlib stream, which crashed it and named the wrong file).
TEST_F(GrayconvTest, OneRunReportsEachDamagedFileWithItsOwnReason) {
    using grayconv_test::PutChunk;
    const std::vector<uint8_t> good = grayconv_test::PatternPng(16, 16);
    std::vector<uint8_t> corrupt(good.begin(), good.begin() + 33);
    PutChunk(corrupt, "IDAT", {0x78, 0x9C, 0x63, 0xF8, 0xFF, 0xFF, 0x3F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    PutChunk(corrupt, "IEND", {});
    std::vector<uint8_t> badCrc = good;
    badCrc[good.size() - 13] ^= 1; // the CRC of IDAT: the 4 bytes before IEND
    // The zlib stream with its Adler-32 (its last byte) wrong, in a chunk whose CRC is right.
    std::vector<uint8_t> stream(good.begin() + 41, good.end() - 16);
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
    const uint32_t claimed = 64 * 64 / 8;
    std::memcpy(&oneBit[4 + 16], &claimed, 4);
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
    std::vector<std::string> args = {"encode", "--out-dir", "out", "-f", "G4"};
    for (const auto &f : files) {
        WriteBytes(dir / f.name, f.bytes);
        args.push_back(f.name);
    }
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1u);
    for (const auto &f : files)
        EXPECT_NE(r.err.find(std::string("grayconv: ") + f.name + ": " ), std::string::npos) << f.name << "\n" << r.err;
    for (const auto &f : files) {
        const size_t line = r.err.find(std::string("grayconv: ") + f.name + ": ");
        const std::string text = line == std::string::npos ? "" : r.err.substr(line, r.err.find('\n', line) - line);
        EXPECT_NE(text.find(f.reason), std::string::npos) << f.name << ": " << text;
    }
    EXPECT_FALSE(fs::exists(dir / "out") && !fs::is_empty(dir / "out"));
    const RunResult decode = Run({"decode", "g16-one-bit.dds"});
    EXPECT_EQ(decode.exitCode, 1u);
    EXPECT_NE(decode.err.find("is not the 8192 bytes"), std::string::npos) << decode.err;
}

TEST_F(GrayconvTest, OutputTypeFollowsTheNameOrFt) {
    WriteBytes(dir / "src.png", Png(PatternTexture(kTexture2D, 8, 1, 1).levels[0][0]));
    ASSERT_EQ(Run({"encode", "src.png", "-f", "AG4", "-o", "a.dds"}).exitCode, 0u);
    // encode cannot put packed data into a picture: a usage error with a hint, nothing written.
    for (const auto &args : std::vector<std::vector<std::string>>{{"encode", "src.png", "-o", "b.png"},
                                                                  {"encode", "src.png", "-ft", "tif"}}) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2u) << args.back();
        EXPECT_NE(r.err.find("cannot hold packed data (name the output .dds"), std::string::npos) << r.err;
    }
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
        EXPECT_EQ(r.exitCode, c.kind == FileKind::Unknown ? 1u : 0u) << r.err;
        if (c.kind == FileKind::Unknown) {
            // AG4 has alpha, which the platform's BMP encoder cannot hold.
            EXPECT_NE(r.err.find("BMP encoder takes no layout"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_EQ(SniffFileKind(ReadBytes(dir / c.output), ""), c.kind);
    }
    const RunResult unknown = Run({"decode", "a.dds", "-o", "x.raw"});
    EXPECT_EQ(unknown.exitCode, 2u);
    EXPECT_NE(unknown.err.find("name it .dds, .png, .tif, .tiff or .bmp, or give -ft"), std::string::npos) << unknown.err;
}

// info reads headers only: a PNG claiming 11580 x 11580 16-bit gray + alpha
// (1 GiB as Bgra16), holding one row, is described; encode refuses it before
// decoding it.
TEST_F(GrayconvTest, InfoReadsHeadersOnly) {
    WriteBytes(dir / "big.png", grayconv_test::ClaimingPng(4, 16, 11580, 11580));
    const RunResult info = Run({"info", "big.png"});
    EXPECT_EQ(info.exitCode, 0u) << info.err;
    EXPECT_NE(info.out.find("PNG, 16-bit gray + alpha, read as 16-bit BGRA"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("size        11580 x 11580"), std::string::npos) << info.out;
    const RunResult encode = Run({"encode", "big.png", "-f", "G8"});
    EXPECT_EQ(encode.exitCode, 1u);
    EXPECT_NE(encode.err.find("pixel memory limit"), std::string::npos) << encode.err;
}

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
    EXPECT_FALSE(fs::exists(dir / "out" / "bad.dds"));
    EXPECT_TRUE(fs::exists(dir / "out" / "c.dds"));
}

TEST_F(GrayconvTest, ExistingOutputNeedsOverwriteFlag) {
    WriteBytes(dir / "a.png", Png(MakeTestChart().levels[0][0]));
    WriteBytes(dir / "a.dds", {'o', 'l', 'd'});
    RunResult r = Run({"encode", "a.png", "-f", "G1"});
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(r.err.find("exists"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(dir / "a.dds"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    r = Run({"encode", "a.png", "-f", "G1", "-y"});
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_TRUE(HasDdsMagic(ReadBytes(dir / "a.dds")));
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.dds", "a.png"}));
}

TEST_F(GrayconvTest, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"encode"},
        {"encode", "a.png", "b.png", "-o", "x.dds"},
        {"encode", "a.png", "--no-such-option"},
        {"encode", "a.png", "-m", "many"},
        {"encode", "a.png", "--red", "heavy"},
        {"frobnicate"},
    };
    for (const auto &args : cases) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2u) << args.back() << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(Run({"decode", "--help"}).exitCode, 0u);
}

TEST_F(GrayconvTest, OneOffFlagsLeaveThePersistedSettingsAlone) {
    const RunResult before = Run({"settings"});
    ASSERT_EQ(before.exitCode, 0u) << before.err;
    WriteBytes(dir / "a.png", Png(MakeTestChart().levels[0][0]));
    ASSERT_EQ(Run({"encode", "a.png", "-f", "A4", "--red", "1", "--options", "+green 0"}).exitCode, 0u);
    EXPECT_EQ(Run({"settings"}).out, before.out);
    // A format the plug-in cannot encode is refused, and the settings stay.
    const RunResult refused = Run({"settings", "--set", "+FourCC G16"});
    EXPECT_EQ(refused.exitCode, 1u);
    EXPECT_NE(refused.err.find("not changed"), std::string::npos) << refused.err;
    EXPECT_EQ(Run({"settings"}).out, before.out);
}

TEST_F(GrayconvTest, SettingsWindowClosedLeavesTheSettings) {
    const RunResult before = Run({"settings"});
    bool closed = false;
    const RunResult r = Run({"settings", "--window"}, [&] {
        if (HWND frame = FindWindowA(refhost::kSettingsWindowClass, nullptr)) {
            PostMessageA(frame, WM_CLOSE, 0, 0);
            closed = true;
        }
    });
    EXPECT_TRUE(closed) << "the window never appeared";
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(r.out, "cancelled; unchanged: " + before.out);
}

TEST_F(GrayconvTest, DemoOnAUserImageWritesEveryFormatAndASheet) {
    WriteBytes(dir / "small.png", Png(PatternTexture(kTexture2D, 16, 1, 1).levels[0][0]));
    const RunResult r = Run({"demo", "small.png", "--out-dir", "out"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_NE(r.out.find("small.png: 16 x 16, 5 levels"), std::string::npos) << r.out;
    for (const char *format : kEncodable) {
        const std::string name = format;
        EXPECT_NE(r.out.find("\n" + name + " "), std::string::npos) << name << " missing from the table\n" << r.out;
        EXPECT_TRUE(fs::exists(dir / "out" / (name + ".dds"))) << name;
        EXPECT_TRUE(fs::exists(dir / "out" / (name + ".png"))) << name;
    }
    EXPECT_NE(r.out.find("not in the table: G16"), std::string::npos) << r.out;
    EXPECT_TRUE(HasPngSignature(ReadBytes(dir / "out" / "contact-sheet.png")));
}

} // namespace
