// The codec's entry points, as the exported functions call them.
#pragma once

#include "base/host_calls.h"

#include <grayscale/plugin_api.h>

#include <cstdint>

namespace grayscale::codec {

// The FourCC list for RegisterCodec: the thirteen codes in catalogue order, then 0.
const uint32_t *RegistrationList();

// Decodes source into destination, allocated through the host.
int32_t DecompressTexture(const HostCalls &host, const TextureSet &source,
                          TextureSet &destination);
// Encodes a Channel8 source into destination with the record's format and
// weights; the caller has chosen the record and checked its size.
int32_t CompressTexture(const HostCalls &host, const TextureSet &source, TextureSet &destination,
                        const CompressParams &params);
int32_t GetFloatProperty(const char *name, const TextureSet *texture, float *value);
int32_t SupportsFormat(const TextureSet *texture);

} // namespace grayscale::codec
