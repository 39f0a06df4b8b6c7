/*
 * Keeps one constant table of commands and finds a row in it by name. A row joins what the user
 * reads, the usage, summary and details, with what the program acts on, the option list and the
 * function to call. RunCommand looks up the first argument here, hands the row's options to
 * ParseArguments with the remaining arguments, and then calls the row's function. Options that
 * mean the same in several commands are defined once above the table and copied into the rows,
 * while an option whose meaning or help differs is spelt out in its own row.
 */
#include "commands/command_table.h"

#include "commands/assemble.h"
#include "commands/chain_options.h"
#include "commands/decode.h"
#include "commands/demo.h"
#include "commands/encode.h"
#include "commands/formats.h"
#include "commands/info.h"
#include "commands/settings.h"

namespace grayconv {

namespace {

// -h is help where no command takes a height; encode lists -? and takes -h N.
const OptionDef kHelp{Opt::Help, 'h', nullptr, "show this help (also -? and grayconv help COMMAND)"};
// Carries the same Opt::Help as kHelp, so the one Has(Opt::Help) test in RunCommand covers both.
// Only encode lists it: its row gives the letter h to Height, and listing kHelp there as well
// would define that letter twice.
const OptionDef kHelpQ{Opt::Help, '?', nullptr, "show this help (also -h alone)"};
// The info, formats and settings rows leave this out, which is why RunCommand asks
// Offers(Opt::Quiet) before Has(Opt::Quiet). For those commands context.quiet stays false.
const OptionDef kQuiet{Opt::Quiet, 'q', nullptr, "no progress bar, no reading/writing lines"};
// Stands in every row, so a command line carrying it parses whichever command it names. A new
// command needs it in its row too.
const OptionDef kNologo{Opt::Nologo, 0, nullptr, "accepted for texconv's habit (grayconv prints no banner)"};
// The value may be a file or a folder, and decode tells the two apart with NamesFolder. The
// assemble row has its own Opt::Out entry instead, because it writes a single file that has to be
// named.
const OptionDef kOut{Opt::Out, 'o', "PATH", "the output file, or a folder (existing, or ending in /) for the outputs"};
// Has no one-letter form, hence the 0. The demo row repeats Opt::OutDir with its own help, since
// there the folder has a default, demo-output.
const OptionDef kOutDir{Opt::OutDir, 0, "DIR", "the folder for the outputs (created with every missing parent)"};
// The demo row does not offer this, because demo replaces its earlier results without being asked.
const OptionDef kOverwrite{Opt::Overwrite, 'y', nullptr, "replace existing outputs"};
// Together with kRecursive, kFileList and kShard this forms the set for commands that work through
// a batch of inputs: encode, decode and info list all four.
const OptionDef kJobs{Opt::Jobs, 'j', "N", "files converted at once (default: the processors)"};
const OptionDef kRecursive{Opt::Recursive, 'r', nullptr, "expand patterns (\"dir/*.png\", quoted) in subfolders too"};
const OptionDef kFileList{Opt::FileList, 0, "FILE",
                          "more inputs, one name or pattern per line (a line starting with # is a comment); "
                          "outputs keep the folders the names give"};
// The nullopt only holds the place of the field in which encode's Height entry names Opt::Help, so
// that the flag after it can be set. With 2/4 a machine converts the second of four parts.
const OptionDef kShard{Opt::Shard, 0, "K/N", "convert only the K-th of N parts of the batch (one per machine)", std::nullopt, true};
// Listed by decode, whose DecodeOutputKind checks the value and names the same five types in its
// error message. A new type has to be added to both texts.
const OptionDef kFileType{Opt::FileType, 0, "TYPE", "the output file type: dds, png, tif, tiff or bmp"};
// Shares Opt::FileType with kFileType but promises dds alone, so the help of encode does not offer
// the picture types decode can write.
const OptionDef kEncodeFileType{Opt::FileType, 0, "TYPE", "the output file type: dds, the only one encode writes"};

} // namespace

// The table is built on the first call, not at namespace scope, where its contents could depend on
// the order in which source files initialise the options copied into it. The language makes this
// first initialisation happen once, even with several threads calling.
const std::vector<Command> &Commands() {
    // Rows are filled by position, in the order of the fields of Command, so a new field there
    // must be placed in each row here. The marks {example} and {keywords} in the details are plain
    // text at this point; nothing in this function replaces them, so keep their spelling. In the
    // encode row the last field of Height names Opt::Help: -h 256 sets a height, while -h alone
    // asks for help, as the text of kHelpQ says.
    static const std::vector<Command> commands = {
        {"encode", "encode IN... [-o OUT | --out-dir DIR] [options]",
         "pack pictures (DDS, PNG, JPEG, BMP, TIFF, GIF, ICO, TGA) into DDS files of the plug-in's formats",
         {kOut, kOutDir, kEncodeFileType,
          {Opt::Format, 'f', "FOURCC", "the format to produce, in any case (grayconv formats lists them)"},
          {Opt::Red, 0, "R", "weight of red, 0 to 1"},
          {Opt::Green, 0, "G", "weight of green, 0 to 1"},
          {Opt::Blue, 0, "B", "weight of blue, 0 to 1"},
          {Opt::Options, 0, "TEXT", "option text for the plug-in (after the flags above), checked like settings --set"},
          {Opt::Mips, 'm', "N", "levels of the chain built first (default 0: the full chain)"},
          {Opt::Width, 'w', "N", "resize to N pixels wide first (the height stays unless -h)"},
          {Opt::Height, 'h', "N", "resize to N pixels high first (the width stays unless -w)", Opt::Help},
          {Opt::Dither, 0, "[fs|ordered]", "dither the 1-, 2- and 4-bit gray: Floyd-Steinberg (default) or ordered 8 x 8"},
          {Opt::DitherAlpha, 0, nullptr, "dither the 1-, 2- and 4-bit alpha too (with --dither)"},
          {Opt::Round, 0, nullptr, "the 1-, 2- and 4-bit gray at the level nearest to the plug-in's G8 gray (no dots)"},
          kFilterOption, kSrgbOption, kSepAlphaOption, kWrapOption, kMirrorOption, kCoverageOption,
          {Opt::Background, 0, "RRGGBB", "composite pictures with alpha over this colour (for formats without alpha)"},
          kJobs, kRecursive, kFileList, kShard, kOverwrite, kQuiet, kNologo, kHelpQ},
         "Outputs are named after the inputs (a.png gives a.dds), beside them unless -o or\n"
         "--out-dir names a folder. Patterns (\"*.png\", quoted) are expanded by grayconv.\n"
         "The flags become option text for the plug-in (\"{example}\"); every\n"
         "keyword and value is checked before any file is read. They apply to a copy of its\n"
         "current parameters, so they never change the persisted settings. Without -f the\n"
         "persisted settings decide the format.\n"
         "The weights apply to the stored (gamma-encoded) values, and the plug-in divides by\n"
         "their sum. Results are truncated, so the default weights turn a neutral gray v into\n"
         "v - 1 in every format but G8 and AG8. A DDS input keeps its own levels\n"
         "(-m and -keepcoverage are ignored).\n"
         "--dither asks the plug-in for its G8 gray (same weights), spreads what the few levels\n"
         "of G1, G2, G4 and the gray of AG1, AG2, AG4 miss by over the neighbours, and lets the\n"
         "plug-in pack the chosen levels. Floyd-Steinberg (serpentine) is the smoother; ordered\n"
         "(8 x 8 Bayer) repeats every 8 pixels, so a texture still tiles and a small edit stays\n"
         "local. Every mip level is dithered from its own gray. Alpha is truncated as usual (clean\n"
         "mask edges) unless --dither-alpha is given, which also covers A1, A2 and A4.\n"
         "The chain and -w/-h use the filter of -if (default lanczos), every source pixel counted at\n"
         "odd sizes; pictures with alpha are filtered weighted by it (no halos) unless -sepalpha.\n"
         "Pictures with 16-bit samples are narrowed to their high byte; a GIF gives its first frame.\n",
         Encode},
        {"decode", "decode IN... [-o OUT | --out-dir DIR] [--level N --face N] | decode IN --sheet OUT.png",
         "unpack DDS files of the plug-in's formats into PNG, TIFF, BMP or uncompressed DDS",
         {kOut, kOutDir, kFileType,
          {Opt::Level, 0, "N", "the level written to a picture (default 0)"},
          {Opt::Face, 0, "N", "the face or slice written to a picture (default 0)"},
          {Opt::Sheet, 0, "PNG", "instead, one labelled picture of every level and face (alpha over a checkerboard)"},
          kJobs, kRecursive, kFileList, kShard, kOverwrite, kQuiet, kNologo, kHelp},
         "The output type comes from -ft, else from the name given with -o, else PNG. A PNG,\n"
         "TIFF or BMP gets one level of one face in the smallest layout that holds the decoded\n"
         "pixels exactly: 8-bit gray for the G formats, 16-bit gray for G16, gray + alpha for\n"
         "the AG and A formats in a PNG (RGBA in a TIFF; a BMP holds neither alpha nor 16\n"
         "bits). A .dds gets every level and face as uncompressed DDS (32-bit BGRA, or\n"
         "16-bit luminance for G16).\n",
         Decode},
        {"info", "info FILE...", "describe files from their headers (no pixel is decoded)",
         {kJobs, kRecursive, kFileList, kShard, kNologo, kHelp},
         "Bits per pixel of a packed file are the plug-in's BitsPerPixel answer; of other\n"
         "files, those of the texture grayconv reads them into.\n",
         Info},
        {"assemble", "assemble cube PX NX PY NY PZ NZ -o CUBE.dds | assemble volume S0 S1... -o VOL.dds",
         "build a cube map or a volume from pictures, as uncompressed DDS for encode",
         {{Opt::Out, 'o', "FILE", "the DDS file to write"},
          {Opt::Mips, 'm', "N", "levels of the chain (default 0: the full chain)"},
          kFilterOption, kSrgbOption, kSepAlphaOption, kWrapOption, kMirrorOption,
          kOverwrite, kQuiet, kNologo, kHelp},
         "The pictures (any kind encode reads, one level; 16-bit samples are narrowed) must\n"
         "share one size; cube faces are square and come in the order +X -X +Y -Y +Z -Z. A\n"
         "volume's slices halve in number from level to level, as its width and height do.\n",
         Assemble},
        {"formats", "formats", "list the plug-in's formats", {kNologo, kHelp},
         "The formats the plug-in registered, with its BitsPerPixel answer and whether it\n"
         "encodes into each (tried on a one-pixel texture).\n",
         Formats},
        {"settings", "settings [--set TEXT | --reset | --window]", "show or change the plug-in's persisted parameters",
         {{Opt::Set, 0, "TEXT", "apply option text (\"{example}\") to the persisted parameters"},
          {Opt::Reset, 0, nullptr, "store the plug-in's defaults (G8, red 0.3086, green 0.6094, blue 0.082)"},
          {Opt::Window, 0, nullptr, "edit them on the plug-in's parameters page (needs a display)"},
          kNologo, kHelp},
         "The plug-in stores its parameters when it is unloaded, at the end of the run. --set\n"
         "accepts {keywords},\n"
         "each with a value, and refuses anything else before changing anything.\n",
         Settings},
        {"demo", "demo [IMAGE] [--out-dir DIR]",
         "encode a test chart (or IMAGE) into every format, decode it back, compare",
         {{Opt::OutDir, 0, "DIR", "where the results go (default demo-output)"}, kQuiet, kNologo, kHelp},
         "Writes every packed result (.dds), its decoded level 0 (.png) and contact-sheet.png\n"
         "into the folder, replacing earlier results, and prints a table. PSNR compares the\n"
         "gray channel with the plug-in's own G8 result and alpha with its A8 result.\n",
         RunDemo},
    };
    // The vector is constant and lives until the program ends, so references and pointers to its
    // rows, such as those FindCommand returns, stay valid.
    return commands;
}

// The match is exact and minds case: decode is found, Decode and dec are not. RunCommand turns a
// null into a usage error for a command, but shows the general help for a word after help.
const Command *FindCommand(const std::string &name) {
    // The loop variable has to be a reference: the address returned must be that of the row in the
    // table, not of a copy that ends with the loop. The comparison is between the texts, since one
    // side is a std::string.
    for (const Command &c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

} // namespace grayconv
