// The parameters page with real windows: template 105 from the DLL's
// resources, created as a child of a test window and driven through the
// exported callback, with every message box read and dismissed.
#include "plugin_fixture.h"

#include "../shared/fourcc_codes.h"
#include "../shared/ui_record.h"
#include "resources/resource_ids.h"
#include "test_process.h"
#include "ui_message_boxes.h"

#include <windows.h>
#include <xmmintrin.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

using ui_test::ExpectRecord;
using ui_test::Record;
using fourcc_codes::kG8;

namespace {

// ---- The page in a test window -------------------------------------------------

INT_PTR CALLBACK PageDialogProc(HWND, UINT message, WPARAM, LPARAM) {
    // Only WM_INITDIALOG gets TRUE, which lets the dialog manager set the initial focus.
    // Everything else returns FALSE and so gets default handling, which means that whatever the
    // page does in these tests comes from the exported callback.
    return message == WM_INITDIALOG;
}

// Plays the host for one page. SetUp creates the window only; a test calls Create() itself for the
// plug-in's object, so the page can also be tested bare. The public part is there for the timer
// procedures, which are free functions and reach the running test through a global pointer.
class UiPageTest : public PluginTest {
protected:
    void SetUp() override {
        codec = Register();
        ASSERT_NE(plugin.CodecGetCompressParametersDialog, nullptr);
        ASSERT_TRUE(plugin.CodecGetCompressParametersDialog(codec, &templateId, &proc, &current));
        parent = test_process::MakeHostWindow(true);
        page = CreateDialogParamA(plugin.module, MAKEINTRESOURCEA(templateId), parent,
                                  PageDialogProc, 0);
        ASSERT_NE(page, nullptr);
        // The template's style has no WS_VISIBLE, so the page stays hidden until it is shown here.
        ShowWindow(page, SW_SHOW);
    }
    void TearDown() override {
        // The object goes first, while the window it is attached to still exists, then the child,
        // then its parent. A test that has already destroyed one of them sets the member to 0 or
        // null so that it is not destroyed twice.
        if (object) Send(MsgDestroyDialog, object);
        if (page) DestroyWindow(page);
        if (parent) DestroyWindow(parent);
    }

    // The last argument of the callback is a pointer to a record pointer, hence the double
    // indirection. Without a window argument the message names the test's own page.
    intptr_t Send(uint32_t message, uintptr_t obj, CompressParams **record = nullptr,
                  HWND window = nullptr) {
        return proc(window ? window : page, message, obj, reinterpret_cast<intptr_t>(record));
    }
    void Create() {
        // The result of MsgCreateDialog is the object itself; it has to accompany each later
        // message for this page.
        object = uintptr_t(Send(MsgCreateDialog, 0));
        ASSERT_NE(object, 0u);
    }
    void Load(CompressParams p) {
        record = p;
        Send(MsgLoadParams, object, &recordPtr);
    }
    // The argument is what the record holds before the store. Tests pass values that differ from
    // the page's, so the returned copy shows which fields the plug-in wrote.
    CompressParams Store(CompressParams p) {
        record = p;
        Send(MsgStoreParams, object, &recordPtr);
        return record;
    }

public:
    size_t BoxesSeen() { return boxes.Boxes().size(); }
    // The host's way out: MsgDestroyDialog, or only its window destroyed.
    bool destroyWindowFromTimer = false;
    HWND destroyedWindow = nullptr;
    void DestroyFromTimer() {
        if (destroyWindowFromTimer) {
            DestroyWindow(page);
            // The handle is kept for checks after the loop, and page becomes null so that TearDown
            // does not destroy it again. object stays set on this path, unlike below, and the test
            // must clear it.
            destroyedWindow = page;
            page = nullptr;
            return;
        }
        Send(MsgDestroyDialog, object);
        object = 0;
    }

protected:
    HWND Item(int id) { return GetDlgItem(page, id); }
    std::string Text(int id) {
        char text[64] = {};
        GetWindowTextA(Item(id), text, sizeof text);
        return text;
    }
    // WM_SETTEXT replaces the whole content, so earlier text needs no clearing.
    void Type(int id, const char *text) { SendMessageA(Item(id), WM_SETTEXT, 0, LPARAM(text)); }
    // Index of the checked format button, -1 for none.
    int Checked() {
        int found = -1;
        // The indexes follow the template's radio buttons: 0 is G1, 3 is G8, 8 is A1 and 11 is A8.
        // The loop runs on after a hit so that a second checked button is noticed.
        for (int i = 0; i <= IDC_FORMAT_LAST - IDC_FORMAT_FIRST; ++i)
            if (IsDlgButtonChecked(page, IDC_FORMAT_FIRST + i) == BST_CHECKED) {
                EXPECT_EQ(found, -1) << "two buttons checked";
                found = i;
            }
        return found;
    }
    // BM_CLICK goes through the button's own click handling, so an automatic radio button clears
    // the others of its group and the page receives the notification, as with a mouse click.
    void Check(int index) { SendMessageA(Item(IDC_FORMAT_FIRST + index), BM_CLICK, 0, 0); }
    void ClickDefaults() { SendMessageA(Item(IDC_DEFAULTS), BM_CLICK, 0, 0); }

    uint32_t codec = 0;
    int32_t templateId = 0;
    KX_ParametersDialogProcFn proc = nullptr;
    CompressParams *current = nullptr;
    HWND parent = nullptr;
    HWND page = nullptr;
    uintptr_t object = 0;
    CompressParams record{};
    CompressParams *recordPtr = &record;
    MessageBoxWatcher boxes;
};

// The plug-in's defaults as the host sees them.
CompressParams DefaultRecord() { return Record(kG8, 0.3086f, 0.6094f, 0.0820f); }

// Compared literally with the text of the boxes, so these must change together with the plug-in's
// wording.
const char kRedRange[] = "The red weight must lie between 0 and 1.";
const char kBlueNotANumber[] = "The blue weight must be a number, such as 0.3086.";
const char kGreenNotANumber[] = "The green weight must be a number, such as 0.3086.";

// ---- Template 105 --------------------------------------------------------------

// A DLGTEMPLATEEX read field by field.
class TemplateReader {
public:
    // The reader knows no length: the calls must follow the template's layout exactly, since each
    // one moves the position. start_ is kept as the base for AlignDword.
    explicit TemplateReader(const uint8_t *data) : p_(data), start_(data) {}
    uint16_t Word() {
        uint16_t v;
        std::memcpy(&v, p_, 2);
        p_ += 2;
        return v;
    }
    uint32_t Dword() {
        uint32_t v;
        std::memcpy(&v, p_, 4);
        p_ += 4;
        return v;
    }
    uint8_t Byte() { return *p_++; }
    int16_t Short() { return int16_t(Word()); }
    std::string Text() {
        std::string s;
        // The terminating zero is consumed too, which leaves the position at the next field.
        // Narrowing each UTF-16 unit to char is enough for the ASCII strings expected here.
        for (uint16_t c; (c = Word()) != 0;) s += char(c);
        return s;
    }
    // A string or 0xFFFF and an ordinal, given as "#ordinal".
    std::string TextOrOrdinal() {
        uint16_t first;
        // Looks at the first word without moving on, because for a string it is already the first
        // character, or the terminator of an empty one. The words 0xFFFF, 0x0080 give "#128".
        std::memcpy(&first, p_, 2);
        if (first != 0xFFFF) return Text();
        Word();
        return "#" + std::to_string(Word());
    }
    // Rounds the offset from the template's start up to a multiple of 4: 45 to 48 become 48, 49
    // becomes 52.
    void AlignDword() { p_ = start_ + ((p_ - start_ + 3) & ~3); }
    void Skip(size_t n) { p_ += n; }

private:
    const uint8_t *p_;
    const uint8_t *start_;
};

// Brings both spellings of a window class to one form, so "#128" and "Button" compare equal to
// "button". Class names are case-insensitive in Windows, hence the lowering; the cast keeps
// tolower away from negative char values.
std::string ClassName(const std::string &raw) {
    if (raw == "#128") return "button";
    if (raw == "#129") return "edit";
    if (raw == "#130") return "static";
    std::string lower;
    for (char c : raw) lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Uses the plain fixture because no window is needed. The checks below double as the parser: each
// consumes its field, so leaving one out or swapping two of different size shifts all that follow.
TEST_F(PluginTest, TemplateHoldsThePageExactly) {
    HRSRC info = FindResourceExA(plugin.module, MAKEINTRESOURCEA(5) /* RT_DIALOG */,
                                 MAKEINTRESOURCEA(IDD_COMPRESS_PARAMETERS),
                                 MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(info, nullptr);
    // Resource memory belongs to the loaded module, so nothing is released here.
    auto *bytes = static_cast<const uint8_t *>(LockResource(LoadResource(plugin.module, info)));
    ASSERT_NE(bytes, nullptr);
    TemplateReader t(bytes);
    EXPECT_EQ(t.Word(), 1);      // version
    EXPECT_EQ(t.Word(), 0xFFFF); // extended template
    EXPECT_EQ(t.Dword(), 0u);    // help id
    EXPECT_EQ(t.Dword(), 0u);    // extended style
    EXPECT_EQ(t.Dword(), 0x40000040u);
    uint16_t count = t.Word();
    EXPECT_EQ(count, 21);
    EXPECT_EQ(t.Short(), 0);
    EXPECT_EQ(t.Short(), 0);
    EXPECT_EQ(t.Short(), 357);
    EXPECT_EQ(t.Short(), 176);
    EXPECT_EQ(t.TextOrOrdinal(), ""); // menu
    EXPECT_EQ(t.TextOrOrdinal(), ""); // class
    EXPECT_EQ(t.Text(), "");          // caption
    EXPECT_EQ(t.Word(), 8);           // points
    EXPECT_EQ(t.Word(), 0);           // weight
    EXPECT_EQ(t.Byte(), 0);           // italic
    EXPECT_EQ(t.Byte(), 0);           // character set
    EXPECT_EQ(t.Text(), "MS Sans Serif");

    // WS_GROUP on button 201 opens a group that lasts until the next control with that style, the
    // "Color Weighting" box. The twelve format buttons therefore exclude one another. Controls
    // with the id 0xFFFFFFFF share it and cannot be told apart by id.
    constexpr uint32_t CV = WS_CHILD | WS_VISIBLE, Radio = CV | BS_AUTORADIOBUTTON,
                       Label = CV | SS_LEFT | WS_GROUP,
                       Edit = CV | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    struct Control {
        uint32_t id;
        const char *cls;
        const char *text;
        uint32_t style;
        int16_t x, y, w, h;
    } expected[21] = {
        {0xFFFFFFFF, "button", "Texture Format", CV | BS_GROUPBOX, 0, 0, 175, 176},
        {201, "button", "G1 (1-bit Grayscale)", Radio | WS_GROUP, 8, 11, 78, 10},
        {202, "button", "G2 (2-bit Grayscale)", Radio, 8, 25, 78, 10},
        {203, "button", "G4 (4-bit Grayscale)", Radio, 8, 39, 78, 10},
        {204, "button", "G8 (8-bit Grayscale)", Radio, 8, 53, 78, 10},
        {205, "button", "AG1 (1-bit Grayscale + 1-bit Alpha)", Radio, 8, 67, 124, 10},
        {206, "button", "AG2 (2-bit Grayscale + 2-bit Alpha)", Radio, 8, 81, 124, 10},
        {207, "button", "AG4 (4-bit Grayscale + 4-bit Alpha)", Radio, 8, 95, 124, 10},
        {208, "button", "AG8 (8-bit Grayscale + 8-bit Alpha)", Radio, 8, 109, 124, 10},
        {209, "button", "A1 (1-bit Alpha)", Radio, 8, 123, 64, 10},
        {210, "button", "A2 (2-bit Alpha)", Radio, 8, 137, 64, 10},
        {211, "button", "A4 (4-bit Alpha)", Radio, 8, 151, 64, 10},
        {212, "button", "A8 (8-bit Alpha)", Radio, 8, 165, 64, 10},
        {0xFFFFFFFF, "button", "Color Weighting", CV | BS_GROUPBOX | WS_GROUP, 182, 0, 175, 62},
        {0xFFFFFFFF, "static", "Red", Label, 190, 16, 14, 8},
        {214, "edit", "", Edit, 224, 13, 40, 14},
        {0xFFFFFFFF, "static", "Green", Label, 190, 32, 20, 8},
        {215, "edit", "", Edit, 224, 29, 40, 14},
        {0xFFFFFFFF, "static", "Blue", Label, 190, 48, 15, 8},
        {216, "edit", "", Edit, 224, 45, 40, 14},
        {217, "button", "Defaults", CV | BS_PUSHBUTTON | WS_TABSTOP, 304, 45, 50, 14},
    };
    // The check of count does not stop the test, so the second bound keeps a longer template from
    // running past the table.
    for (int i = 0; i < count && i < 21; ++i) {
        const Control &c = expected[i];
        SCOPED_TRACE(c.text);
        // Each control starts on a 4-byte boundary, while the texts and creation data before it
        // may end on any word.
        t.AlignDword();
        EXPECT_EQ(t.Dword(), 0u); // help id
        EXPECT_EQ(t.Dword(), 0u); // extended style
        EXPECT_EQ(t.Dword(), c.style);
        EXPECT_EQ(t.Short(), c.x);
        EXPECT_EQ(t.Short(), c.y);
        EXPECT_EQ(t.Short(), c.w);
        EXPECT_EQ(t.Short(), c.h);
        EXPECT_EQ(t.Dword(), c.id);
        EXPECT_EQ(ClassName(t.TextOrOrdinal()), c.cls);
        EXPECT_EQ(t.TextOrOrdinal(), c.text);
        // The word is the number of bytes that follow it, so reading it and skipping that many
        // lands behind the control.
        t.Skip(t.Word()); // creation data
    }
}

TEST_F(UiPageTest, BeforeCreateThePageShowsWhatTheTemplateGives) {
    EXPECT_EQ(Checked(), -1);
    for (int id : {IDC_EDIT_RED, IDC_EDIT_GREEN, IDC_EDIT_BLUE}) EXPECT_EQ(Text(id), "");
    // With WS_CHILD and without WS_POPUP, GetParent returns the parent window rather than an
    // owner.
    EXPECT_EQ(GetWindowLongA(page, GWL_STYLE) & (WS_CHILD | WS_POPUP), WS_CHILD);
    EXPECT_EQ(GetParent(page), parent);
}

// ---- The export ----------------------------------------------------------------

TEST_F(UiPageTest, ExportHandsOutTemplateCallbackAndTheCurrentRecord) {
    EXPECT_EQ(templateId, 105);
    EXPECT_EQ(reinterpret_cast<void *>(proc),
              reinterpret_cast<void *>(GetProcAddress(plugin.module, "ParametersDialogProc")));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->dwSize, 20u); // filled at load

    // Sentinel values: a refused call must leave all three outputs as they are, which zeros could
    // not show for the id.
    int32_t id = -7;
    KX_ParametersDialogProcFn p = nullptr;
    CompressParams *c = nullptr;
    EXPECT_EQ(plugin.CodecGetCompressParametersDialog(codec + 1, &id, &p, &c), 0);
    EXPECT_EQ(id, -7);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(c, nullptr);
    // A caller may pass null for the record pointer and still gets the template and the callback.
    EXPECT_EQ(plugin.CodecGetCompressParametersDialog(codec, &id, &p, nullptr), 1);
    EXPECT_EQ(id, 105);
    EXPECT_EQ(p, proc);

    // After unload the handle is 0, and 0 is never a registered codec.
    ASSERT_EQ(plugin.Unload(), ResultOk);
    id = -7;
    // Both the 0 handle and the one that was valid before are refused. p is not checked again
    // since the successful call above set it. object is still 0 in this test, so TearDown sends
    // nothing to the callback after the unload.
    EXPECT_EQ(plugin.CodecGetCompressParametersDialog(0, &id, &p, &c), 0);
    EXPECT_EQ(plugin.CodecGetCompressParametersDialog(codec, &id, &p, &c), 0);
    EXPECT_EQ(id, -7);
}

// ---- Messages --------------------------------------------------------------------

TEST_F(UiPageTest, LoadShowsFormatAndWeightsThenStoreGivesThemBack) {
    Create();
    Load(DefaultRecord());
    EXPECT_EQ(Checked(), 3);
    EXPECT_EQ(Text(IDC_EDIT_RED), "0.3086");
    EXPECT_EQ(Text(IDC_EDIT_GREEN), "0.6094");
    EXPECT_EQ(Text(IDC_EDIT_BLUE), "0.082");
    // One third has no exact short decimal form. The bytewise comparison below thus demands that
    // showing a weight as text and storing it again loses no bit of it.
    CompressParams odd = Record(KX_FOURCC('A', 'G', '2', ' '), 1.0f / 3.0f, 0.1f, 1.0f);
    Load(odd);
    EXPECT_EQ(Checked(), 5);
    CompressParams back = Store(odd);
    EXPECT_EQ(0, std::memcmp(&back, &odd, sizeof odd));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(UiPageTest, CodesWithoutAButtonShowG8) {
    Create();
    // One code that has no button and one that differs from a known code only in case. The store
    // gets the same code with zero weights, so the G8 and the weights that come back must have
    // been written from the page.
    for (uint32_t code : {KX_FOURCC('G', '1', '6', ' '), KX_FOURCC('g', '4', ' ', ' ')}) {
        Load(Record(code, 0.5f, 0.25f, 0.125f));
        EXPECT_EQ(Checked(), 3);
        ExpectRecord(Store(Record(code, 0, 0, 0)), kG8, 0.5f, 0.25f, 0.125f);
    }
}

TEST_F(UiPageTest, RecordsOfAnotherSizeAreIgnored) {
    Create();
    Load(Record(KX_FOURCC('A', '4', ' ', ' '), 0.5f, 0.5f, 0.5f));
    CompressParams big = Record(KX_FOURCC('G', '1', ' ', ' '), 0.1f, 0.2f, 0.3f);
    // A size other than the 20 bytes of the real record. Load must leave the A4 page (index 10)
    // alone, and Store must not touch a byte of the record handed in.
    big.dwSize = 24;
    Load(big);
    EXPECT_EQ(Checked(), 10);
    EXPECT_EQ(Text(IDC_EDIT_RED), "0.5");
    CompressParams stored = Store(big);
    EXPECT_EQ(0, std::memcmp(&stored, &big, sizeof big));
}

TEST_F(UiPageTest, RedTwoLoadsAndStoringItWarnsAndWritesItAgain) {
    Create();
    // Loading does not check the range: the 2 is shown without a box. The warning comes with the
    // store, which writes the value all the same.
    Load(Record(KX_FOURCC('G', '2', ' ', ' '), 2.0f, 0.5f, 0.25f));
    EXPECT_EQ(Text(IDC_EDIT_RED), "2");
    ExpectRecord(Store(Record(0, 0, 0, 0)), KX_FOURCC('G', '2', ' ', ' '), 2.0f, 0.5f, 0.25f);
    auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, kRedRange);
    EXPECT_EQ(shown[0].owner, parent); // the page's top-level window
}

TEST_F(UiPageTest, TypedRedOutOfRangeWarnsFocusesRedAndIsWritten) {
    Create();
    Load(DefaultRecord());
    Check(8);
    Type(IDC_EDIT_BLUE, "0.125");
    // Blanks around a number are accepted: " 0.75 " is stored as 0.75.
    Type(IDC_EDIT_GREEN, " 0.75 ");
    Type(IDC_EDIT_RED, "1.5");
    ExpectRecord(Store(DefaultRecord()), KX_FOURCC('A', '1', ' ', ' '), 1.5f, 0.75f, 0.125f);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kRedRange});
    EXPECT_EQ(GetFocus(), Item(IDC_EDIT_RED));
    // Start values that the expected answer cannot leave in place. The selection 0 to 3 covers all
    // of "1.5", so the next key typed replaces it.
    DWORD start = 1, end = 0;
    SendMessageA(Item(IDC_EDIT_RED), EM_GETSEL, WPARAM(&start), LPARAM(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 3u);
}

TEST_F(UiPageTest, NonNumberInBlueWarnsAndLeavesTheWeightsAsTheyWere) {
    Create();
    Load(Record(KX_FOURCC('G', '4', ' ', ' '), 0.5f, 0.25f, 0.125f));
    Check(0);
    Type(IDC_EDIT_BLUE, "blue-ish");
    Type(IDC_EDIT_GREEN, "0.9");
    Type(IDC_EDIT_RED, "0.8");
    // One unreadable field holds back all three weights, even the valid 0.8 and 0.9. What is
    // written is the set from the last load, not what the host's record contained, while the
    // format still follows the button. An out-of-range number, in contrast, is written.
    ExpectRecord(Store(DefaultRecord()), KX_FOURCC('G', '1', ' ', ' '), 0.5f, 0.25f, 0.125f);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kBlueNotANumber});
    EXPECT_EQ(GetFocus(), Item(IDC_EDIT_BLUE));
}

TEST_F(UiPageTest, DefaultsAfterInvalidInputWarnsThenShowsDefaultsAndKeepsTheFormat) {
    Create();
    Load(Record(KX_FOURCC('A', '1', ' ', ' '), 0.5f, 0.25f, 0.125f));
    Check(2);
    Type(IDC_EDIT_GREEN, "?");
    // The pending input is checked first, which gives the warning for "?", and only then do the
    // defaults replace all three fields.
    ClickDefaults();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kGreenNotANumber});
    EXPECT_EQ(Checked(), 2);
    EXPECT_EQ(Text(IDC_EDIT_RED), "0.3086");
    EXPECT_EQ(Text(IDC_EDIT_GREEN), "0.6094");
    EXPECT_EQ(Text(IDC_EDIT_BLUE), "0.082");
    // The defaults reach a record with the next store, not before.
    EXPECT_EQ(record.fWeightingRed, 0.5f);
    ExpectRecord(Store(Record(0, 0, 0, 0)), KX_FOURCC('G', '4', ' ', ' '), 0.3086f, 0.6094f,
                 0.0820f);
}

TEST_F(UiPageTest, StoreBeforeAnyLoadKeepsTheFormatAndWritesZeroWeights) {
    Create();
    // All three fields are empty, yet only blue is reported: the check ends at the first field
    // that is not a number. The zeros must come from the store, because the record passed in has
    // nonzero weights.
    ExpectRecord(Store(DefaultRecord()), kG8, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kBlueNotANumber});
}

TEST_F(UiPageTest, MissingRecordsOtherWindowsAndOtherCodesDoNothing) {
    Create();
    Load(Record(KX_FOURCC('A', '8', ' ', ' '), 0.5f, 0.5f, 0.5f));
    // Two kinds of missing record are tried: a null argument, and a valid argument that points to
    // a null record pointer.
    CompressParams *none = nullptr;
    CompressParams other = Record(KX_FOURCC('G', '1', ' ', ' '), 0.1f, 0.1f, 0.1f);
    CompressParams *otherPtr = &other;
    EXPECT_EQ(Send(MsgLoadParams, object, nullptr), 0);
    EXPECT_EQ(Send(MsgLoadParams, object, &none), 0);
    EXPECT_EQ(Send(MsgStoreParams, object, &none), 0);
    // The object is genuine but was created for page, not for parent. The callback has to compare
    // the window with the object's own before acting, for a destroy as much as for a load or
    // store.
    EXPECT_EQ(Send(MsgLoadParams, object, &otherPtr, parent), 0);
    EXPECT_EQ(Send(MsgStoreParams, object, &otherPtr, parent), 0);
    EXPECT_EQ(Send(MsgDestroyDialog, object, nullptr, parent), 0);
    for (uint32_t code : {0u, 1123u, 1128u, uint32_t(WM_COMMAND)})
        EXPECT_EQ(Send(code, object, &otherPtr), 0) << code;
    EXPECT_EQ(Checked(), 11);
    EXPECT_EQ(other.fWeightingRed, 0.1f);
    EXPECT_EQ(other.dwFourCC, KX_FOURCC('G', '1', ' ', ' '));
    // Still attached to its own window.
    ClickDefaults();
    // The button still works, so the destroy sent for the wrong window has detached nothing. No
    // box appears because the three 0.5 weights in the fields were valid.
    EXPECT_EQ(Text(IDC_EDIT_RED), "0.3086");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(UiPageTest, ObjectsThePluginDidNotMakeOrHasDeletedAreIgnored) {
    // Read before Create, so the comparison after the destroy shows that the window has its first
    // procedure back.
    WNDPROC original = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(page, GWLP_WNDPROC));
    Create();
    uintptr_t old = object;
    EXPECT_EQ(Send(MsgDestroyDialog, old), 0);
    object = 0;
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(page, GWLP_WNDPROC)), original);

    // Readable memory that is no object. Together with the deleted object and the two made-up
    // addresses it requires the callback to recognise its own objects by value, since reading
    // through an address such as 1 would fault.
    std::vector<uint32_t> garbage(64, 0xDEADBEEF);
    CompressParams p = DefaultRecord();
    CompressParams *pp = &p;
    for (uintptr_t bogus :
         {old, reinterpret_cast<uintptr_t>(garbage.data()), uintptr_t(1), uintptr_t(0xFFFFFFF0)}) {
        EXPECT_EQ(Send(MsgLoadParams, bogus, &pp), 0);
        EXPECT_EQ(Send(MsgStoreParams, bogus, &pp), 0);
        EXPECT_EQ(Send(MsgDestroyDialog, bogus), 0);
    }
    EXPECT_EQ(Checked(), -1);
    // Detached: the Defaults button does nothing any more.
    ClickDefaults();
    EXPECT_EQ(Text(IDC_EDIT_RED), "");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(UiPageTest, ASecondCreateForTheSameWindowAttachesNothing) {
    Create();
    // What the second create returns is left open. Required is only that messages with it have no
    // effect and that destroying it leaves the first object attached, which the load at the end
    // shows.
    uintptr_t second = uintptr_t(Send(MsgCreateDialog, 0));
    CompressParams p = Record(KX_FOURCC('A', '2', ' ', ' '), 0.5f, 0.5f, 0.5f);
    CompressParams *pp = &p;
    Send(MsgLoadParams, second, &pp);
    EXPECT_EQ(Checked(), -1);
    Send(MsgDestroyDialog, second);
    Load(p);
    EXPECT_EQ(Checked(), 9);
}

// A host may destroy the page from inside the loop of the page's own message
// box; the store that showed it still finishes on a live object.
UiPageTest *g_destroyingTest = nullptr;

// Passed to EnumThreadWindows, where TRUE continues and FALSE ends the search. Message boxes share
// the class "#32770" with other dialogs, the page included, but the page is a child window and the
// enumeration lists only top-level ones.
BOOL CALLBACK FindShownBox(HWND window, LPARAM found) {
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND *>(found) = window;
    return FALSE;
}

// Runs inside the message box's modal loop, on the same thread, with the store still on the stack
// below. Ticks before the box is visible and recorded by the watcher do nothing.
void CALLBACK DestroyWhileBoxShows(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindShownBox, reinterpret_cast<LPARAM>(&box));
    if (!box || g_destroyingTest->BoxesSeen() == 0) return;
    // Stopped before the destroy so that no later tick can destroy a second time.
    KillTimer(nullptr, timer);
    g_destroyingTest->DestroyFromTimer();
    // Posted, not sent, so the box closes from its own loop after this procedure has returned. The
    // box is owned by the top-level window and so outlives the page.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

TEST_F(UiPageTest, DestroyInsideTheWarningsLoopWaitsForTheStoreToFinish) {
    WNDPROC original = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(page, GWLP_WNDPROC));
    Create();
    Load(DefaultRecord());
    Type(IDC_EDIT_RED, "7");
    // Long compared with the 10 ms timer, so that the timer acts while the box is still open.
    boxes.holdMilliseconds = 5000;
    g_destroyingTest = this;
    // Must be set before the store, which does not return until the box closes. Without a window,
    // Windows picks the timer id and hands it to the procedure, which uses it to stop the timer.
    SetTimer(nullptr, 0, 10, DestroyWhileBoxShows);
    ExpectRecord(Store(Record(0, 0, 0, 0)), kG8, 7.0f, 0.6094f, 0.0820f);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kRedRange});
    // Cleared by DestroyFromTimer, so this also proves that the destroy happened inside the loop.
    EXPECT_EQ(object, 0u);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(page, GWLP_WNDPROC)), original);
}

// Only the window destroyed inside that loop: the store still finishes on the
// live object, which goes with its window once the store returns; the
// MsgDestroyDialog that follows for it finds no page and does nothing.
TEST_F(UiPageTest, WindowDestroyedInsideTheWarningsLoopTakesThePageAfterTheStore) {
    Create();
    Load(DefaultRecord());
    Type(IDC_EDIT_RED, "7");
    boxes.holdMilliseconds = 5000;
    g_destroyingTest = this;
    destroyWindowFromTimer = true;
    SetTimer(nullptr, 0, 10, DestroyWhileBoxShows);
    ExpectRecord(Store(Record(0, 0, 0, 0)), kG8, 7.0f, 0.6094f, 0.0820f);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kRedRange});
    // Set only when the timer took the path that destroys the window; without it the checks below
    // would prove nothing.
    ASSERT_NE(destroyedWindow, nullptr);
    EXPECT_FALSE(IsWindow(destroyedWindow));
    EXPECT_EQ(proc(destroyedWindow, MsgDestroyDialog, object, 0), 0);
    // The object went with its window, so TearDown must not send a destroy for it.
    object = 0;
}

unsigned g_mxcsrInBoxLoop = 0;
UiPageTest *g_mxcsrTest = nullptr;
// The second round starts with one box already recorded, so a test for "any box seen" would pass
// too early; the count has to rise above this value.
size_t g_boxesBeforeThisOne = 0;

void CALLBACK NoteMxcsrWhileBoxShows(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindShownBox, reinterpret_cast<LPARAM>(&box));
    // Dismiss the box only once the watcher has recorded it, so its text is checked too.
    if (!box || g_mxcsrTest->BoxesSeen() <= g_boxesBeforeThisOne) return;
    KillTimer(nullptr, timer);
    g_mxcsrInBoxLoop = _mm_getcsr() & ~0x3Fu; // without the sticky exception flags
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

// The warning box's modal loop runs the host's own procedures (here a timer's):
// they see the host's floating-point environment, not the plug-in's, whether
// the box comes from a store or from the Defaults button.
TEST_F(UiPageTest, TheWarningsLoopRunsTheHostInItsOwnMxcsr) {
    Create();
    Load(DefaultRecord());
    boxes.holdMilliseconds = 5000;
    const unsigned saved = _mm_getcsr();
    // 0x1F80 for the masks, 0x6000 for the rounding and 0x8000 for the flush add up to 0xFF80. It
    // differs from the usual 0x1F80, so a default environment seen in the loop would fail the
    // comparison.
    const unsigned host = 0xFF80; // exceptions masked, round toward zero, flush to zero
    g_mxcsrTest = this;
    for (bool defaults : {false, true}) {
        // Typed anew for each round, so both the store and the Defaults button find an
        // out-of-range value to warn about.
        Type(IDC_EDIT_RED, "7");
        g_mxcsrInBoxLoop = 0;
        g_boxesBeforeThisOne = BoxesSeen();
        SetTimer(nullptr, 0, 10, NoteMxcsrWhileBoxShows);
        // Switched on just before the call and off before the checks, so the test framework does
        // not run with the unusual rounding.
        _mm_setcsr(host);
        if (defaults)
            ClickDefaults();
        else
            Store(Record(0, 0, 0, 0));
        const unsigned after = _mm_getcsr() & ~0x3Fu;
        _mm_setcsr(saved);
        EXPECT_EQ(g_mxcsrInBoxLoop, host) << (defaults ? "defaults" : "store");
        EXPECT_EQ(after, host) << (defaults ? "defaults" : "store");
    }
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kRedRange, kRedRange}));
}

// A host with the x87 unit's invalid-operation trap unmasked (the default of
// some compilers' runtimes) and a signalling NaN weight in the record, which
// stored settings may hold: showing it traps nowhere, and the host gets its
// control word back with no unmasked exception pending.
TEST_F(UiPageTest, ASignallingNanWeightShowsUnderAHostThatUnmasksX87Traps) {
    Create();
    const uint32_t signallingNan = 0x7F800001u;
    CompressParams p = DefaultRecord();
    // Copied as bytes: moving a signalling NaN through an x87 register as a float would raise the
    // invalid-operation exception here and turn it into a quiet NaN.
    std::memcpy(&p.fWeightingRed, &signallingNan, 4);
    uint16_t saved = 0, after = 0, status = 0;
    asm volatile("fnstcw %0" : "=m"(saved));
    // In the x87 control word a set bit masks its exception, so clearing bit 0 unmasks this one:
    // 0x037F becomes 0x037E.
    const uint16_t host = uint16_t(saved & ~0x0001); // invalid operation unmasked
    // Flags left from earlier work are cleared first; one that is already set would trap at the
    // next waiting x87 instruction once it is unmasked.
    asm volatile("fnclex\n\tfldcw %0" : : "m"(host));
    Load(p);
    asm volatile("fnstcw %0" : "=m"(after));
    asm volatile("fnstsw %0" : "=m"(status));
    asm volatile("fnclex\n\tfldcw %0" : : "m"(saved));
    EXPECT_EQ(after, host);
    // Keeps the status flags whose mask bit is clear in host. With 0x037E, ~host & 0x3F is 1, so
    // only the invalid-operation flag counts.
    EXPECT_EQ(status & ~host & 0x3F, 0); // no exception pending that the host would trap
    EXPECT_EQ(Text(IDC_EDIT_RED), "nan");
}

TEST_F(UiPageTest, ADestroyedWindowLeavesTheObjectUnattached) {
    Create();
    DestroyWindow(page);
    // The dead handle still names the window the object was made for. Send would pass the null
    // page instead, so the callback is called directly.
    HWND gone = page;
    page = nullptr;
    CompressParams p = DefaultRecord();
    CompressParams *pp = &p;
    EXPECT_EQ(proc(gone, MsgStoreParams, object, reinterpret_cast<intptr_t>(&pp)), 0);
    EXPECT_EQ(proc(gone, MsgDestroyDialog, object, 0), 0);
    object = 0;
    EXPECT_TRUE(boxes.Texts().empty());
}

} // namespace
