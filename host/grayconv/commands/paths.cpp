/*
 * Splits and joins paths as plain text, without asking the file system; the last separator, of
 * either kind, decides.
 */
#include "commands/paths.h"

#include <cctype>

namespace grayconv {

std::string FileName(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Folder(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    // Keeps the separator, so Folder plus FileName gives the path back; "" when there is none.
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string Stem(const std::string &path) {
    const std::string name = FileName(path);
    const size_t dot = name.find_last_of('.');
    // Only the last dot counts: "a.tar.gz" gives "a.tar". A leading dot starts no extension, so
    // ".png" is all stem, and Extension agrees.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string Extension(const std::string &path) {
    const std::string name = FileName(path);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = name.substr(dot);
    // tolower is undefined for negative values, which a plain char above 127 may have.
    for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string JoinPath(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

} // namespace grayconv
