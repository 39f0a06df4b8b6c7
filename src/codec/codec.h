// The codec's entry points, as the exported functions call them.
#pragma once

#include <grayscale/plugin_api.h>

#include <cstdint>

namespace grayscale::codec {

// The FourCC list for RegisterCodec: the thirteen codes in catalogue order, then 0.
const uint32_t *RegistrationList();

int32_t DecompressTexture(const TextureSet *source, TextureSet *destination);
int32_t CompressTexture(uint32_t codecHandle, const TextureSet *source, TextureSet *destination,
                        const CompressOptions *options);
int32_t GetFloatProperty(const char *name, const TextureSet *texture, float *value);
int32_t SupportsFormat(const TextureSet *texture);

} // namespace grayscale::codec
