/*
 * Shows or changes the parameter record that the plug-in hands out. The record is edited in place
 * through one pointer, and --set, --reset and --window are alternatives that are tried in turn;
 * with none of them the record is only printed. Misuse of the options throws UsageError, while a
 * plug-in that cannot comply gives kExitFileFailed.
 */
#include "commands/settings.h"

#include "commands/exit_codes.h"
#include "commands/option_check.h"
#include "settings/compress_params.h"

#include <algorithm>
#include <cstdio>

namespace grayconv {

namespace {
std::string ParamsText(const CompressParams &p) {
    return "format " + FourCCText(p.dwFourCC) + ", weights red " + Number(p.fWeightingRed) + ", green " +
           Number(p.fWeightingGreen) + ", blue " + Number(p.fWeightingBlue);
}
} // namespace

int Settings(Context &context, const Arguments &args) {
    if (!args.positional.empty()) throw UsageError("settings takes no files (did you mean --set TEXT?)");
    // Each Has counts as 0 or 1, so a sum of 2 or 3 means that options were combined.
    if (int(args.Has(Opt::Set)) + int(args.Has(Opt::Window)) + int(args.Has(Opt::Reset)) > 1)
        throw UsageError("give one of --set, --reset and --window");
    Codec &codec = context.Plugin();
    // The plug-in's own record, not a copy: what is assigned through this pointer is what it holds
    // from then on.
    CompressParams *current = codec.CurrentParams();
    if (!current) {
        std::fprintf(stderr, "grayconv: the plug-in hands out no parameter record\n");
        return kExitFileFailed;
    }
    const char *stored = "(the plug-in stores them when grayconv unloads it)";
    if (auto text = args.Value(Opt::Set)) {
        const FormatList formats = ListFormats(codec);
        // Bad text throws here, before the record is touched.
        const std::string checked = CheckOptionText(*text, formats);
        if (checked.empty()) throw UsageError(SpellOptionKeywords("--set wants option text such as \"{example}\""));
        // ApplyToRecord writes straight into the record, so the old values are kept for undoing
        // it.
        const CompressParams before = *current;
        ApplyToRecord(codec, current, checked);
        // CheckOptionText lets only encodable formats through, so this fails when the text names
        // no format, as with a weight alone, and the record already held one that cannot be
        // encoded. Restoring the record therefore leaves the same format for the message to name.
        if (std::find(formats.encodable.begin(), formats.encodable.end(), current->dwFourCC) == formats.encodable.end()) {
            // The stored format is one the plug-in cannot encode: keeping it would help nobody.
            *current = before;
            std::fprintf(stderr, "grayconv: settings not changed: the plug-in cannot encode '%s' (add %s)\n",
                         FourCCText(current->dwFourCC).c_str(), SpellOptionKeywords("{fourcc}").c_str());
            return kExitFileFailed;
        }
        std::printf("%s\n%s\n", ParamsText(*current).c_str(), stored);
        return kExitOk;
    }
    if (args.Has(Opt::Reset)) {
        *current = grayscale::DefaultCompressParams;
        std::printf("%s\n%s\n", ParamsText(*current).c_str(), stored);
        return kExitOk;
    }
    if (args.Has(Opt::Window)) {
        std::string why;
        switch (codec.RunSettingsWindow(why)) {
        case Codec::WindowResult::Unavailable:
            std::fprintf(stderr, "grayconv: no settings window: %s\n", why.c_str());
            return kExitFileFailed;
        case Codec::WindowResult::NotInThisBuild: throw UsageError("--window: " + why);
        // No newline: the parameters printed after the switch finish this line.
        case Codec::WindowResult::Cancelled: std::printf("cancelled; unchanged: "); break;
        case Codec::WindowResult::Stored: std::printf("stored (the plug-in saves them when grayconv unloads it): "); break;
        }
    }
    // Reached with no option at all, and after the window closes, when the record is read afresh.
    std::printf("%s\n", ParamsText(*current).c_str());
    return kExitOk;
}

} // namespace grayconv
