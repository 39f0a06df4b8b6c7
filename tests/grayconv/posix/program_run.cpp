/*
 * Runs the native program for the end-to-end tests: RunProgram forks, points the child's standard
 * streams at files, waits for it to end and returns its exit code and output. A static object sets
 * XDG_CONFIG_HOME before main starts, and the children inherit it through the environment. The id
 * of the last child is kept in a file-level variable for poll callbacks to read while the program
 * runs. The remaining functions and constants give the native build's answers to what the shared
 * tests ask.
 */
#include "../direct_plugin.h"
#include "../program_run.h"

#include <linked_plugin.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace grayconv {

namespace {

// The settings of the programs a test run starts live in a config folder of
// the run's own, never the user's (as the Wine tests have a prefix of their
// own); a test may point XDG_CONFIG_HOME elsewhere.
struct OwnConfigFolder {
    // The process id in the name keeps test runs going on at the same time apart.
    OwnConfigFolder() : path(fs::temp_directory_path() / ("grayconv-tests-config-" + ProcessTag())) {
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~OwnConfigFolder() {
        // With an error code remove_all doesn't throw on a file system error, which would end the
        // process from inside a destructor. A folder that was never created is no error.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
} ownConfigFolder;


uint32_t lastStarted = 0; // what LastStartedProgram answers

} // namespace

// The test programs are built beside grayconv (tests/CMakeLists.txt).
std::string ExeFolder() { return fs::path(GRAYCONV_PROGRAM).parent_path().string() + "/"; }

std::unique_ptr<refhost::PluginExports> OpenPlugin() { return std::make_unique<refhost::LinkedPlugin>(); }

std::vector<std::string> ProgramFiles() { return {"grayconv"}; }

fs::path BuildProgram() { return GRAYCONV_PROGRAM; }

std::string ProcessTag() { return std::to_string(getpid()); }

// A namespace-level const is local to its file by default; the extern declarations in
// program_run.h give these constants external linkage.
const char *const kLineEnd = "\n";

// Linux marks the /proc link of an open file that has no name with "(deleted)". Errors from ls are
// dropped, as the process may already be gone.
const char *const kWritingNow = "ls -a | grep -q 'tmp$' || ls -l /proc/$p/fd 2>/dev/null | grep -q '(deleted)'";

const bool kNamesFoldCase = false;

uint32_t LastStartedProgram() { return lastStarted; }

RunResult RunProgram(const fs::path &program, const fs::path &dir, const std::string &outPath,
                     const std::string &errPath, const std::vector<std::string> &args,
                     const std::function<void()> &poll, const std::string &shell) {
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!shell.empty()) {
        std::string run = "'" + program.string() + "'";
        // The arguments are joined without quotes, so the shell splits and expands them; only the
        // program path is quoted.
        for (const std::string &a : args) run += " " + a;
        std::string script = shell;
        // Only the first occurrence of each placeholder is replaced.
        for (const auto &[name, value] : {std::pair<std::string, std::string>{"{grayconv}", run},
                                          {"{wrapper}", ExeFolder() + "../../grayconv"}})
            if (const size_t at = script.find(name); at != std::string::npos) script.replace(at, name.size(), value);
        argv = {"/bin/sh", "-c", script};
    }
    // execv needs a null-terminated array of pointers. They point into the strings of argv, so
    // argv must not change from here on.
    std::vector<char *> pointers;
    for (std::string &a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        // The output files are opened before chdir, so relative paths to them start from the
        // test's folder and not from dir.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(dir.c_str()) != 0)
            _exit(126);
        execv(pointers[0], pointers.data());
        // Reached only if execv fails. _exit skips static destructors, so the child doesn't delete
        // the config folder its parent still uses.
        _exit(127);
    }
    RunResult r;
    EXPECT_GT(child, 0) << "fork: " << std::strerror(errno);
    // A failed fork returns the default exit code 0xFFFFFFFF and empty output.
    if (child <= 0) return r;
    // Set before the first poll, so that the callback can already ask for it. With a shell command
    // this is the id of /bin/sh.
    lastStarted = uint32_t(child);
    int status = 0;
    // Checked every millisecond, so that a short run costs no more; polled every 50.
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
        // The equality makes this fire once; the loop then goes on until waitpid has collected the
        // killed child.
        if (waited == 60000) {
            kill(child, SIGKILL);
            ADD_FAILURE() << "grayconv did not finish within 60 s: " << argv.back();
        }
        if (poll && waited % 50 == 0) poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A program ended by SIGKILL, signal 9, gives 137.
    r.exitCode = uint32_t(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    const auto out = ReadBytes(outPath), err = ReadBytes(errPath);
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
}

} // namespace grayconv
