/*
 * Answers queries about the codec from the catalogue and the texture's own fields, with no state
 * beyond a list of fourCC codes built at compile time.
 */
#include "codec/catalogue.h"
#include "codec/codec.h"

#include <array>
#include <cstring>

namespace grayscale::codec {
namespace {

constexpr auto kRegistrationList = [] {
    std::array<uint32_t, kFormatCount + 1> list{}; // ends with 0
    for (size_t i = 0; i < kFormatCount; ++i) list[i] = kCatalogue[i].fourCC;
    return list;
}();

} // namespace

const uint32_t *RegistrationList() { return kRegistrationList.data(); }

int32_t GetFloatProperty(const char *name, const TextureSet *texture, float *value) {
    if (!name || !texture || !value || std::strcmp(name, "BitsPerPixel") != 0)
        return ResultFailed;
    const FormatInfo *format = FindFormat(texture->fourCC);
    // A zero bitsPerPixelQuery counts as no answer, just like an unknown fourCC: the caller gets 0
    // and a failure. The argument checks above fail without writing to value.
    if (!format || format->bitsPerPixelQuery == 0.0f) {
        *value = 0.0f;
        return ResultFailed;
    }
    *value = format->bitsPerPixelQuery;
    return ResultOk;
}

int32_t SupportsFormat(const TextureSet *texture) {
    // A null texture is not a source that can be encoded.
    return texture && texture->channelFormat == Channel8 &&
           (texture->dataType == Opaque || texture->dataType == WithAlpha);
}

} // namespace grayscale::codec
