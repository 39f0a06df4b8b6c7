// The native-vs-DLL identity check: one large deterministic image, encoded into
// every encodable format under a few weight sets; both builds must produce the
// digests below byte for byte.
#pragma once

#include <grayscale/plugin_api.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec_test {

inline constexpr uint32_t kIdentityWidth = 1031; // odd: every format has trailing bits
inline constexpr uint32_t kIdentityHeight = 517;

// Bgra8 pixels from a fixed xorshift stream; every fifth pixel has equal
// channels, so the equal-channel copy is exercised too.
inline std::vector<uint8_t> IdentityImage() {
    std::vector<uint8_t> image(size_t(kIdentityWidth) * kIdentityHeight * 4);
    uint32_t state = 0x9E3779B9u;
    for (size_t p = 0; p < image.size() / 4; ++p) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        uint8_t *px = &image[4 * p];
        for (int k = 0; k < 4; ++k) px[k] = uint8_t(state >> (8 * k));
        if (p % 5 == 0) px[1] = px[2] = px[0];
    }
    return image;
}

inline uint64_t Fnv1a(const uint8_t *bytes, size_t size) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t k = 0; k < size; ++k) h = (h ^ bytes[k]) * 0x100000001B3ull;
    return h;
}

struct IdentityWeights {
    float red, green, blue;
    uint64_t digests[12]; // per encodable format, in catalogue order
};

inline constexpr IdentityWeights kIdentityCases[] = {
    // The defaults: their sum rounds to 1.
    {0.3086f, 0.6094f, 0.0820f,
     {0x108869B75C1750FEull, 0x318223D14F859D0Cull, 0xF636B5AFF3616920ull,
      0x4977E9386683961Bull, 0xAC61A9A01FD0E30Aull, 0xD1C0A2954D3DA1C7ull,
      0x0BE725AECE8C77A9ull, 0xB83EA3F3FF4BD3D0ull, 0x3BFF16D0B48EE714ull,
      0xA49F66D1929EA2BBull, 0x8644B489913047EEull, 0x48E29CB4D808A99Eull}},
    {0.299f, 0.587f, 0.114f,
     {0x05453D2B80D82644ull, 0x450F29CFF107317Cull, 0xA9920CEDB0D0605Full,
      0x43A018E4E676E62Cull, 0x838C8E236E364904ull, 0x2E53E3DDA6BB8CCFull,
      0x6F2756BE35100289ull, 0x5A0CAA6F41005C0Full, 0x3BFF16D0B48EE714ull,
      0xA49F66D1929EA2BBull, 0x8644B489913047EEull, 0x48E29CB4D808A99Eull}},
    {1.0f / 3, 1.0f / 3, 1.0f / 3,
     {0x9EA467B373A342A2ull, 0x746CB126BD03A60Aull, 0x19F6D69B006DAC44ull,
      0xC757728736578894ull, 0xB613847A4D42F5E8ull, 0x93A2DF2B779A45E7ull,
      0x0F187BB739E48549ull, 0x5445ADF8E214F499ull, 0x3BFF16D0B48EE714ull,
      0xA49F66D1929EA2BBull, 0x8644B489913047EEull, 0x48E29CB4D808A99Eull}},
    {0.7f, 0.0001f, 0.2f,
     {0x6DE7B304622120F3ull, 0x67D466F370F9BC28ull, 0x59ACA10159FFB41Cull,
      0x6B0A0181A6810D5Full, 0xF4EBD5985772E5E4ull, 0x1279578F4921583Bull,
      0xBBD353E711AFFAF9ull, 0x4DC4C87B12FFFA86ull, 0x3BFF16D0B48EE714ull,
      0xA49F66D1929EA2BBull, 0x8644B489913047EEull, 0x48E29CB4D808A99Eull}},
    // L beyond 0..255: clamped.
    {-0.25f, 1.5f, 0.3f,
     {0x3795D81E2FEECD09ull, 0x0AFBDC1B7CE946F3ull, 0x3555CC820FE10D00ull,
      0xC659A352F7CDD4FCull, 0x2ABDBF855E221D98ull, 0x8AF380684F6ABB6Full,
      0x55462CBB9F832F19ull, 0x6FB5FC19E1F90D57ull, 0x3BFF16D0B48EE714ull,
      0xA49F66D1929EA2BBull, 0x8644B489913047EEull, 0x48E29CB4D808A99Eull}},
};

} // namespace codec_test
