/*
 * Builds an error message from a string resource used as a printf format, then passes it to the
 * host. If the string cannot be loaded or formatted, the host still gets a report, with the text
 * "Unknown Error".
 */
#include "plugin/error_report.h"

#include "plugin/plugin_state.h"
#include "plugin/win32/app.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace grayscale {

void ReportPluginError(const char *title, int32_t code, uint32_t stringId, ...) {
    ModuleScope ownResources;
    char format[1024];
    std::string message = "Unknown Error";
    if (LoadStringA(CurrentResourceModule(), stringId, format, sizeof format) > 0) {
        va_list args;
        va_start(args, stringId);
        va_list again;
        // The measuring pass uses up args, so the writing pass needs its own copy.
        va_copy(again, args);
        int n = std::vsnprintf(nullptr, 0, format, args);
        if (n >= 0) {
            // The measured length leaves out the terminator, hence one more byte.
            std::vector<char> text(size_t(n) + 1);
            std::vsnprintf(text.data(), text.size(), format, again);
            message.assign(text.data(), size_t(n));
        }
        va_end(again);
        va_end(args);
    }
    host::ReportError(code, title, message.c_str());
}

} // namespace grayscale
