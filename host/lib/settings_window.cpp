/*
 * Hosts a plug-in's parameters page in a window and runs a nested message loop until the user
 * decides. RunSettingsWindow keeps the state of one run in a local SettingsWindow, which FrameProc
 * reaches through the frame's user data. FrameProc only stores the page and sets flags; the loop
 * sees them, and teardown follows in RunSettingsWindow. The page object must be created before
 * parameters are loaded or stored, and destroyed while its window still exists. The plug-in's
 * record is edited in place, so a copy taken at the start undoes a cancelled run.
 */
#include "settings_window.h"

#include <windows.h>

namespace refhost {
namespace {

constexpr int kMargin = 8;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;

struct SettingsWindow {
    KX_ParametersDialogProcFn proc = nullptr;
    CompressParams *record = nullptr;
    HWND frame = nullptr;
    HWND page = nullptr;
    // The answer to MsgCreateDialog, passed back as wParam in every later message to the page.
    uintptr_t object = 0;
    // `done` ends the message loop, while `stored` decides the return value and whether the record
    // keeps its new contents.
    bool done = false;
    bool stored = false;

    intptr_t Send(uint32_t message) {
        // The page expects a CompressParams **, so this passes the address of the pointer, not the
        // record itself.
        return proc(page, message, object, reinterpret_cast<intptr_t>(&record));
    }
};

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto *self = reinterpret_cast<SettingsWindow *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Esc arrives here too: IsDialogMessageA turns it into an IDCANCEL command.
    if (self && message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED &&
        (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        if (LOWORD(wParam) == IDOK) {
            // The page may warn about a weight inside the store, which happens
            // anyway; a Cancel or close that comes while it warns wins.
            self->Send(MsgStoreParams);
            // The store can run its own message loop for the warning and re-enter this procedure,
            // so `done` may already be true here.
            if (!self->done) self->stored = true;
        }
        self->done = true;
        return 0;
    }
    if (self && message == WM_CLOSE) {
        // Not passed on to DefWindowProcA, which would destroy the frame before the page gets
        // MsgDestroyDialog.
        self->done = true;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The page's own dialog procedure: the plug-in does the work through its subclass.
INT_PTR CALLBACK PageProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

HWND MakeButton(HWND parent, const char *text, int id, DWORD style, int x, int y) {
    HWND button = CreateWindowExA(0, "Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x,
                                  y, kButtonWidth, kButtonHeight, parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                  GetModuleHandleA(nullptr), nullptr);
    SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 TRUE);
    return button;
}

} // namespace

bool RunSettingsWindow(Plugin &plugin, uint32_t codecHandle) {
    if (!plugin.CodecGetCompressParametersDialog) return false;
    SettingsWindow w;
    int32_t templateId = 0;
    if (!plugin.CodecGetCompressParametersDialog(codecHandle, &templateId, &w.proc, &w.record) ||
        !w.proc || !w.record)
        return false;
    const CompressParams opened = *w.record;

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kSettingsWindowClass;
    RegisterClassA(&wc); // already registered on a second run: fine

    w.frame = CreateWindowExA(WS_EX_CONTROLPARENT, kSettingsWindowClass, "Grayscale settings",
                              WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                              100, 100, nullptr, nullptr, instance, nullptr);
    if (!w.frame) return false;
    w.page = CreateDialogParamA(plugin.module, MAKEINTRESOURCEA(templateId), w.frame, PageProc, 0);
    if (!w.page) {
        DestroyWindow(w.frame);
        return false;
    }
    // Until this is set, FrameProc finds a null pointer and leaves every message to the default
    // handling.
    SetWindowLongPtrA(w.frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&w));
    // Lets Tab move from the frame's buttons into the controls nested inside the page.
    SetWindowLongPtrA(w.page, GWL_EXSTYLE,
                      GetWindowLongPtrA(w.page, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);

    // Page at the top left, OK and Cancel under its right edge, the frame around both.
    RECT pageRect;
    GetWindowRect(w.page, &pageRect);
    int pageWidth = pageRect.right - pageRect.left, pageHeight = pageRect.bottom - pageRect.top;
    SetWindowPos(w.page, nullptr, kMargin, kMargin, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // For a 300 x 200 page: buttons at y 216, Cancel at x 228, OK at x 140, and a client area of
    // 316 x 248.
    int buttonsY = kMargin + pageHeight + kMargin;
    int cancelX = kMargin + pageWidth - kButtonWidth;
    MakeButton(w.frame, "OK", IDOK, BS_DEFPUSHBUTTON, cancelX - kMargin - kButtonWidth, buttonsY);
    MakeButton(w.frame, "Cancel", IDCANCEL, BS_PUSHBUTTON, cancelX, buttonsY);
    RECT frame = {0, 0, kMargin + pageWidth + kMargin, buttonsY + kButtonHeight + kMargin};
    AdjustWindowRectEx(&frame, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_CONTROLPARENT);
    SetWindowPos(w.frame, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);

    w.object = static_cast<uintptr_t>(w.proc(w.page, MsgCreateDialog, 0, 0));
    w.Send(MsgLoadParams);
    ShowWindow(w.page, SW_SHOW);
    ShowWindow(w.frame, SW_SHOW);

    MSG msg = {};
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; both end the loop with `stored` still
    // false.
    while (!w.done && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageA(w.frame, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    if (msg.message == WM_QUIT && !w.done) PostQuitMessage(int(msg.wParam)); // not ours to eat

    w.Send(MsgDestroyDialog);
    // Messages sent during destruction then no longer reach `w`.
    SetWindowLongPtrA(w.frame, GWLP_USERDATA, 0);
    DestroyWindow(w.frame); // and the page with it
    // The page writes the record in every store, also one that warned: a
    // window left without OK puts back what it found.
    if (!w.stored) *w.record = opened;
    return w.stored;
}

} // namespace refhost
