/*
 * Puts an object in front of a window's existing procedure and takes it out again. Two window
 * properties carry the link, one for the object and one for the replaced procedure. WindowProc
 * offers each message to the attached object and forwards what it declines. A use count, raised by
 * InUse, postpones deletion while calls are running.
 */
#include "ui/win32/subclassed_window.h"

#include "base/fp_environment.h"
#include "base/win32/module.h"

namespace grayscale::ui {
namespace {
// The object and the procedure we replaced live on the window itself, so our
// procedure can forward even after its object has let go.
constexpr const char kObjectProp[] = "Grayscale.PageObject";
constexpr const char kPreviousProp[] = "Grayscale.PagePreviousProc";

WNDPROC PreviousProc(HWND window) {
    return reinterpret_cast<WNDPROC>(GetPropA(window, kPreviousProp));
}

LRESULT Forward(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC previous = PreviousProc(window);
    return previous ? CallWindowProcA(previous, window, message, wParam, lParam)
                    : DefWindowProcA(window, message, wParam, lParam);
}
} // namespace

CSubclassedWindow::~CSubclassedWindow() { UnsubclassWindow(); }

CSubclassedWindow::InUse::~InUse() {
    // The guard that brings the count to 0 carries out a postponed delete, so code after it must
    // not touch the object.
    if (--object_.useDepth_ == 0 && object_.deletePending_) delete &object_;
}

bool CSubclassedWindow::SubclassWindow(HWND window) {
    // A previous procedure without an object can mean that ours still sits below another subclass.
    // Attaching again would save that subclass as the forwarding target, and the two would call
    // each other without end.
    if (window_ || !IsWindow(window) || GetPropA(window, kObjectProp) || PreviousProc(window))
        return false;
    auto previous = GetWindowLongPtrA(window, GWLP_WNDPROC);
    if (!previous || !SetPropA(window, kPreviousProp, reinterpret_cast<HANDLE>(previous)))
        return false;
    if (!SetPropA(window, kObjectProp, this)) {
        RemovePropA(window, kPreviousProp);
        return false;
    }
    // The properties are in place before the swap, so the first message to reach WindowProc finds
    // both.
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
    window_ = window;
    return true;
}

void CSubclassedWindow::UnsubclassWindow() {
    if (!window_) return;
    HWND window = window_;
    window_ = nullptr;
    RemovePropA(window, kObjectProp);
    // Only the topmost procedure can be swapped back. A subclass above ours still calls it, so the
    // previous procedure must stay on the window for Forward.
    if (GetWindowLongPtrA(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&WindowProc)) {
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PreviousProc(window)));
        RemovePropA(window, kPreviousProp);
    }
}

CSubclassedWindow *CSubclassedWindow::FromHandle(HWND window) {
    return static_cast<CSubclassedWindow *>(GetPropA(window, kObjectProp));
}

void CSubclassedWindow::DeleteWhenIdle() {
    if (useDepth_ == 0)
        delete this;
    else
        deletePending_ = true;
}

LRESULT CALLBACK CSubclassedWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    ModuleScope scope;
    try {
        CSubclassedWindow *self = FromHandle(window);
        if (!self) {
            LRESULT result = Forward(window, message, wParam, lParam);
            if (message == WM_NCDESTROY) RemovePropA(window, kPreviousProp);
            return result;
        }
        // Keeps self alive until return. If a message box opened by OnMessage lets the host
        // destroy the page, the count is at least 1 and the delete waits.
        InUse use(*self);
        LRESULT result = 0;
        bool handled;
        {
            FloatingPointScope fp; // the host's own procedure keeps the host's environment
            handled = self->OnMessage(message, wParam, lParam, result);
        }
        if (handled) return result;
        result = Forward(window, message, wParam, lParam);
        // The window is gone: the object no longer belongs to it.
        if (message == WM_NCDESTROY) {
            self->UnsubclassWindow();
            self->OnWindowDestroyed();
        }
        return result;
    } catch (...) {
        // An exception must not unwind through the system code that called this procedure.
        return 0;
    }
}

} // namespace grayscale::ui
