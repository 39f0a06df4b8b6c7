// The window half of a dialog object: attaches to a window that someone else
// created by replacing its window procedure, sees each message first, and
// passes on what it does not handle to the procedure the window had before.
#pragma once

#include <windows.h>

namespace grayscale::ui {

class CSubclassedWindow {
public:
    CSubclassedWindow() = default;
    virtual ~CSubclassedWindow();
    CSubclassedWindow(const CSubclassedWindow &) = delete;
    CSubclassedWindow &operator=(const CSubclassedWindow &) = delete;

    // False when the window is not valid or already has an object attached.
    bool SubclassWindow(HWND window);
    // Gives the window back. When another subclass was put on top of ours,
    // our procedure stays in the chain and only forwards from then on.
    void UnsubclassWindow();
    // Null while not attached; cleared as the window is destroyed.
    HWND Handle() const { return window_; }

    // The object attached to a window, or null.
    static CSubclassedWindow *FromHandle(HWND window);

    // Deletes the object now, or, while one of its messages or calls is still
    // running further up the stack (a message box's loop can re-enter), as
    // soon as the outermost of them returns.
    void DeleteWhenIdle();

    // Held around every use of the object from outside (window messages, callbacks).
    class InUse {
    public:
        explicit InUse(CSubclassedWindow &object) : object_(object) { ++object_.useDepth_; }
        ~InUse();
        InUse(const InUse &) = delete;
        InUse &operator=(const InUse &) = delete;

    private:
        CSubclassedWindow &object_;
    };

protected:
    // True when handled, with its result in result; false passes the message on.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result) = 0;
    // The window was destroyed while attached (its WM_NCDESTROY has been
    // passed on); the object is detached already.
    virtual void OnWindowDestroyed() = 0;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    int useDepth_ = 0;
    bool deletePending_ = false;
};

} // namespace grayscale::ui
