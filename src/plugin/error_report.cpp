/*
 * Formats a message in two passes, first measuring and then writing, so that no fixed buffer cuts
 * it short.
 */
#include "plugin/error_report.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace grayscale {

void ReportPluginError(const HostCalls &host, StringTable &strings, const char *title,
                       int32_t code, uint32_t stringId, ...) {
    std::string message = "Unknown Error";
    std::string format;
    if (strings.Find(stringId, format)) {
        va_list args;
        va_start(args, stringId);
        // Measuring uses up args, so the writing pass needs a copy taken beforehand.
        va_list again;
        va_copy(again, args);
        int n = std::vsnprintf(nullptr, 0, format.c_str(), args);
        // Negative when formatting fails; message then stays "Unknown Error".
        if (n >= 0) {
            // n leaves out the terminating null: "abc" gives 3 but needs 4 bytes.
            std::vector<char> text(size_t(n) + 1);
            std::vsnprintf(text.data(), text.size(), format.c_str(), again);
            message.assign(text.data(), size_t(n));
        }
        va_end(again);
        va_end(args);
    }
    host.ReportError(code, title, message.c_str());
}

} // namespace grayscale
