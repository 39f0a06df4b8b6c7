// The reference host's settings window around the plug-in's page, driven by
// a timer on the window's own thread as a user would drive it.
#include "plugin_fixture.h"

#include "resources/resource_ids.h"
#include "settings_window.h"
#include "ui_message_boxes.h"

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// One action of the user's, taken at a timer tick once the window shows and
// `ready` holds (when given).
struct Step {
    // The constraint admits only something callable with two window handles, so a bare lambda can
    // stand as a step in a braced list, while copying a Step still picks the copy constructor.
    // `ready` stays empty, and Tick then takes the step without waiting.
    template <typename Act, typename = std::enable_if_t<std::is_invocable_v<Act, HWND, HWND>>>
    Step(Act act) : act(std::move(act)) {}
    // `ready` may be any callable whose result converts to bool: Warning fits as it is, a null
    // handle meaning "not yet".
    Step(std::function<bool()> ready, std::function<void(HWND, HWND)> act)
        : ready(std::move(ready)), act(std::move(act)) {}

    std::function<bool()> ready;
    std::function<void(HWND frame, HWND page)> act;
};

// One step per timer tick; closes the window at a deadline.
struct Script {
    std::vector<Step> steps;
    // Index of the step to take next; equal to steps.size() once all have been started.
    size_t next = 0;
    int ticks = 0;
};
// A timer procedure gets no pointer of the caller's, so Tick finds its script here. Set only while
// Run is active.
Script *g_script = nullptr;

// Called whenever a message loop on this thread dispatches the timer, the loop of a message box
// included. That lets a script go on while an earlier step is still blocked inside its act.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    HWND frame = FindWindowA(refhost::kSettingsWindowClass, nullptr);
    // At 20 ms a tick this is 20 seconds at the earliest. From then on no step is taken and each
    // tick asks the window to close, so a stuck script ends in Run's check instead of a hang.
    if (++g_script->ticks > 1000) {
        if (frame) PostMessageA(frame, WM_CLOSE, 0, 0);
        return;
    }
    if (!frame || !IsWindowVisible(frame) || g_script->next == g_script->steps.size()) return;
    const Step &step = g_script->steps[g_script->next];
    if (step.ready && !step.ready()) return;
    ++g_script->next; // before the act, which may run a modal loop and so these ticks
    step.act(frame, FindWindowExA(frame, nullptr, "#32770", nullptr));
}

// The page's warning about a weight, while it stands.
HWND Warning() {
    // FindWindowA sees top-level windows only, so the page, a child of the same dialog class, is
    // not mistaken for the box.
    HWND box = FindWindowA("#32770", "Grayscale");
    return box && IsWindowVisible(box) ? box : nullptr;
}

std::string Text(HWND page, int id) {
    char text[64] = {};
    GetDlgItemTextA(page, id, text, sizeof text);
    return text;
}
void Type(HWND page, int id, const char *text) { SetDlgItemTextA(page, id, text); }
// Sent, not posted: the call returns only after the click has been handled. A click on OK that
// raises a warning therefore stays in here until the box is answered.
void Click(HWND window, int id) { SendMessageA(GetDlgItem(window, id), BM_CLICK, 0, 0); }

class UiSettingsWindowTest : public PluginTest {
protected:
    void SetUp() override {
        codec = Register();
        int32_t id = 0;
        KX_ParametersDialogProcFn proc = nullptr;
        ASSERT_TRUE(plugin.CodecGetCompressParametersDialog(codec, &id, &proc, &current));
        saved = *current;
    }
    // What the plug-in keeps at unload should not depend on this test.
    void TearDown() override { *current = saved; }

    // Blocks until the settings window closes and returns its result, true when the page was
    // stored. The script lives on this stack frame, so the timer must be killed before g_script is
    // cleared: Tick uses the pointer unchecked.
    bool Run(std::vector<Step> steps) {
        Script script{std::move(steps)};
        g_script = &script;
        // Without a window the system chooses the timer's id, so KillTimer needs the returned one.
        UINT_PTR timer = SetTimer(nullptr, 0, 20, Tick);
        bool stored = refhost::RunSettingsWindow(plugin, codec);
        KillTimer(nullptr, timer);
        g_script = nullptr;
        EXPECT_EQ(script.next, script.steps.size()) << "the window closed before the script ended";
        return stored;
    }

    uint32_t codec = 0;
    // Address of the plug-in's own record: tests set up their starting values by writing through
    // it.
    CompressParams *current = nullptr;
    CompressParams saved{};
    MessageBoxWatcher boxes;
};

TEST_F(UiSettingsWindowTest, OkStoresThePageIntoTheCurrentRecord) {
    *current = {CompressParamsSize, KX_FOURCC('A', 'G', '4', ' '), 0.25f, 0.5f, 0.125f};
    std::string shownRed;
    bool checked = false;
    EXPECT_TRUE(Run({[&](HWND, HWND page) {
                         shownRed = Text(page, IDC_EDIT_RED);
                         checked = IsDlgButtonChecked(page, IDC_FORMAT_FIRST + 6) == BST_CHECKED;
                         Type(page, IDC_EDIT_RED, "0.75");
                     },
                     [](HWND, HWND page) { Click(page, IDC_FORMAT_FIRST + 1); },
                     [](HWND frame, HWND) { Click(frame, IDOK); }}));
    EXPECT_EQ(shownRed, "0.25");
    EXPECT_TRUE(checked);
    EXPECT_EQ(current->dwFourCC, KX_FOURCC('G', '2', ' ', ' '));
    EXPECT_EQ(current->fWeightingRed, 0.75f);
    EXPECT_EQ(current->fWeightingGreen, 0.5f);
    EXPECT_EQ(current->fWeightingBlue, 0.125f);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(UiSettingsWindowTest, CancelAndClosingLeaveTheRecordAlone) {
    *current = {CompressParamsSize, KX_FOURCC('A', '8', ' ', ' '), 0.25f, 0.5f, 0.125f};
    // Compared bytewise afterwards, so a change to any field shows, dwSize included.
    const CompressParams before = *current;
    EXPECT_FALSE(Run({[](HWND, HWND page) { Type(page, IDC_EDIT_GREEN, "0.9"); },
                      [](HWND frame, HWND) { Click(frame, IDCANCEL); }}));
    EXPECT_FALSE(Run({[](HWND, HWND page) { Click(page, IDC_FORMAT_FIRST); },
                      [](HWND frame, HWND) { PostMessageA(frame, WM_CLOSE, 0, 0); }}));
    EXPECT_EQ(0, std::memcmp(current, &before, sizeof before));
}

TEST_F(UiSettingsWindowTest, DefaultsThenOkStoresTheDefaultWeightsAndKeepsTheFormat) {
    *current = {CompressParamsSize, KX_FOURCC('A', '2', ' ', ' '), 0.25f, 0.5f, 0.125f};
    EXPECT_TRUE(Run({[](HWND, HWND page) { Click(page, IDC_DEFAULTS); },
                     [](HWND frame, HWND) { Click(frame, IDOK); }}));
    EXPECT_EQ(current->dwFourCC, KX_FOURCC('A', '2', ' ', ' '));
    EXPECT_EQ(current->fWeightingRed, 0.3086f);
    EXPECT_EQ(current->fWeightingGreen, 0.6094f);
    EXPECT_EQ(current->fWeightingBlue, 0.0820f);
}

TEST_F(UiSettingsWindowTest, OkWithAnOutOfRangeWeightWarnsAndStillStores) {
    *current = {CompressParamsSize, KX_FOURCC('G', '8', ' ', ' '), 0.25f, 0.5f, 0.125f};
    EXPECT_TRUE(Run({[](HWND, HWND page) { Type(page, IDC_EDIT_GREEN, "3"); },
                     [](HWND frame, HWND) { Click(frame, IDOK); }}));
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"The green weight must lie between 0 and 1."});
    EXPECT_EQ(current->fWeightingGreen, 3.0f);
}

// OK with a bad weight warns from inside the store, which has written the
// format (and an out-of-range weight) into the record by then; leaving the
// window while the warning stands puts the record back as it was.
TEST_F(UiSettingsWindowTest, LeavingWhileTheWarningStandsLeavesTheRecordAlone) {
    // The watcher still notes each box's text at once; only its press of OK is held back.
    boxes.holdMilliseconds = 60000; // the script answers the warning itself
    const struct {
        const char *green;
        std::function<void(HWND frame)> leave;
    } cases[] = {
        {"heavy", [](HWND frame) { Click(frame, IDCANCEL); }},
        {"3", [](HWND frame) { PostMessageA(frame, WM_CLOSE, 0, 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.green);
        *current = {CompressParamsSize, KX_FOURCC('A', '8', ' ', ' '), 0.25f, 0.5f, 0.125f};
        const CompressParams before = *current;
        // The second step blocks in its click while the warning stands, so the last two run from
        // ticks inside the box's loop. The fourth needs both the frame and the warning still
        // visible after the third has asked to leave; otherwise it never runs and Run reports it.
        EXPECT_FALSE(Run({[&](HWND, HWND page) {
                              Click(page, IDC_FORMAT_FIRST + 1);
                              Type(page, IDC_EDIT_BLUE, "0.75");
                              Type(page, IDC_EDIT_GREEN, c.green);
                          },
                          [](HWND frame, HWND) { Click(frame, IDOK); },
                          Step(Warning, [&](HWND frame, HWND) { c.leave(frame); }),
                          Step(Warning, [](HWND, HWND) {
                              PostMessageA(Warning(), WM_COMMAND, IDOK, 0);
                          })}));
        EXPECT_EQ(0, std::memcmp(current, &before, sizeof before));
    }
    // The watcher collects over both cases, so this also proves one box for each: "heavy" is no
    // number, "3" is out of range.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"The green weight must be a number, such as 0.3086.",
                                                       "The green weight must lie between 0 and 1."}));
}

TEST_F(UiSettingsWindowTest, AnotherCodecHandleGetsNoWindow) {
    // Called without Run, as no window is expected and so no script is needed to close one.
    EXPECT_FALSE(refhost::RunSettingsWindow(plugin, codec + 1));
    EXPECT_EQ(FindWindowA(refhost::kSettingsWindowClass, nullptr), nullptr);
}

} // namespace
