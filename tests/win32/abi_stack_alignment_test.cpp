// The codec's exports entered with the stack aligned to 4 bytes only, as a
// host built by another compiler may call them: every vector path must run
// without a fault and give the same bytes as with a 16-byte aligned stack.
#include "codec/catalogue.h"
#include "plugin_fixture.h"

#include <cstdint>
#include <vector>

using refhost::Texture;
using namespace grayscale::codec;

// uint32_t CallWithStackOffset(function, args, count, offset): copies count
// 32-bit arguments onto a stack that is offset bytes past a 64-byte boundary
// at the call (0, 16, 32 or 48: the usual alignment) and calls function (cdecl
// or stdcall). 64 bytes, for the AVX-512 path's vectors.
asm(R"(
    .text
    .globl _CallWithStackOffset
_CallWithStackOffset:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    movl 16(%ebp), %ecx
    movl 12(%ebp), %esi
    leal 64(,%ecx,4), %eax
    subl %eax, %esp
    andl $-64, %esp
    addl 20(%ebp), %esp
    movl %esp, %edi
    cld
    rep movsl
    call *8(%ebp)
    leal -8(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebp
    ret
)");
extern "C" uint32_t CallWithStackOffset(const void *function, const uint32_t *args,
                                        uint32_t count, uint32_t offset);

namespace {

// The real exports and the offset the stand-ins below call them with.
uint32_t g_offset = 0;
const void *g_decompress = nullptr;
const void *g_compress = nullptr;

uint32_t Word(const void *p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

int32_t KX_CDECL DecompressAtOffset(uint32_t codec, const TextureSet *source,
                                    TextureSet *destination) {
    const uint32_t args[] = {codec, Word(source), Word(destination)};
    return int32_t(CallWithStackOffset(g_decompress, args, 3, g_offset));
}

int32_t KX_CDECL CompressAtOffset(uint32_t codec, const TextureSet *source,
                                  TextureSet *destination, const CompressOptions *options) {
    const uint32_t args[] = {codec, Word(source), Word(destination), Word(options)};
    return int32_t(CallWithStackOffset(g_compress, args, 4, g_offset));
}

std::vector<uint8_t> Random(size_t n, uint32_t &state) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t &b : bytes) b = uint8_t((state = state * 1103515245u + 12345u) >> 16);
    return bytes;
}

void Fill(Texture &texture, uint32_t &state) {
    for (int32_t i = 0; i < texture.set.levelCount; ++i) {
        TextureLevel *level = texture.Level(i, 0);
        std::vector<uint8_t> bytes = Random(texture.ByteSize(level), state);
        std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t *>(level->data));
    }
}

std::vector<std::vector<uint8_t>> Levels(Texture &texture) {
    std::vector<std::vector<uint8_t>> levels;
    for (int32_t i = 0; i < texture.set.levelCount; ++i) levels.push_back(texture.Bytes(i, 0));
    return levels;
}

} // namespace

TEST_F(PluginTest, CodecExportsOnAFourByteAlignedStack) {
    const uint32_t codec = Register();
    g_decompress = reinterpret_cast<const void *>(plugin.CodecDecompressTexture);
    g_compress = reinterpret_cast<const void *>(plugin.CodecCompressTexture);
    plugin.CodecDecompressTexture = &DecompressAtOffset;
    plugin.CodecCompressTexture = &CompressAtOffset;
    uint32_t state = 777;
    // Widths past several vector blocks with a tail; three levels.
    Texture &bgra = host.AddSource(
        Texture::MakeSource(Channel8, WithAlpha, 0, 75, 5, 1, 3, 0, refhost::Bgra8Bytes));
    Fill(bgra, state);

    for (const FormatInfo &f : kCatalogue) {
        Texture &packed = host.AddSource(Texture::MakeSource(
            ChannelPacked, Opaque, 0, 75, 5, 1, 3, f.fourCC,
            [&f](const TextureLevel &l) { return refhost::PackedBytes(l, f.BitsPerPixel()); }));
        Fill(packed, state);
        std::vector<std::vector<uint8_t>> decoded, encoded;
        for (uint32_t offset = 0; offset < 64; offset += 4) {
            g_offset = offset;
            Texture &out = host.NewTexture();
            ASSERT_EQ(host.Decompress(plugin, codec, packed, out), ResultOk) << f.name << " " << offset;
            if (offset == 0) decoded = Levels(out);
            EXPECT_EQ(Levels(out), decoded) << f.name << " decoded, stack offset " << offset;
            if (!f.encodable) continue;
            CompressParams params = {CompressParamsSize, f.fourCC, 0.25f, 0.6f, 0.15f};
            CompressOptions options{&params, nullptr};
            Texture &packedOut = host.NewTexture();
            ASSERT_EQ(host.Compress(plugin, codec, bgra, packedOut, &options), ResultOk) << f.name << " " << offset;
            if (offset == 0) encoded = Levels(packedOut);
            EXPECT_EQ(Levels(packedOut), encoded) << f.name << " encoded, stack offset " << offset;
        }
    }
}
