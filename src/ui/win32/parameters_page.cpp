#include "ui/parameters_page.h"

#include "base/fp_environment.h"
#include "base/win32/module.h"
#include "resources/resource_ids.h"
#include "ui/format_index_table.h"
#include "ui/parameters_dlg.h"
#include "ui/win32/subclassed_window.h"

#include <grayscale/plugin_api.h>

#include <windows.h>

#include <new>

namespace grayscale::ui {
namespace {

static_assert(IDC_FORMAT_LAST - IDC_FORMAT_FIRST + 1 == FormatIndexTable::kCount,
              "one radio button per encodable format");

constexpr const char kMessageCaption[] = "Grayscale";

int EditBoxId(Weight weight) {
    switch (weight) {
    case Weight::Red: return IDC_EDIT_RED;
    case Weight::Green: return IDC_EDIT_GREEN;
    case Weight::Blue: return IDC_EDIT_BLUE;
    }
    return 0;
}

class ParametersPage final : public CSubclassedWindow, private PageControls {
public:
    explicit ParametersPage(LivePages &pages) : pages_(pages) { pages_.Add(this); }
    ~ParametersPage() override { pages_.Remove(this); }

    // The page for an object argument from the host, when it is one of ours
    // and attached to this window; null otherwise.
    static ParametersPage *Find(const LivePages &pages, uintptr_t object, HWND window) {
        ParametersPage *page = Live(pages, object);
        return page && window && page->Handle() == window ? page : nullptr;
    }
    // One of ours that is attached to no window: its attach failed (the window
    // was not one, or had a page already). It ignores every message, and only
    // its MsgDestroyDialog, whatever the window, can free it.
    static ParametersPage *FindUnattached(const LivePages &pages, uintptr_t object) {
        ParametersPage *page = Live(pages, object);
        return page && !page->Handle() ? page : nullptr;
    }

    // Detached and out of the live set at once; freed when no call of it is running.
    void Destroy() {
        UnsubclassWindow();
        Release();
    }

    CGrayscaleCompressParametersDlg &Dialog() { return dialog_; }

private:
    static ParametersPage *Live(const LivePages &pages, uintptr_t object) {
        return pages.Contains(object) ? reinterpret_cast<ParametersPage *>(object) : nullptr;
    }

    void Release() {
        pages_.Remove(this);
        DeleteWhenIdle();
    }

    // A window that the host destroys before MsgDestroyDialog takes its page
    // along; the later MsgDestroyDialog then finds no live page.
    void OnWindowDestroyed() override { Release(); }

    bool OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT &result) override {
        if (message == WM_COMMAND && LOWORD(wParam) == IDC_DEFAULTS &&
            HIWORD(wParam) == BN_CLICKED) {
            dialog_.OnDefaults();
            result = 0;
            return true;
        }
        return false;
    }

    HWND EditBox(Weight weight) const { return editBoxes_[int(weight)]; }

    void BindEditBoxes() override {
        for (Weight weight : {Weight::Red, Weight::Green, Weight::Blue})
            editBoxes_[int(weight)] = GetDlgItem(Handle(), EditBoxId(weight));
    }

    int CheckedFormat() override {
        for (int i = 0; i < FormatIndexTable::kCount; ++i)
            if (IsDlgButtonChecked(Handle(), IDC_FORMAT_FIRST + i) == BST_CHECKED) return i;
        return -1;
    }

    void CheckFormat(int index) override {
        for (int i = 0; i < FormatIndexTable::kCount; ++i)
            CheckDlgButton(Handle(), IDC_FORMAT_FIRST + i,
                           i == index ? BST_CHECKED : BST_UNCHECKED);
    }

    std::string WeightText(Weight weight) override {
        HWND box = EditBox(weight);
        int length = box ? GetWindowTextLengthA(box) : 0;
        if (length <= 0) return std::string();
        std::string text(size_t(length) + 1, '\0');
        text.resize(size_t(GetWindowTextA(box, &text[0], length + 1)));
        return text;
    }

    void SetWeightText(Weight weight, const std::string &text) override {
        if (HWND box = EditBox(weight)) SetWindowTextA(box, text.c_str());
    }

    void ReportInvalidWeight(Weight weight, WeightProblem problem) override {
        HWND owner = Handle() ? GetAncestor(Handle(), GA_ROOT) : nullptr;
        {
            // The box's modal loop runs the host's window procedures.
            HostFloatingPointScope hostEnvironment;
            MessageBoxA(owner, WeightProblemMessage(weight, problem).c_str(), kMessageCaption,
                        MB_OK | MB_ICONEXCLAMATION);
        }
        if (HWND box = EditBox(weight)) {
            SetFocus(box);
            SendMessageA(box, EM_SETSEL, 0, -1);
        }
    }

    LivePages &pages_;
    CGrayscaleCompressParametersDlg dialog_{*this};
    HWND editBoxes_[3] = {};
};

// The record a load or store names: lParam holds the address of a pointer to it.
CompressParams *RecordAt(intptr_t paramsAddress) {
    auto *slot = reinterpret_cast<CompressParams **>(paramsAddress);
    return slot ? *slot : nullptr;
}

} // namespace

intptr_t HandleParametersDialogMessage(LivePages &pages, void *windowArg, uint32_t message, uintptr_t object,
                                       intptr_t paramsAddress) {
    ModuleScope scope;
    HWND window = static_cast<HWND>(windowArg);
    switch (message) {
    case MsgCreateDialog: {
        auto *page = new (std::nothrow) ParametersPage(pages);
        // An attach that fails leaves a page that ignores every later message
        // but the MsgDestroyDialog that frees it.
        if (page) page->SubclassWindow(window);
        return reinterpret_cast<intptr_t>(page);
    }
    case MsgDestroyDialog:
        if (ParametersPage *page = ParametersPage::Find(pages, object, window))
            page->Destroy();
        else if (ParametersPage *unattached = ParametersPage::FindUnattached(pages, object))
            unattached->Destroy();
        return 0;
    case MsgLoadParams:
    case MsgStoreParams: {
        ParametersPage *page = ParametersPage::Find(pages, object, window);
        CompressParams *params = page ? RecordAt(paramsAddress) : nullptr;
        if (!params) return 0;
        CSubclassedWindow::InUse use(*page);
        if (message == MsgLoadParams)
            page->Dialog().LoadFromParams(*params);
        else
            page->Dialog().StoreToParams(*params);
        return 0;
    }
    default: return 0;
    }
}

} // namespace grayscale::ui
