#include "commands/inputs.h"

#include "commands/context.h"
#include "commands/file_list.h"
#include "commands/loading.h"
#include "commands/paths.h"
#include "services/platform.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace grayconv {

namespace {
// walking: the identities of the folders from the pattern's down to this one,
// so that a link back to one of them (a loop) is not followed; other links are.
void Expand(const std::string &base, const std::string &subfolder, const std::string &pattern, bool recursive,
            std::vector<std::string> &walking, std::vector<Input> &out) {
    // A link to nothing is noted as a loop is; under -r it may have been a folder to search.
    for (const std::string &link : DanglingLinks(JoinPath(base, subfolder)))
        if (recursive || MatchesPattern(pattern, link))
            std::fprintf(stderr, "grayconv: %s: skipped, a link to something that does not exist\n",
                         JoinPath(base, subfolder + link).c_str());
    for (const std::string &entry : ListFolder(JoinPath(base, subfolder))) {
        if (entry.back() == '/') {
            if (!recursive) continue;
            const std::string folder = JoinPath(base, subfolder + entry);
            const std::string identity = FolderIdentity(folder);
            if (!identity.empty() && std::find(walking.begin(), walking.end(), identity) != walking.end()) {
                std::fprintf(stderr, "grayconv: %s: skipped, a link back to a folder above it\n", folder.c_str());
                continue;
            }
            walking.push_back(identity);
            Expand(base, subfolder + entry, pattern, recursive, walking, out);
            walking.pop_back();
        } else if (MatchesPattern(pattern, entry)) {
            out.push_back(Input{JoinPath(base, subfolder + entry), subfolder, ""});
        }
    }
}

std::vector<std::string> ListedNames(const std::string &path) {
    try {
        return FileListNames(ReadInput(path), path);
    } catch (const Failure &e) {
        throw UsageError("cannot read the file list " + path + ": " + e.what());
    }
}
} // namespace

std::vector<Input> CollectInputs(const Arguments &args) {
    // Each name with the folder its outputs keep: a list's entries keep theirs.
    std::vector<std::pair<std::string, std::string>> names;
    for (const std::string &name : args.positional) names.emplace_back(name, "");
    if (auto list = args.Value(Opt::FileList))
        for (const std::string &name : ListedNames(*list)) names.emplace_back(name, KeptFolder(name));
    std::vector<Input> inputs;
    for (const auto &[name, kept] : names) {
        const std::string pattern = FileName(name);
        if (pattern.find_first_of("*?") == std::string::npos) {
            inputs.push_back(Input{name, kept, ""});
            continue;
        }
        const size_t before = inputs.size();
        std::vector<std::string> walking{FolderIdentity(Folder(name))};
        Expand(Folder(name), "", pattern, args.Has(Opt::Recursive), walking, inputs);
        for (size_t i = before; i < inputs.size(); ++i) inputs[i].subfolder = kept + inputs[i].subfolder;
        if (inputs.size() == before) inputs.push_back(Input{name, kept, "no files match this pattern"});
    }
    if (inputs.empty()) throw UsageError("no input files");
    // One conversion per file, however many names lead to it.
    std::map<std::string, std::string> seen; // path key, the name that came first
    std::vector<Input> once;
    for (Input &input : inputs) {
        if (input.problem.empty()) {
            const auto [first, fresh] = seen.emplace(PathKey(input.path), input.path);
            if (!fresh) {
                std::fprintf(stderr, "grayconv: %s: note: the same file as %s, converted once\n",
                             Printable(input.path).c_str(), Printable(first->second).c_str());
                continue;
            }
        }
        once.push_back(std::move(input));
    }
    return once;
}

} // namespace grayconv
