#include "../direct_plugin.h"
#include "../program_run.h"

#include <dll_plugin.h>

#include <gtest/gtest.h>
#include <windows.h>

namespace fs = std::filesystem;

namespace grayconv {

namespace {

std::wstring Wide(const std::string &utf8) {
    std::wstring out(utf8.size() + 1, L'\0');
    out.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), int(utf8.size()), out.data(), int(out.size()))));
    return out;
}

// Where Wine keeps a file in the Unix file system.
std::string UnixPath(const std::string &windowsPath) {
    using Fn = char *(CDECL *)(const wchar_t *);
    const auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    char *unix = fn ? fn(Wide(windowsPath).c_str()) : nullptr;
    const std::string out = unix ? unix : "";
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// Wine starts its desktop program from the first process that needs it, handing
// it that process's stderr; from a test that looks for a program's windows, that
// is the test runner's pipe, which the desktop then holds after the test ends
// (the runner waits for it until its timeout). Started once from here with
// stderr on NUL instead; this process keeps the desktop as long as it runs.
void StartDesktopQuietly() {
    static const bool started = [] {
        const HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
        const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        SetStdHandle(STD_ERROR_HANDLE, nul);
        GetDesktopWindow();
        SetStdHandle(STD_ERROR_HANDLE, err);
        CloseHandle(nul);
        return true;
    }();
    (void)started;
}

uint32_t lastStarted = 0; // what LastStartedProgram answers

} // namespace

std::string ExeFolder() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1);
}

std::unique_ptr<refhost::PluginExports> OpenPlugin() { return std::make_unique<refhost::Plugin>(); }

std::vector<std::string> ProgramFiles() { return {"grayconv.exe", "Grayscale.dll"}; }

fs::path BuildProgram() { return fs::u8path(ExeFolder() + "grayconv.exe"); }

std::string ProcessTag() { return std::to_string(GetCurrentProcessId()); }

const char *const kLineEnd = "\r\n";

const char *const kWritingNow = "ls -a | grep -q 'tmp$'";

const bool kNamesFoldCase = true;

uint32_t LastStartedProgram() { return lastStarted; }

RunResult RunProgram(const fs::path &program, const fs::path &dir, const std::string &outPath,
                     const std::string &errPath, const std::vector<std::string> &args,
                     const std::function<void()> &poll, const std::string &shell) {
    std::string command = "\"" + program.u8string() + "\"";
    for (const std::string &a : args) command += " \"" + a + "\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // What only the Unix side can set up (its environment, a terminal): a shell
    // that sends the output to the files itself (a Unix program does not get the
    // handles) and reports the exit code on stderr.
    if (!shell.empty()) {
        std::string run = "wine " + UnixPath(program.u8string());
        for (const std::string &a : args) run += " " + a;
        std::string script = shell;
        for (const auto &[name, value] : {std::pair<std::string, std::string>{"{grayconv}", run},
                                          {"{wrapper}", UnixPath(ExeFolder() + "..\\..\\grayconv")}})
            if (const size_t at = script.find(name); at != std::string::npos) script.replace(at, name.size(), value);
        command = "/bin/sh -c \"cd '" + UnixPath(dir.string()) + "' && { " + script + "; } >'" + UnixPath(outPath) +
                  "' 2>'" + UnixPath(errPath) + "'; echo exit=$? >>'" + UnixPath(errPath) + "'\"";
    }
    std::wstring wideCommand = Wide(command);
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    RunResult r;
    StartDesktopQuietly();
    const BOOL started = CreateProcessW(nullptr, wideCommand.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        dir.wstring().c_str(), &si, &pi);
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(in);
    EXPECT_TRUE(started) << command;
    if (started) {
        lastStarted = pi.dwProcessId;
        DWORD waited = 0;
        for (; waited < 60000 && WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT; waited += 50)
            if (poll) poll();
        if (waited >= 60000) {
            TerminateProcess(pi.hProcess, 99);
            ADD_FAILURE() << "grayconv did not finish within 60 s: " << command;
        }
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        r.exitCode = code;
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    // Wine does not wait for a Unix program: wait for the shell's last line.
    for (int waited = 0; !shell.empty() && waited < 30000; waited += 50) {
        const auto e = ReadBytes(errPath);
        if (std::string(e.begin(), e.end()).find("exit=") != std::string::npos) break;
        Sleep(50);
    }
    const auto o = ReadBytes(outPath), e = ReadBytes(errPath);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    if (!shell.empty()) {
        const size_t at = r.err.rfind("exit=");
        EXPECT_NE(at, std::string::npos) << r.err;
        if (at != std::string::npos) {
            r.exitCode = uint32_t(std::stoul(r.err.substr(at + 5)));
            r.err.resize(at);
        }
    }
    return r;
}

} // namespace grayconv
