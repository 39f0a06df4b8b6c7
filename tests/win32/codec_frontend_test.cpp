// Decoding, encoding and the format queries end to end through the real DLL.
#include "../shared/codec_reference.h"
#include "../shared/fourcc_codes.h"
#include "plugin_fixture.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

using refhost::Call;
using refhost::Service;
using refhost::Texture;
using fourcc_codes::kA4;
using fourcc_codes::kG1;
using fourcc_codes::kG16;
using fourcc_codes::kG8;

namespace {

// The call log keeps arguments as 32-bit words, so pointers are narrowed the same way before
// comparing. The value is exact only where pointers are 32 bits wide.
uint32_t Word(const void *p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

// Registers the codec before each test body runs. A test that must change the host's services
// before registration therefore derives from PluginTest directly and calls Register() itself.
class CodecTest : public PluginTest {
protected:
    uint32_t codec = 0;
    void SetUp() override { codec = Register(); }

    // The bit depth is passed separately from the code, so a test can size a buffer for a FourCC
    // the plug-in does not know.
    Texture &Packed(uint32_t fourCC, int bits, int32_t textureType, uint32_t w, uint32_t h,
                    int32_t depth, int32_t levels) {
        return host.AddSource(Texture::MakeSource(
            ChannelPacked, Opaque, textureType, w, h, depth, levels, fourCC,
            [bits](const TextureLevel &l) { return refhost::PackedBytes(l, bits); }));
    }
    // The form the encoder accepts as a source: 8-bit channels, four bytes per pixel in the order
    // blue, green, red, alpha, and a FourCC of zero.
    Texture &Bgra(int32_t textureType, uint32_t w, uint32_t h, int32_t depth, int32_t levels) {
        return host.AddSource(Texture::MakeSource(Channel8, WithAlpha, textureType, w, h, depth,
                                                  levels, 0, refhost::Bgra8Bytes));
    }
};

} // namespace

// Bits are read from the most significant down, and each row starts on a new byte. 0xA0 is 1010
// 0000, so row 0 is white, black, white; 0x40 is 0100 0000, so row 1 is black, white, black. Alpha
// is 255 in both colours.
TEST_F(CodecTest, DecodeEndToEnd) {
    Texture &src = Packed(kG1, 1, 0, 3, 2, 1, 1);
    src.set.maskByte = 0xA5;
    auto *bytes = static_cast<uint8_t *>(src.Level(0, 0)->data);
    bytes[0] = 0xA0;
    bytes[1] = 0x40;
    std::vector<uint8_t> w = {255, 255, 255, 255}, k = {0, 0, 0, 255}, want;
    for (auto *px : {&w, &k, &w, &k, &w, &k}) want.insert(want.end(), px->begin(), px->end());
    // Any codec handle decodes alike, zero included.
    for (uint32_t handle : {codec, 0u, 0xDEADBEEFu}) {
        Texture &dst = host.NewTexture();
        // Non-zero marks, so the zeros expected below prove that decoding clears both fields and
        // that they were not merely zero from the start.
        dst.set.fourCC = 0x11111111;
        dst.set.auxCode = 0x22222222;
        // Without this the counts below would include calls from registration and from the
        // previous handle's pass.
        host.ClearCalls();
        ASSERT_EQ(host.Decompress(plugin, handle, src, dst), ResultOk);
        auto sets = host.CallsTo(Service::AllocateTextureSet);
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].app, host.AppHandle());
        // After the set come channel format, data type, texture type, width, height and depth.
        EXPECT_EQ(sets[0].args, (std::vector<uint32_t>{Word(&dst.set), Channel8, Opaque, 0, 3, 2, 1}));
        auto levels = host.CallsTo(Service::AllocateLevel);
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_EQ(levels[0].args, (std::vector<uint32_t>{Word(dst.Level(0, 0)), 3, 2, Channel8, Opaque}));
        // One conversion fetches the source level first and the destination level second.
        auto gets = host.CallsTo(Service::GetLevel);
        ASSERT_EQ(gets.size(), 2u);
        EXPECT_EQ(gets[0].args[0], Word(&src.set));
        EXPECT_EQ(gets[1].args[0], Word(&dst.set));
        EXPECT_EQ(dst.set.fourCC, 0u);
        EXPECT_EQ(dst.set.auxCode, 0u);
        EXPECT_EQ(dst.set.maskByte, 0xA5);
        EXPECT_EQ(dst.set.levelCount, 1);
        auto *out = static_cast<uint8_t *>(dst.Level(0, 0)->data);
        EXPECT_EQ(std::vector<uint8_t>(out, out + want.size()), want);
    }
    EXPECT_TRUE(host.GuardsIntact());
}

// Samples are little-endian: 0x2C 0x01 is 0x012C, or 300. Each one is repeated unchanged in the
// three colour channels and followed by an alpha of 0xFFFF, so three pixels fill 3 * 8 = 24 bytes.
TEST_F(CodecTest, DecodeG16GivesSixteenBitChannels) {
    Texture &src = Packed(kG16, 16, 0, 3, 1, 1, 1);
    auto *bytes = static_cast<uint8_t *>(src.Level(0, 0)->data);
    const uint8_t samples[6] = {0x2C, 0x01, 0xFF, 0xFF, 0x00, 0x80};
    std::memcpy(bytes, samples, 6);
    Texture &dst = host.NewTexture();
    ASSERT_EQ(host.Decompress(plugin, codec, src, dst), ResultOk);
    EXPECT_EQ(dst.set.channelFormat, Channel16);
    EXPECT_EQ(dst.set.dataType, Opaque);
    EXPECT_EQ(host.CallsTo(Service::AllocateLevel)[0].args[3], uint32_t(Channel16));
    const uint8_t want[24] = {0x2C, 1, 0x2C, 1, 0x2C, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0, 0x80, 0, 0x80, 0, 0x80, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(dst.Level(0, 0)->data, want, 24));
    EXPECT_TRUE(host.GuardsIntact());
}

// Codes must match exactly: lower case, zero bytes in place of the padding spaces, and a code of
// zero are all refused.
TEST_F(CodecTest, DecodeRefusals) {
    for (uint32_t code : {KX_FOURCC('g', '8', ' ', ' '), KX_FOURCC('G', '8', 0, 0), 0u}) {
        Texture &src = Packed(code, 8, 0, 2, 2, 1, 1);
        src.set.maskByte = 7;
        Texture &dst = host.NewTexture();
        dst.set.fourCC = 0xABCD;
        host.ClearCalls();
        EXPECT_EQ(host.Decompress(plugin, codec, src, dst), ResultFailed);
        // The refusal comes after the destination set is allocated and the mask byte copied, but
        // before the FourCC is cleared and before a level is requested. The checks below pin that
        // order.
        EXPECT_EQ(host.Calls().size(), 1u); // AllocateTextureSet only
        EXPECT_EQ(dst.set.maskByte, 7);
        EXPECT_EQ(dst.set.fourCC, 0xABCDu);
    }
}

// The plug-in keeps its own copy of the table: the slots are removed before it is handed over.
TEST_F(PluginTest, CodecWithoutAllocationServices) {
    host.RemoveSlot(Service::AllocateTextureSet);
    const uint32_t codec = Register();
    auto packed = Texture::MakeSource(ChannelPacked, Opaque, 0, 2, 2, 1, 1, kG8,
                                      [](const TextureLevel &l) { return refhost::PackedBytes(l, 8); });
    auto bgra = Texture::MakeSource(Channel8, Opaque, 0, 2, 2, 1, 1, 0, refhost::Bgra8Bytes);
    // A non-zero mask in both sources makes the zero sum below show that neither refused
    // conversion got as far as copying it.
    packed->set.maskByte = bgra->set.maskByte = 9;
    Texture &p = host.AddSource(std::move(packed));
    Texture &b = host.AddSource(std::move(bgra));
    Texture &d1 = host.NewTexture();
    Texture &d2 = host.NewTexture();
    CompressParams record = {CompressParamsSize, kG8, 1, 0, 0};
    // The text names another code than the record, so the record itself shows whether the text was
    // parsed: it is rewritten in place from G8 to A4.
    CompressOptions options{&record, "+FourCC A4"};
    host.ClearCalls();
    EXPECT_EQ(host.Decompress(plugin, codec, p, d1), ResultFailed);
    EXPECT_EQ(host.Compress(plugin, codec, b, d2, &options), ResultFailed);
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_EQ(d1.set.maskByte + d2.set.maskByte, 0);
    EXPECT_EQ(record.dwFourCC, kA4); // the option text was applied before the host was asked
}

// Counts the level conversions for each texture shape, in both directions, through the allocations
// they cause.
TEST_F(CodecTest, WalkShapesThroughTheDll) {
    struct Case {
        int32_t textureType, depth, levels;
        size_t conversions;
    };
    // Type 2 halves its depth at each level: 6 + 3 + 1 = 10. Type 1 keeps all its faces at each
    // level: 6 * 4 = 24. A depth or level count of zero converts nothing, yet still succeeds.
    const Case cases[] = {{2, 6, 3, 10}, {1, 6, 4, 24}, {0, 0, 5, 0}, {0, 1, 0, 0}};
    for (const Case &c : cases) {
        for (bool decode : {true, false}) {
            Texture &src = decode ? Packed(kG8, 8, c.textureType, 8, 8, c.depth, c.levels)
                                  : Bgra(c.textureType, 8, 8, c.depth, c.levels);
            Texture &dst = host.NewTexture();
            host.ClearCalls();
            CompressOptions options{nullptr, nullptr};
            ASSERT_EQ(decode ? host.Decompress(plugin, codec, src, dst)
                             : host.Compress(plugin, codec, src, dst, &options),
                      ResultOk);
            // The level count follows the source even when a depth of zero left nothing to
            // convert.
            EXPECT_EQ(dst.set.levelCount, c.levels);
            EXPECT_EQ(host.CallsTo(decode ? Service::AllocateLevel : Service::AllocatePackedLevel).size(),
                      c.conversions);
            // Two fetches per conversion, one for the source level and one for the destination
            // level.
            EXPECT_EQ(host.CallsTo(Service::GetLevel).size(), 2 * c.conversions);
        }
    }
    EXPECT_TRUE(host.GuardsIntact());
}

// The walk finishes every face of a level before the next level, so a failure at level 2, face 0
// leaves levels 0 and 1 complete and the rest untouched.
TEST_F(CodecTest, AllocationFailingAtLevelTwoFaceZero) {
    for (Service service : {Service::AllocateLevel, Service::AllocatePackedLevel}) {
        bool decode = service == Service::AllocateLevel;
        Texture &src = decode ? Packed(kG8, 8, 1, 16, 16, 2, 5) : Bgra(1, 16, 16, 2, 5);
        Texture &dst = host.NewTexture();
        // Both allocation services take the destination level as their first argument, which lets
        // the predicate single out one level and face.
        host.FailWhen(service, [&dst](const Call &c) { return c.args[0] == Word(dst.Level(2, 0)); });
        CompressOptions options{nullptr, nullptr};
        EXPECT_EQ(decode ? host.Decompress(plugin, codec, src, dst)
                         : host.Compress(plugin, codec, src, dst, &options),
                  ResultFailed);
        // On failure the count covers only the finished levels, not the source's five.
        EXPECT_EQ(dst.set.levelCount, 2);
        // Level 1 of a 16 by 16 texture is 8 by 8: 256 bytes when decoded to four bytes per pixel,
        // 64 when encoded as G8.
        EXPECT_EQ(dst.ByteSize(dst.Level(1, 1)), decode ? 8 * 8 * 4u : 8 * 8u);
        EXPECT_EQ(dst.Level(2, 1)->data, nullptr);
    }
    EXPECT_TRUE(host.GuardsIntact());
}

// A service that runs out of memory answers as failed; the converting thread
// can tell that from a refusal (the plug-in only sees a failed call).
TEST_F(CodecTest, AllocationOutOfMemoryIsToldApartFromARefusal) {
    for (Service service : {Service::AllocateLevel, Service::AllocatePackedLevel})
        for (const bool outOfMemory : {false, true}) {
            const bool decode = service == Service::AllocateLevel;
            Texture &src = decode ? Packed(kG8, 8, 1, 16, 16, 2, 5) : Bgra(1, 16, 16, 2, 5);
            Texture &dst = host.NewTexture();
            // Throwing imitates exhausted memory inside the service, while returning true is a
            // plain refusal. The plug-in must report ResultFailed for both.
            host.FailWhen(service, [outOfMemory](const Call &) -> bool {
                if (outOfMemory) throw std::bad_alloc();
                return true;
            });
            CompressOptions options{nullptr, nullptr};
            EXPECT_EQ(decode ? host.Decompress(plugin, codec, src, dst)
                             : host.Compress(plugin, codec, src, dst, &options),
                      ResultFailed);
            EXPECT_EQ(refhost::ReferenceHost::TakeOutOfMemory(), outOfMemory);
            // Reading the flag also resets it. Otherwise a true left by one case could be taken
            // for the result of the next.
            EXPECT_FALSE(refhost::ReferenceHost::TakeOutOfMemory()) << "taken once";
        }
}

// With neither record nor text the encoder writes G8. The expected grays fit weights of 0.3086,
// 0.6094 and 0.0820 with the fraction dropped: pure red gives 255 * 0.3086 = 78.69, so 78, and the
// fourth pixel gives 61.72 + 60.94 + 4.10 = 126.76, so 126. The varying source alpha has no
// effect.
TEST_F(CodecTest, EncodeEndToEnd) {
    Texture &src = Bgra(0, 3, 2, 1, 1);
    src.set.maskByte = 0x3C;
    const uint8_t pixels[24] = {0, 0, 255, 1, 0, 255, 0, 2, 255, 0, 0, 3,
                                50, 100, 200, 4, 9, 9, 9, 5, 255, 255, 255, 6};
    std::memcpy(src.Level(0, 0)->data, pixels, 24);
    Texture &dst = host.NewTexture();
    // Encoding treats these two differently: flags are cleared, while auxCode keeps its value,
    // unlike in decoding.
    dst.set.flags = 0xFFFFFFFF;
    dst.set.auxCode = 0x5555;
    CompressOptions options{nullptr, nullptr};
    ASSERT_EQ(host.Compress(plugin, codec, src, dst, &options), ResultOk);
    auto sets = host.CallsTo(Service::AllocateTextureSet);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].args, (std::vector<uint32_t>{Word(&dst.set), ChannelPacked, Opaque, 0, 3, 2, 1}));
    auto packed = host.CallsTo(Service::AllocatePackedLevel);
    ASSERT_EQ(packed.size(), 1u);
    // The last argument is the level's size in bytes: 3 * 2 pixels at one byte each.
    EXPECT_EQ(packed[0].args, (std::vector<uint32_t>{Word(dst.Level(0, 0)), 3, 2, 6}));
    EXPECT_EQ(dst.set.fourCC, kG8);
    EXPECT_EQ(dst.set.flags, 0u);
    EXPECT_EQ(dst.set.auxCode, 0x5555u);
    EXPECT_EQ(dst.set.maskByte, 0x3C);
    const uint8_t want[6] = {78, 155, 20, 126, 9, 255};
    EXPECT_EQ(0, std::memcmp(dst.Level(0, 0)->data, want, 6));
    // One report per row, giving the share of rows already done: 0 for the first of two rows, 50
    // for the second.
    auto progress = host.CallsTo(Service::ReportProgress);
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[1].percent, 50.0f);
    EXPECT_EQ(progress[1].app, host.AppHandle());
    EXPECT_TRUE(host.GuardsIntact());
}

// Each case breaks one precondition that is checked before the host is called, so the call log
// stays empty and the destination keeps its FourCC. Unlike decoding, encoding insists on the
// registered handle.
TEST_F(CodecTest, EncodeRefusalsTouchNothing) {
    CompressParams wrongSize = {24, kG8, 1, 0, 0};
    struct Case {
        const char *what;
        ChannelFormat channelFormat;
        bool registeredHandle;
        bool options;
        CompressParams *params;
    };
    const Case cases[] = {
        {"Channel16 source", Channel16, true, true, nullptr},
        {"foreign codec handle", Channel8, false, true, nullptr},
        {"no options record", Channel8, true, false, nullptr},
        {"dwSize 24", Channel8, true, true, &wrongSize},
    };
    for (const Case &c : cases) {
        Texture &src = Bgra(0, 2, 2, 1, 1);
        // Only the label changes; the buffer still holds 8-bit pixels. That suffices because the
        // format is refused before pixels are read.
        src.set.channelFormat = c.channelFormat;
        Texture &dst = host.NewTexture();
        dst.set.fourCC = 0xF00D;
        CompressOptions options{c.params, "+FourCC A4"};
        host.ClearCalls();
        EXPECT_EQ(host.Compress(plugin, c.registeredHandle ? codec : codec + 1, src, dst,
                                c.options ? &options : nullptr),
                  ResultFailed)
            << c.what;
        EXPECT_TRUE(host.Calls().empty()) << c.what;
        EXPECT_EQ(dst.set.fourCC, 0xF00Du) << c.what;
    }
    // The option text asked for A4, so an unchanged G8 shows that the record's size is checked
    // before the text is applied to it.
    EXPECT_EQ(wrongSize.dwFourCC, kG8);
}

// Unlike the refusals above, an unencodable code is found only after the set is allocated. The
// destination then already carries that code but has no levels.
TEST_F(CodecTest, EncodeOptionTextAndUnencodableCodes) {
    struct Case {
        const char *text;
        uint32_t recordFourCC;
        int32_t result;
        uint32_t after;
    };
    // The text wins over the record. G16 can be decoded but not encoded. In the last case the
    // option name matches in lower case and with an equals sign, but the code keeps its lower-case
    // letters, is padded with a space, and fails.
    const Case cases[] = {
        {"+FourCC A4", kG8, ResultOk, kA4},
        {nullptr, kG16, ResultFailed, kG16},
        {"+fourcc=ag8", kG8, ResultFailed, KX_FOURCC('a', 'g', '8', ' ')},
    };
    for (const Case &c : cases) {
        Texture &src = Bgra(0, 4, 4, 1, 2);
        Texture &dst = host.NewTexture();
        CompressParams record = {CompressParamsSize, c.recordFourCC, 0.3086f, 0.6094f, 0.0820f};
        CompressOptions options{&record, c.text};
        host.ClearCalls();
        EXPECT_EQ(host.Compress(plugin, codec, src, dst, &options), c.result);
        EXPECT_EQ(record.dwFourCC, c.after);
        EXPECT_EQ(dst.set.fourCC, c.after);
        EXPECT_EQ(dst.set.levelCount, c.result == ResultOk ? 2 : 0);
        EXPECT_EQ(host.CallsTo(Service::AllocateTextureSet).size(), 1u);
    }
    EXPECT_TRUE(host.GuardsIntact());
}

// The text alone selects the format here, without a record to write it to.
TEST_F(CodecTest, EncodeProgressPerRow) {
    Texture &src = Bgra(0, 2, 3, 1, 1);
    Texture &dst = host.NewTexture();
    CompressOptions options{nullptr, "+FourCC G1"};
    ASSERT_EQ(host.Compress(plugin, codec, src, dst, &options), ResultOk);
    auto progress = host.CallsTo(Service::ReportProgress);
    ASSERT_EQ(progress.size(), 3u);
    // Row k of 3 reports 100 * k / 3, so 100 is never reported. The comparison is exact, hence the
    // division in double precision before narrowing to float.
    const float want[3] = {0.0f, float(100.0 / 3), float(200.0 / 3)};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(progress[k].percent, want[k]);
        EXPECT_EQ(progress[k].level, 0);
        EXPECT_EQ(progress[k].args[2], 1u); // the source's levelCount
    }
}

TEST_F(CodecTest, FormatQueries) {
    struct Case {
        const char *name;
        uint32_t fourCC;
        int32_t result;
        float value;
    };
    // Two kinds of failure differ in what they write: an unknown code sets the value to 0, while
    // an unknown property name, including one in the wrong case, leaves it alone.
    const Case cases[] = {
        {"BitsPerPixel", KX_FOURCC('A', 'G', '1', ' '), ResultOk, 2.0f},
        {"BitsPerPixel", kG16, ResultOk, 16.0f},
        {"BitsPerPixel", KX_FOURCC('A', 'G', '8', ' '), ResultOk, 16.0f},
        {"BitsPerPixel", KX_FOURCC('A', '8', ' ', ' '), ResultFailed, 0.0f},
        {"bitsperpixel", kG8, ResultFailed, -1.0f},
    };
    for (const Case &c : cases) {
        TextureSet t{};
        t.fourCC = c.fourCC;
        // A value that is not a possible answer, so an untouched output can be told from a written
        // zero.
        float value = -1.0f;
        EXPECT_EQ(plugin.GetFloatProperty(c.name, &t, &value), c.result) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    float value = -1.0f;
    // A null texture fails like an unknown name, with the output left as it was.
    EXPECT_EQ(plugin.GetFloatProperty("BitsPerPixel", nullptr, &value), ResultFailed);
    EXPECT_EQ(value, -1.0f);
    TextureSet t{};
    struct Source {
        ChannelFormat channelFormat;
        DataType dataType;
        int32_t answer;
    };
    // Only 8-bit channels with data type Opaque or WithAlpha are supported. The handle passed is
    // arbitrary and not the result of Register(), so the answer must depend on the texture alone.
    for (Source s : {Source{Channel8, Opaque, 1}, Source{Channel8, WithAlpha, 1},
                     Source{Channel8, 2, 0}, Source{Channel16, Opaque, 0}}) {
        t.channelFormat = s.channelFormat;
        t.dataType = s.dataType;
        EXPECT_EQ(plugin.CodecSupportsFormat(0x12345678, &t), s.answer);
    }
}
