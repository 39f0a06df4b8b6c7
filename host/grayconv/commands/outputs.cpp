/*
 * Works out where each converted file goes and refuses the places it must not go.
 * CheckOutputOptions looks at the options alone, RefuseSharedOutputs at the whole batch, and
 * OutputFor and RefuseExisting at one file; WriteOutput comes last. Paths are compared by PathKey
 * rather than by their text. A clash within the batch marks its input with a problem, so that the
 * other inputs still convert.
 */
#include "commands/outputs.h"

#include "commands/context.h"
#include "commands/paths.h"
#include "services/platform.h"

#include <map>
#include <set>

namespace grayconv {

// The trailing separator is tested first, so "out/" counts as a folder before it exists; plain
// "out" does so only once it is one.
bool NamesFolder(const std::string &path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\' || KindOf(path) == PathKind::Folder);
}

void CheckOutputOptions(const Arguments &args, size_t inputCount) {
    if (args.Has(Opt::Out) && args.Has(Opt::OutDir)) throw UsageError("give -o or --out-dir, not both");
    if (args.Has(Opt::Out) && inputCount > 1 && !NamesFolder(*args.Value(Opt::Out)))
        throw UsageError("-o names one output file; for several inputs name a folder (-o DIR/ or --out-dir DIR)");
}

std::string OutputFor(const Input &input, const Arguments &args, const std::string &extension) {
    const auto out = args.Value(Opt::Out);
    std::string output;
    // A plain file name is taken as it stands: neither the subfolder nor the extension is added.
    if (out && !NamesFolder(*out)) {
        output = *out;
    } else {
        std::string folder = Folder(input.path);
        // Here -o, if given, is known to name a folder. With -o out/, subfolder "x" and extension
        // ".dds", pics/a.png becomes out/x/a.dds; with neither option it stays in pics/.
        if (auto dir = out ? out : args.Value(Opt::OutDir)) folder = JoinPath(*dir, input.subfolder);
        output = JoinPath(folder, Stem(input.path) + extension);
    }
    if (PathKey(output) == PathKey(input.path)) throw Failure("the output would replace the input (-o or --out-dir names another)");
    return output;
}

std::vector<Input> RefuseSharedOutputs(std::vector<Input> inputs, const Arguments &args, const std::string &extension) {
    // By path key, so that a batch of many files is not compared pair by pair.
    std::map<std::string, std::string> taken; // output's key, the input it is for
    std::set<std::string> read;               // the inputs' keys
    // All input keys are gathered before any output is judged, so a clash is found whichever of
    // the two files comes first.
    for (const Input &input : inputs)
        if (input.problem.empty()) read.insert(PathKey(input.path));
    for (Input &input : inputs) {
        if (!input.problem.empty()) continue;
        std::string output;
        try {
            output = OutputFor(input, args, extension);
        } catch (const Failure &) {
            continue; // the conversion reports it
        }
        // OutputFor has already refused an output equal to its own input, so a match below is with
        // another input.
        const std::string key = PathKey(output);
        // Written while the batch may still be reading it, or read after it was replaced.
        if (read.count(key)) {
            input.problem = output + " is also an input of this batch";
            continue;
        }
        // emplace keeps the first claim, so the earlier input converts and each later one is told
        // whose output it hit.
        const auto [claim, fresh] = taken.emplace(key, input.path);
        if (!fresh) input.problem = output + " is already the output of " + claim->second;
    }
    return inputs;
}

void RefuseExisting(const std::string &output, const Arguments &args) {
    // Tested before -y is looked at, since -y does not let a file replace a folder.
    if (KindOf(output) == PathKind::Folder) throw Failure("the output " + output + " is a folder");
    if (!args.Has(Opt::Overwrite) && KindOf(output) != PathKind::Missing) throw Failure(output + " exists (-y overwrites it)");
}

void WriteOutput(const std::string &output, const std::vector<uint8_t> &bytes, const Arguments &args) {
    // Stops before the folders are made, so an interrupted file leaves none behind.
    StopIfInterrupted();
    MakeFolders(Folder(output));
    WriteFileAtomically(output, bytes, args.Has(Opt::Overwrite));
}

} // namespace grayconv
