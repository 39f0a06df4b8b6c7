// Runs a fuzz target over saved inputs (files, or every file in a folder), so
// that the corpus runs as an ordinary test without libFuzzer. Each input runs
// in a child process of its own: no input sees state an earlier one left, so
// neither the file order nor a neighbour can hide a fault.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {
// One input in a child process; false, with the reason on stderr, when it fails.
bool ReplayAlone(const std::filesystem::path &file) {
    std::fflush(nullptr); // nothing buffered may be written twice
    pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return false;
    }
    if (child == 0) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        std::fflush(nullptr);
        _exit(in.bad() ? 3 : 0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        std::perror("waitpid");
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "%s: killed by signal %d\n", file.c_str(), WTERMSIG(status));
    else
        std::fprintf(stderr, "%s: exit status %d\n", file.c_str(), WEXITSTATUS(status));
    return false;
}
} // namespace

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int a = 1; a < argc; ++a) {
        if (fs::is_directory(argv[a])) {
            for (const auto &entry : fs::directory_iterator(argv[a]))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.emplace_back(argv[a]);
        }
    }
    // Sorted only so that the report reads the same on every machine.
    std::sort(files.begin(), files.end());
    size_t failed = 0;
    for (const fs::path &file : files)
        if (!ReplayAlone(file)) ++failed;
    std::printf("%zu inputs replayed, %zu failed\n", files.size(), failed);
    return files.empty() || failed ? 1 : 0;
}
