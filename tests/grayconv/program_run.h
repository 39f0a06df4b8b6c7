// Running grayconv as a user would, for the end-to-end tests of both builds:
// grayconv.exe under Wine (win32/program_run.cpp), build/native/grayconv
// natively (posix/program_run.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

namespace grayconv {

struct RunResult {
    uint32_t exitCode = 0xFFFFFFFF; // natively 128 + the signal that ended it, as a shell says
    std::string out, err;
};

// The folder of the running test program, ending in a separator.
std::string ExeFolder();
// The files that make up the build's grayconv (the program first), beside the
// test program, and the program itself.
std::vector<std::string> ProgramFiles();
std::filesystem::path BuildProgram();
// This process's id, for names of its own.
std::string ProcessTag();
// Whether the system takes names that differ only in case for one file.
extern const bool kNamesFoldCase;
// The end of a line the program prints (CR LF in the text mode of Windows' C runtime).
extern const char *const kLineEnd;
// A shell test that holds while the program $p writes an output in the
// current folder: its temporary file is there, or (natively, where the bytes
// go to an unnamed file first) it holds a file with no name.
extern const char *const kWritingNow;

// Runs `program` with `args` (UTF-8) in `dir`, with an empty stdin and stdout
// and stderr in the files named; `poll` is called every 50 ms while it runs,
// and it is stopped after 60 s. `shell`, when given, is a Unix shell command
// that runs the program where it says {grayconv} (arguments of plain words
// only) and the source tree's ./grayconv where it says {wrapper}.
RunResult RunProgram(const std::filesystem::path &program, const std::filesystem::path &dir, const std::string &outPath,
                     const std::string &errPath, const std::vector<std::string> &args,
                     const std::function<void()> &poll, const std::string &shell);

// The process id of the program RunProgram started last (0 before the first),
// for a poll that looks for that program's windows.
uint32_t LastStartedProgram();

// The files a test gives the program and reads back.
inline std::vector<uint8_t> ReadBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace grayconv
