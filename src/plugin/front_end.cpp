/*
 * Checks what the host passes in, then hands the call to the codec or the dialog code. A refused
 * argument gives ResultFailed before the codec runs; otherwise the codec's own result is returned.
 * Compression first settles which parameter record the codec will see.
 */
#include "plugin/front_end.h"

#include "codec/codec.h"
#include "settings/compress_params.h"
#include "settings/option_text.h"
#include "ui/dialog_export.h"

namespace grayscale::front_end {

int32_t DecompressTexture(const PluginContext &context, const TextureSet *source,
                          TextureSet *destination) {
    if (!source || !destination) return ResultFailed;
    return codec::DecompressTexture(context.host, *source, *destination);
}

int32_t CompressTexture(const PluginContext &context, uint32_t codec, const TextureSet *source,
                        TextureSet *destination, const CompressOptions *options) {
    if (!source || !destination || source->channelFormat != Channel8) return ResultFailed;
    if (!context.IsRegisteredCodec(codec)) return ResultFailed;
    if (!options) return ResultFailed;
    // A fresh local copy for each call, so option text applied without a host record cannot carry
    // over into the next call.
    CompressParams defaults = DefaultCompressParams;
    CompressParams &params = options->params ? *options->params : defaults;
    // Tested before the option text is applied, so a record of the wrong size is refused
    // unchanged.
    if (params.dwSize != CompressParamsSize) return ResultFailed;
    if (options->optionText) ApplyOptionText(params, options->optionText);
    return codec::CompressTexture(context.host, *source, *destination, params);
}

uint8_t GetCompressParametersDialog(PluginContext &context, uint32_t codec,
                                    KX_ParametersDialogProcFn dialogProc, int32_t *templateId,
                                    KX_ParametersDialogProcFn *dialogProcOut,
                                    CompressParams **currentParams) {
    // An unregistered handle causes no early return here; the dialog code gets the answer as its
    // first argument.
    return uint8_t(ui::GetCompressParametersDialog(context.IsRegisteredCodec(codec),
                                                   context.current, dialogProc, templateId,
                                                   dialogProcOut, currentParams));
}

} // namespace grayscale::front_end
