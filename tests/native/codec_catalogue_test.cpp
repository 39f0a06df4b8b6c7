// The catalogue's codes and strides, the registration list and the two format queries.
#include "codec/catalogue.h"
#include "codec/codec.h"
#include "codec/sizes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace grayscale::codec;

// Holds the format table against literal expectations, then drives the lookup and both queries
// with good and bad input. The first test walks the catalogue, the registration list and the
// expected rows with one index, so their common order is pinned too. The others build a code or a
// TextureSet for each case and carry nothing from one case to the next.
TEST(CodecCatalogue, CodesStridesAndRegistrationOrder) {
    struct Row {
        uint32_t value;
        const char *bytes;
        // Whole bytes for 5 and 9 pixels, rounded up: G4 needs 20 bits for 5 pixels, so 3 bytes,
        // and 36 bits for 9, so 5.
        uint64_t strideOf5, strideOf9;
        bool encodable;
    };
    const Row rows[] = {
        {0x20203147, "G1  ", 1, 2, true},   {0x20203247, "G2  ", 2, 3, true},
        {0x20203447, "G4  ", 3, 5, true},   {0x20203847, "G8  ", 5, 9, true},
        {0x20363147, "G16 ", 10, 18, false}, {0x20314741, "AG1 ", 2, 3, true},
        {0x20324741, "AG2 ", 3, 5, true},   {0x20344741, "AG4 ", 5, 9, true},
        {0x20384741, "AG8 ", 10, 18, true}, {0x20203141, "A1  ", 1, 2, true},
        {0x20203241, "A2  ", 2, 3, true},   {0x20203441, "A4  ", 3, 5, true},
        {0x20203841, "A8  ", 5, 9, true},
    };
    const uint32_t *list = RegistrationList();
    for (size_t i = 0; i < kFormatCount; ++i) {
        const FormatInfo &f = kCatalogue[i];
        uint32_t fromBytes;
        // The copy takes the bytes in the machine's order, so G1's 47 31 20 20 reads as 0x20203147
        // on a little-endian machine.
        std::memcpy(&fromBytes, rows[i].bytes, 4);
        EXPECT_EQ(f.fourCC, rows[i].value) << i;
        EXPECT_EQ(fromBytes, rows[i].value) << rows[i].bytes;
        EXPECT_EQ(list[i], rows[i].value) << i;
        EXPECT_EQ(PackedStride(5, f.BitsPerPixel()), rows[i].strideOf5) << f.name;
        EXPECT_EQ(PackedStride(9, f.BitsPerPixel()), rows[i].strideOf9) << f.name;
        EXPECT_EQ(f.encodable, rows[i].encodable) << f.name;
        // Compares addresses: the lookup has to return the catalogue's own entry, not an equal
        // copy.
        EXPECT_EQ(FindFormat(rows[i].value), &f);
    }
    // A zero closes the list, so it holds one element more than kFormatCount.
    EXPECT_EQ(list[kFormatCount], 0u);
}

TEST(CodecCatalogue, CodesMatchExactly) {
    // Exactly four bytes of each literal count, zeros included, so padding with zeros instead of
    // spaces makes a different code, as does a change of case.
    for (const char *code : {"g8  ", "G8\0\0", "G8 \0", " G8 ", "ag4 ", "Ag4 ", "G16\0", "G32 ", "    "}) {
        uint32_t value;
        std::memcpy(&value, code, 4);
        EXPECT_EQ(FindFormat(value), nullptr) << code;
    }
}

TEST(CodecQueries, BitsPerPixel) {
    struct Case {
        const char *name;
        uint32_t fourCC;
        int32_t result;
        float value;
    };
    // A value no successful query gives, so a failure that writes 0 can be told from one that
    // writes nothing.
    const float untouched = -7.0f;
    // Gray and alpha bits add up, so AG4 gives 8. With the right name, an alpha-only or unknown
    // code fails and writes 0; with a wrong name the value stays as it was.
    const Case cases[] = {
        {"BitsPerPixel", KX_FOURCC('G', '1', ' ', ' '), ResultOk, 1.0f},
        {"BitsPerPixel", KX_FOURCC('G', '2', ' ', ' '), ResultOk, 2.0f},
        {"BitsPerPixel", KX_FOURCC('G', '4', ' ', ' '), ResultOk, 4.0f},
        {"BitsPerPixel", KX_FOURCC('G', '8', ' ', ' '), ResultOk, 8.0f},
        {"BitsPerPixel", KX_FOURCC('G', '1', '6', ' '), ResultOk, 16.0f},
        {"BitsPerPixel", KX_FOURCC('A', 'G', '1', ' '), ResultOk, 2.0f},
        {"BitsPerPixel", KX_FOURCC('A', 'G', '2', ' '), ResultOk, 4.0f},
        {"BitsPerPixel", KX_FOURCC('A', 'G', '4', ' '), ResultOk, 8.0f},
        {"BitsPerPixel", KX_FOURCC('A', 'G', '8', ' '), ResultOk, 16.0f},
        {"BitsPerPixel", KX_FOURCC('A', '1', ' ', ' '), ResultFailed, 0.0f},
        {"BitsPerPixel", KX_FOURCC('A', '8', ' ', ' '), ResultFailed, 0.0f},
        {"BitsPerPixel", KX_FOURCC('g', '8', ' ', ' '), ResultFailed, 0.0f},
        {"BitsPerPixel", 0, ResultFailed, 0.0f},
        {"bitsperpixel", KX_FOURCC('G', '8', ' ', ' '), ResultFailed, untouched},
        {"BitsPerPixel ", KX_FOURCC('G', '8', ' ', ' '), ResultFailed, untouched},
        {"", KX_FOURCC('G', '8', ' ', ' '), ResultFailed, untouched},
    };
    for (const Case &c : cases) {
        TextureSet t{};
        t.fourCC = c.fourCC;
        float value = untouched;
        EXPECT_EQ(GetFloatProperty(c.name, &t, &value), c.result) << c.name << " " << c.fourCC;
        EXPECT_EQ(value, c.value) << c.name << " " << c.fourCC;
    }
    // A valid format, so each failure below comes from the one null argument.
    TextureSet t{};
    t.fourCC = KX_FOURCC('G', '8', ' ', ' ');
    float value = untouched;
    EXPECT_EQ(GetFloatProperty(nullptr, &t, &value), ResultFailed);
    EXPECT_EQ(GetFloatProperty("BitsPerPixel", nullptr, &value), ResultFailed);
    EXPECT_EQ(GetFloatProperty("BitsPerPixel", &t, nullptr), ResultFailed);
    EXPECT_EQ(value, untouched);
}

TEST(CodecQueries, SupportsFormat) {
    struct Case {
        ChannelFormat channelFormat;
        DataType dataType;
        int32_t answer;
    };
    // The channel format and the data type must both fit: 8-bit channels with a type of 2 or -1
    // are refused, and so is an accepted type with 16-bit channels.
    const Case cases[] = {{Channel8, Opaque, 1},      {Channel8, WithAlpha, 1},
                          {Channel8, 2, 0},           {Channel8, -1, 0},
                          {Channel16, Opaque, 0},     {ChannelPacked, Opaque, 0},
                          {1, WithAlpha, 0}};
    for (const Case &c : cases) {
        TextureSet t{};
        t.channelFormat = c.channelFormat;
        t.dataType = c.dataType;
        EXPECT_EQ(SupportsFormat(&t), c.answer) << c.channelFormat << " " << c.dataType;
    }
    EXPECT_EQ(SupportsFormat(nullptr), 0);
}
