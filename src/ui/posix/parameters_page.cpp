#include "ui/parameters_page.h"

namespace grayscale::ui {

// The page is a Win32 window; a native host gets no page to embed.
intptr_t HandleParametersDialogMessage(LivePages &, void *, uint32_t, uintptr_t, intptr_t) { return 0; }

} // namespace grayscale::ui
