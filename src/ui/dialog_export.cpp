#include "ui/dialog_export.h"

#include "plugin/plugin_state.h"
#include "resources/resource_ids.h"
#include "settings/compress_params.h"

namespace grayscale::ui {

static_assert(IDD_COMPRESS_PARAMETERS == ParametersDialogTemplateId);

bool GetCompressParametersDialog(uint32_t codec, KX_ParametersDialogProcFn dialogProc,
                                 int32_t *templateId, KX_ParametersDialogProcFn *dialogProcOut,
                                 CompressParams **currentParams) {
    if (!IsRegisteredCodec(codec) || !templateId || !dialogProcOut) return false;
    *templateId = IDD_COMPRESS_PARAMETERS;
    *dialogProcOut = dialogProc;
    if (currentParams) *currentParams = &CurrentParams();
    return true;
}

} // namespace grayscale::ui
