// The parts of a path, with / and backslash both separators (Wine passes either).
#pragma once

#include <string>

namespace grayconv {

std::string FileName(const std::string &path);      // after the last / or backslash
std::string Folder(const std::string &path);        // up to and with the last / or backslash
std::string Stem(const std::string &path);          // file name without its extension
std::string Extension(const std::string &path);     // ".dds", lower case; "" when none
std::string JoinPath(const std::string &folder, const std::string &name);

} // namespace grayconv
