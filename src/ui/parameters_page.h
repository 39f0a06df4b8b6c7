// The parameters page: on Win32 the object the host gets back from
// MsgCreateDialog, attached to the window the host made from template 105.
// Natively there is no page: every message is answered 0, so MsgCreateDialog
// gives the host no page object.
#pragma once

#include "ui/live_pages.h"

#include <cstdint>

namespace grayscale::ui {

// The body of ParametersDialogProc: the four page messages, on Win32 under the
// plug-in's module scope. An object argument that is not a live page made
// here counts as no object at all, so it is never dereferenced.
intptr_t HandleParametersDialogMessage(LivePages &pages, void *window, uint32_t message, uintptr_t object,
                                       intptr_t paramsAddress);

} // namespace grayscale::ui
