/*
 * Hands out the parameters dialog's template id, its procedure and the address, not a copy, of the
 * current record, so that writes through that pointer change the caller's own object.
 */
#include "ui/dialog_export.h"

#include "resources/resource_ids.h"

namespace grayscale::ui {

// The build stops if the two definitions of the template id drift apart.
static_assert(IDD_COMPRESS_PARAMETERS == ParametersDialogTemplateId);

bool GetCompressParametersDialog(bool registeredCodec, CompressParams &current,
                                 KX_ParametersDialogProcFn dialogProc,
                                 int32_t *templateId, KX_ParametersDialogProcFn *dialogProcOut,
                                 CompressParams **currentParams) {
    if (!registeredCodec || !templateId || !dialogProcOut) return false;
    *templateId = IDD_COMPRESS_PARAMETERS;
    *dialogProcOut = dialogProc;
    if (currentParams) *currentParams = &current;
    return true;
}

} // namespace grayscale::ui
