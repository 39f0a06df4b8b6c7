// Helpers for Wine tests that need a process or a window of their own.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace test_process {

// Runs the current test again in a child process of this executable, with
// `variable` set to `value` in its environment (the test reads it to know its
// role there). True when the child passed; its output goes where ours goes.
inline bool RunThisTestInAChild(const char *variable, const char *value) {
    char exe[MAX_PATH] = {};
    if (!GetModuleFileNameA(nullptr, exe, MAX_PATH)) return false;
    const ::testing::TestInfo *self = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string command = std::string("\"") + exe + "\" --gtest_filter=" + self->test_suite_name() +
                          "." + self->name();
    if (!SetEnvironmentVariableA(variable, value)) return false;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &child);
    SetEnvironmentVariableA(variable, nullptr);
    EXPECT_TRUE(started) << "cannot start " << command << ": " << GetLastError();
    if (!started) return false;
    const DWORD waited = WaitForSingleObject(child.hProcess, 60000);
    DWORD exitCode = 1;
    GetExitCodeProcess(child.hProcess, &exitCode);
    if (waited != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 1);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the child process did not finish";
    return waited == WAIT_OBJECT_0 && exitCode == 0;
}

// A window of a plain class, as a host's own window for the page: shown on
// the screen, or message-only (no display work at all: many pages quickly).
inline HWND MakeHostWindow(bool visible) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "GrayscaleTestHostWindow";
    RegisterClassA(&wc); // fails harmlessly once registered
    return CreateWindowExA(0, wc.lpszClassName, "test host",
                           WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), 0, 0, 800, 500,
                           visible ? nullptr : HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

} // namespace test_process
