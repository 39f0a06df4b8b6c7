// The codec's entry points as the host calls them: the arguments checked, the
// record chosen and the option text applied, then the codec run over the
// context's host calls.
#pragma once

#include "plugin/context.h"

#include <grayscale/plugin_api.h>

#include <cstdint>

namespace grayscale::front_end {

int32_t DecompressTexture(const PluginContext &context, const TextureSet *source,
                          TextureSet *destination);
// Refuses anything but a Channel8 source and the registered handle. The record
// is the host's when options name one, else a copy of the defaults; its option
// text is applied to it in place.
int32_t CompressTexture(const PluginContext &context, uint32_t codec, const TextureSet *source,
                        TextureSet *destination, const CompressOptions *options);
uint8_t GetCompressParametersDialog(PluginContext &context, uint32_t codec,
                                    KX_ParametersDialogProcFn dialogProc, int32_t *templateId,
                                    KX_ParametersDialogProcFn *dialogProcOut,
                                    CompressParams **currentParams);

} // namespace grayscale::front_end
