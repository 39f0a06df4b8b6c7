/*
 * Turns the flags for filtering, alpha coverage and background into checked values, and defines
 * the option rows that commands put in their tables. Each function reads the parsed Arguments and
 * either returns a usable value or throws UsageError, so a command can call them before it touches
 * a file. They share no state and may be called in any order.
 */
#include "commands/chain_options.h"

#include "base/decimal.h"
#include "pictures/flatten.h"

namespace grayconv {

// In these rows the 0 means no one-letter form, and a null value name makes the option a plain
// switch.
const OptionDef kFilterOption{Opt::Filter, 0, "FILTER",
                              "the filter of -w/-h and the mip chain, in any case: box (masks, height maps: no "
                              "ringing), triangle, lanczos (default) or kaiser"};
const OptionDef kSrgbOption{Opt::Srgb, 0, nullptr,
                            "filter in linear light, for photographs and colour art (the bytes are sRGB codes)"};
const OptionDef kSepAlphaOption{Opt::SepAlpha, 0, nullptr,
                                "filter colour and alpha apart (default: weighted by alpha, no halos)"};
const OptionDef kWrapOption{Opt::Wrap, 0, nullptr, "the filter wraps around the edges (tiling textures)"};
const OptionDef kMirrorOption{Opt::Mirror, 0, nullptr, "the filter mirrors the picture at its edges"};
const OptionDef kCoverageOption{Opt::KeepCoverage, 0, "REF",
                                "keep level 0's share of alpha >= REF x 255 at every level (0 < REF < 1)"};

namespace {
// Why -if refuses a name: the filters of other tools (texconv's) name the one
// of ours nearest to them, none being quite the same.
std::string UnknownFilter(const std::string &name, const std::string &lower) {
    static const struct {
        const char *theirs, *nearest, *why;
    } kOthers[] = {
        {"point", "box", "no filter here picks single pixels"},
        {"fant", "box", "it averages the pixels a target pixel covers"},
        {"linear", "triangle", "a linear filter"},
        {"cubic", "lanczos", "the sharpest filter here"},
    };
    // Cuts a name such as "cubic_dither" down to "cubic". Without the suffix the position is npos,
    // and substr then keeps the whole name.
    const size_t suffix = lower.find("_dither");
    const std::string base = lower.substr(0, suffix);
    // One of our own names with the suffix, such as "box_dither", suggests itself; a base known to
    // neither list leaves this empty and the message ends without a suggestion.
    std::string nearest = FilterFromName(base) ? base : "";
    for (const auto &other : kOthers)
        if (base == other.theirs) nearest = std::string(other.nearest) + " (" + other.why + ")";
    const std::string text = "-if wants box, triangle, lanczos or kaiser, not '" + name + "'";
    if (nearest.empty()) return text;
    // "cubic_dither" gives "the nearest is -if lanczos (the sharpest filter here), and --dither
    // dithers".
    return text + "; the nearest is -if " + nearest + (suffix == std::string::npos ? "" : ", and --dither dithers");
}
} // namespace

// The calling command must have Opt::Filter in its table, or Value throws a logic_error. Without
// the flag the filter stays as FilterOptions sets it.
FilterOptions FilterOptionsFrom(const Arguments &args) {
    FilterOptions options;
    if (auto name = args.Value(Opt::Filter)) {
        std::string lower = *name;
        // Lowers A to Z by hand, so the result does not depend on the locale. The message below
        // still quotes the name as it was typed.
        for (char &c : lower) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        const auto filter = FilterFromName(lower);
        if (!filter) throw UsageError(UnknownFilter(*name, lower));
        options.filter = *filter;
    }
    if (args.Has(Opt::Wrap) && args.Has(Opt::Mirror)) throw UsageError("give one of -wrap and -mirror");
    options.edge = args.Has(Opt::Wrap) ? Edge::Wrap : args.Has(Opt::Mirror) ? Edge::Mirror : Edge::Clamp;
    options.linearLight = args.Has(Opt::Srgb);
    options.separateAlpha = args.Has(Opt::SepAlpha);
    return options;
}

std::optional<double> CoverageFrom(const Arguments &args) {
    const auto text = args.Value(Opt::KeepCoverage);
    if (!text) return std::nullopt;
    const auto number = grayscale::ScanDecimal(*text, grayscale::DecimalMode::Whole);
    const double ref = number ? grayscale::ToDouble(*number) : 0.0;
    // Both ends are excluded: 0.5 passes, 0 and 1 do not. Text that is no number is caught by the
    // first test, the 0.0 above being only a filler.
    if (!number || !(ref > 0 && ref < 1))
        throw UsageError("-keepcoverage wants a reference alpha between 0 and 1 (such as 0.5), not '" + *text + "'");
    return ref;
}

// An empty result means the flag was not given, which callers can tell apart from any colour,
// black included.
std::optional<uint32_t> BackgroundFrom(const Arguments &args) {
    const auto text = args.Value(Opt::Background);
    if (!text) return std::nullopt;
    const auto rgb = ParseColour(*text);
    if (!rgb) throw UsageError("--background wants a colour as six hex digits RRGGBB (# optional), not '" + *text + "'");
    return rgb;
}

} // namespace grayconv
