// Message boxes seen during a test, read and dismissed from a second thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct ShownBox {
    std::string text;
    HWND owner;
};

// Watches the process for message boxes from a second thread, notes each
// one's text and owner and presses its OK button, so no test can hang on one.
// A test may let boxes stand for a while, to act inside their message loop.
class MessageBoxWatcher {
public:
    std::atomic<int> holdMilliseconds{0};

    MessageBoxWatcher() : thread_([this] { Run(); }) {}
    ~MessageBoxWatcher() {
        stop_ = true;
        thread_.join();
    }
    std::vector<ShownBox> Boxes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const ShownBox &box : Boxes()) texts.push_back(box.text);
        return texts;
    }

private:
    void Run() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            EnumWindows(&Visit, reinterpret_cast<LPARAM>(this));
            Sleep(10);
        }
    }
    static BOOL CALLBACK Visit(HWND window, LPARAM self) {
        reinterpret_cast<MessageBoxWatcher *>(self)->Consider(window);
        return TRUE;
    }
    void Consider(HWND window) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        char cls[16] = {};
        GetClassNameA(window, cls, sizeof cls);
        if (pid != GetCurrentProcessId() || std::strcmp(cls, "#32770") != 0 ||
            !IsWindowVisible(window) || handled_.count(window))
            return;
        auto now = std::chrono::steady_clock::now();
        auto [entry, isNew] = firstSeen_.emplace(window, now);
        if (isNew) {
            char text[512] = {};
            GetDlgItemTextA(window, 0xFFFF, text, sizeof text); // a message box's text control
            std::lock_guard<std::mutex> lock(mutex_);
            boxes_.push_back({text, GetWindow(window, GW_OWNER)});
        }
        if (now - entry->second < std::chrono::milliseconds(holdMilliseconds.load())) return;
        handled_.insert(window);
        PostMessageA(window, WM_COMMAND, IDOK, 0);
    }

    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<ShownBox> boxes_;
    std::set<HWND> handled_;
    std::map<HWND, std::chrono::steady_clock::time_point> firstSeen_;
    std::thread thread_;
};
