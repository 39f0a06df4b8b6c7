// What KX_PluginCodecGetCompressParametersDialog hands the host.
#pragma once

#include <grayscale/plugin_api.h>

#include <cstdint>

namespace grayscale::ui {

// For the registered codec: writes template 105, dialogProc and, when
// currentParams is non-null, the current record's address; true. For any
// other codec handle, or a null templateId or dialogProcOut: false, nothing written.
bool GetCompressParametersDialog(bool registeredCodec, CompressParams &current,
                                 KX_ParametersDialogProcFn dialogProc,
                                 int32_t *templateId, KX_ParametersDialogProcFn *dialogProcOut,
                                 CompressParams **currentParams);

} // namespace grayscale::ui
