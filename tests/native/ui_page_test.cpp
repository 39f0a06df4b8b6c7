// The parameters page's logic against a fake set of controls: the format
// table, the weight text, the exchange order and its stop rules, and the
// dialog export.
#include "plugin/context.h"
#include "plugin/front_end.h"
#include "settings/compress_params.h"
#include "ui/format_index_table.h"
#include "ui/parameters_dlg.h"
#include "ui/weight_text.h"
#include "../shared/fourcc_codes.h"
#include "../shared/ui_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace grayscale;
using namespace grayscale::ui;
using ui_test::ExpectRecord;
using ui_test::Record;
using fourcc_codes::kG8;

namespace {

// ---- FormatIndexTable -------------------------------------------------------

TEST(UiFormatIndexTable, ButtonsAreTheEncodableFormatsInOrder) {
    // The first character sits in the lowest byte: 0x20203147 is 'G', '1' and two spaces. The
    // position in this array is the button index, running G1 to G8, AG1 to AG8, then A1 to A8.
    const uint32_t stored[12] = {0x20203147, 0x20203247, 0x20203447, 0x20203847,
                                 0x20314741, 0x20324741, 0x20344741, 0x20384741,
                                 0x20203141, 0x20203241, 0x20203441, 0x20203841};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FormatIndexTable::IndexOf(stored[i]), i);
        uint32_t fourCC = 0;
        ASSERT_TRUE(FormatIndexTable::FourCCAt(i, fourCC));
        EXPECT_EQ(fourCC, stored[i]);
    }
}

// Codes are compared as whole values, so lower case or zero padding instead of spaces is no match
// and falls back to index 3, G8. The way back has no such fallback: an index outside 0 to 11 is
// refused.
TEST(UiFormatIndexTable, CodesWithoutAButtonShowG8AndNoButtonGivesNoCode) {
    for (uint32_t code : {KX_FOURCC('G', '1', '6', ' '), KX_FOURCC('g', '8', ' ', ' '),
                          KX_FOURCC('G', '8', 0, 0), 0x20202020u, 0u, 0xFFFFFFFFu})
        EXPECT_EQ(FormatIndexTable::IndexOf(code), 3) << std::hex << code;
    for (int index : {-1, 12, 1000, std::numeric_limits<int>::min()}) {
        // A marker value, to show that a refused index leaves the output as it was.
        uint32_t fourCC = 0xABCD;
        EXPECT_FALSE(FormatIndexTable::FourCCAt(index, fourCC)) << index;
        EXPECT_EQ(fourCC, 0xABCDu);
    }
}

// ---- Weight text --------------------------------------------------------------

TEST(UiWeightText, DefaultsShowAsTheirDecimals) {
    // The shown text is a short decimal, not the float's full expansion, and whole numbers get no
    // point or trailing zeros.
    EXPECT_EQ(FormatWeight(DefaultCompressParams.fWeightingRed), "0.3086");
    EXPECT_EQ(FormatWeight(DefaultCompressParams.fWeightingGreen), "0.6094");
    EXPECT_EQ(FormatWeight(DefaultCompressParams.fWeightingBlue), "0.082");
    EXPECT_EQ(FormatWeight(2.0f), "2");
    EXPECT_EQ(FormatWeight(0.0f), "0");
}

TEST(UiWeightText, EveryShownValueReadsBackBitForBit) {
    using Limits = std::numeric_limits<float>;
    // The list holds the awkward cases: negative zero, the largest, smallest normal and smallest
    // subnormal floats, and direct neighbours of 0.3086 and 1. A fixed four decimals would turn
    // the neighbour of 0.3086 into 0.3086 itself.
    const float values[] = {0.0f,
                            -0.0f,
                            1.0f,
                            2.0f,
                            0.1f,
                            1.0f / 3.0f,
                            1e-7f,
                            -5e3f,
                            Limits::max(),
                            Limits::min(),
                            Limits::denorm_min(),
                            std::nextafter(0.3086f, 1.0f),
                            std::nextafter(1.0f, 0.0f)};
    for (float v : values) {
        // Equal to none of the values, so a parse that succeeds without writing its output is
        // caught.
        float back = 12345.0f;
        ASSERT_TRUE(ParseWeight(FormatWeight(v), back)) << FormatWeight(v);
        // Compared as bits because -0.0f == 0.0f holds, which would hide a lost sign.
        uint32_t a, b;
        std::memcpy(&a, &v, 4);
        std::memcpy(&b, &back, 4);
        EXPECT_EQ(a, b) << FormatWeight(v);
    }
}

// ---- CGrayscaleCompressParametersDlg --------------------------------------------

const char *Name(Weight w) {
    return w == Weight::Red ? "red" : w == Weight::Green ? "green" : "blue";
}

// Controls as plain values; every access is logged so tests can see the order.
struct FakeControls : PageControls {
    // -1 stands for no button checked, an index for which FourCCAt gives no code.
    int checked = -1;
    std::string text[3]; // by Weight
    std::vector<std::string> log;

    std::string &Text(Weight w) { return text[int(w)]; }

    void BindEditBoxes() override { log.push_back("bind"); }
    int CheckedFormat() override {
        log.push_back("read format");
        return checked;
    }
    void CheckFormat(int index) override {
        log.push_back("check " + std::to_string(index));
        // The choice is kept as well as logged, so a later exchange reads back what the page has
        // shown, as it would from real controls. SetWeightText does the same.
        checked = index;
    }
    std::string WeightText(Weight w) override {
        log.push_back(std::string("read ") + Name(w));
        return Text(w);
    }
    void SetWeightText(Weight w, const std::string &t) override {
        log.push_back(std::string("show ") + Name(w) + " " + t);
        Text(w) = t;
    }
    void ReportInvalidWeight(Weight w, WeightProblem p) override {
        // The message itself goes into the log, which lets a test check its wording and its place
        // among the reads.
        log.push_back(WeightProblemMessage(w, p));
    }
    // Picks out the reports by their opening "The "; the other log lines begin with bind, read,
    // check or show. A message worded differently would be missed here.
    std::vector<std::string> Reports() const {
        std::vector<std::string> r;
        for (const std::string &line : log)
            if (line.rfind("The ", 0) == 0) r.push_back(line);
        return r;
    }
};

class UiPage : public ::testing::Test {
protected:
    FakeControls controls;
    // The page works on the controls it is given, so they are declared first and outlive it.
    CGrayscaleCompressParametersDlg dlg{controls};
};

// 2 and -1 lie outside the allowed range, yet filling the page reports nothing; the range test
// belongs to reading. Index 6 is AG4.
TEST_F(UiPage, LoadShowsTheRecordAndFillingValidatesNothing) {
    dlg.LoadFromParams(Record(KX_FOURCC('A', 'G', '4', ' '), 2.0f, 0.25f, -1.0f));
    EXPECT_EQ(controls.log, (std::vector<std::string>{"bind", "check 6", "show blue -1",
                                                      "show green 0.25", "show red 2"}));
}

TEST_F(UiPage, ExchangeBindsOnceThenReadsFormatBlueGreenRed) {
    controls.checked = 2;
    controls.Text(Weight::Red) = "0.1";
    controls.Text(Weight::Green) = "0.2";
    controls.Text(Weight::Blue) = "0.3";
    // Binding happens in the first exchange only, whichever direction that is. The second call
    // goes straight to the reads.
    EXPECT_TRUE(dlg.UpdateData(true));
    EXPECT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(controls.log, (std::vector<std::string>{"bind", "read format", "read blue",
                                                      "read green", "read red", "read format",
                                                      "read blue", "read green", "read red"}));
}

// Loading such a code checks button 3, and the store then writes G8 over it. The original code is
// lost even if the user touches nothing, while the weights survive.
TEST_F(UiPage, CodesWithoutAButtonLoadAsG8AndStoreAsG8) {
    for (uint32_t code : {KX_FOURCC('G', '1', '6', ' '), KX_FOURCC('a', 'g', '8', ' '), 0u}) {
        CompressParams p = Record(code, 0.5f, 0.25f, 0.125f);
        dlg.LoadFromParams(p);
        EXPECT_EQ(controls.checked, 3);
        dlg.StoreToParams(p);
        ExpectRecord(p, kG8, 0.5f, 0.25f, 0.125f);
    }
    EXPECT_TRUE(controls.Reports().empty());
}

// The size is tested before anything else: neither direction touches the controls, and not even
// the binding takes place. Smaller and larger sizes are refused alike.
TEST_F(UiPage, RecordsOfAnotherSizeAreIgnored) {
    controls.checked = 5;
    controls.Text(Weight::Red) = "typed";
    CompressParams p = Record(KX_FOURCC('A', '8', ' ', ' '), 0.5f, 0.5f, 0.5f);
    for (uint32_t size : {0u, 19u, 24u}) {
        p.dwSize = size;
        CompressParams before = p;
        dlg.LoadFromParams(p);
        dlg.StoreToParams(p);
        EXPECT_EQ(0, std::memcmp(&p, &before, sizeof p)) << size;
    }
    EXPECT_TRUE(controls.log.empty());
}

// Text is the only carrier of the weights between load and store, so this holds only because the
// shown text reads back to the same bits. The weights all lie within 0 to 1, so no read stops
// early.
TEST_F(UiPage, LoadThenStoreGivesTheRecordBackExactly) {
    for (CompressParams p :
         {DefaultCompressParams, Record(KX_FOURCC('A', '1', ' ', ' '), 1.0f / 3.0f, 0.1f, 0.0f),
          Record(KX_FOURCC('G', '1', ' ', ' '), 1.0f, std::nextafter(0.5f, 0.0f),
                 std::numeric_limits<float>::denorm_min())}) {
        CompressParams copy = p;
        dlg.LoadFromParams(copy);
        dlg.StoreToParams(copy);
        EXPECT_EQ(0, std::memcmp(&p, &copy, sizeof p));
    }
    EXPECT_TRUE(controls.Reports().empty());
}

// The text is judged after rounding to float. "1.0000001" becomes the next float above 1 and
// "-1e-45" the smallest negative subnormal, so both fail. "1e-60" becomes 0 and passes, and "-0"
// passes because it is not less than 0.
TEST_F(UiPage, RangeTestIncludesBothBounds) {
    struct Case {
        const char *text;
        bool passes;
    } cases[] = {{"0", true},        {"-0", true},         {"1", true},      {"1.0", true},
                 {"-0.0001", false}, {"1.0000001", false}, {"-1e-45", false},
                 {"1e-60", true},    {"1e99", false}};
    for (const Case &c : cases) {
        controls.log.clear();
        controls.checked = 0;
        // Blue is the first weight read, so its failure ends the exchange with a single report.
        controls.Text(Weight::Blue) = c.text;
        controls.Text(Weight::Green) = controls.Text(Weight::Red) = "0.5";
        EXPECT_EQ(dlg.UpdateData(true), c.passes) << c.text;
        EXPECT_EQ(controls.Reports().size(), c.passes ? 0u : 1u) << c.text;
    }
}

// A number is taken into the page before its range is tested, and the store writes the page's
// values even when the exchange has failed. The report therefore warns but does not hold the value
// back.
TEST_F(UiPage, AnOutOfRangeWeightIsReportedAndStillWritten) {
    CompressParams p = Record(KX_FOURCC('G', '4', ' ', ' '), 2.0f, 0.5f, 0.25f);
    dlg.LoadFromParams(p);
    EXPECT_EQ(controls.Text(Weight::Red), "2");
    dlg.StoreToParams(p);
    EXPECT_EQ(controls.Reports(),
              std::vector<std::string>{"The red weight must lie between 0 and 1."});
    ExpectRecord(p, KX_FOURCC('G', '4', ' ', ' '), 2.0f, 0.5f, 0.25f);
}

// Red is read last, so by the time its range test fails, the format (button 9, A2), blue, green
// and red itself have been taken, and 1.5 reaches the record.
TEST_F(UiPage, TypedRedOutOfRangeStopsAfterTakingFormatBlueAndGreen) {
    CompressParams p = DefaultCompressParams;
    dlg.LoadFromParams(p);
    controls.checked = 9;
    controls.Text(Weight::Blue) = "0.125";
    controls.Text(Weight::Green) = "0.75";
    controls.Text(Weight::Red) = "1.5";
    dlg.StoreToParams(p);
    EXPECT_EQ(controls.Reports(),
              std::vector<std::string>{"The red weight must lie between 0 and 1."});
    ExpectRecord(p, KX_FOURCC('A', '2', ' ', ' '), 1.5f, 0.75f, 0.125f);
}

TEST_F(UiPage, ANonNumberInBlueKeepsBlueAndLeavesGreenAndRedUnread) {
    CompressParams p = Record(KX_FOURCC('G', '2', ' ', ' '), 0.5f, 0.25f, 0.125f);
    dlg.LoadFromParams(p);
    controls.checked = 0;
    controls.Text(Weight::Blue) = "lots";
    controls.Text(Weight::Green) = "0.9";
    controls.Text(Weight::Red) = "0.8";
    controls.log.clear();
    dlg.StoreToParams(p);
    EXPECT_EQ(controls.log,
              (std::vector<std::string>{"read format", "read blue",
                                        "The blue weight must be a number, such as 0.3086."}));
    ExpectRecord(p, KX_FOURCC('G', '1', ' ', ' '), 0.5f, 0.25f, 0.125f);
}

// The controls are read before the defaults are set, which is how the newly checked button 1
// survives instead of the loaded AG8, index 7. That read stops at green, but its failure does not
// keep the three default weights from being shown.
TEST_F(UiPage, DefaultsAfterInvalidInputReportFirstThenShowDefaultsAndKeepTheFormat) {
    dlg.LoadFromParams(Record(KX_FOURCC('A', 'G', '8', ' '), 0.5f, 0.25f, 0.125f));
    controls.checked = 1;
    controls.Text(Weight::Green) = "x";
    controls.log.clear();
    dlg.OnDefaults();
    EXPECT_EQ(controls.log, (std::vector<std::string>{
                                "read format", "read blue", "read green",
                                "The green weight must be a number, such as 0.3086.", "check 1",
                                "show blue 0.082", "show green 0.6094", "show red 0.3086"}));
    // The defaults reach a record only through a store.
    CompressParams p = Record(0, 0, 0, 0);
    // The store reads the controls again: the default texts replaced the invalid "x", so all three
    // now parse, and button 1 gives G2.
    dlg.StoreToParams(p);
    ExpectRecord(p, KX_FOURCC('G', '2', ' ', ' '), DefaultCompressParams.fWeightingRed,
                 DefaultCompressParams.fWeightingGreen, DefaultCompressParams.fWeightingBlue);
}

// The empty blue box is no number, so the exchange stops there and the weights written are the
// page's initial zeros. No button is checked, and the record ends with the G8 it already held.
TEST_F(UiPage, StoreBeforeAnyLoadKeepsTheFormatAndWritesZeroWeights) {
    CompressParams p = DefaultCompressParams;
    dlg.StoreToParams(p);
    EXPECT_EQ(controls.Reports(),
              std::vector<std::string>{"The blue weight must be a number, such as 0.3086."});
    ExpectRecord(p, kG8, 0.0f, 0.0f, 0.0f);
}

// ---- GetCompressParametersDialog -------------------------------------------------

intptr_t KX_CALLBACK SomeProc(void *, uint32_t, uintptr_t, intptr_t) { return 0; }

class UiDialogExport : public ::testing::Test {
protected:
    // A non-zero handle, so that asking with codec 0 is a real mismatch in the tests below.
    void SetUp() override { context.codecHandle = 0x5EED0001; }
    PluginContext context;
    // A marker value, like the null pointers after it, that shows whether a refused call wrote
    // anything.
    int32_t templateId = -7;
    KX_ParametersDialogProcFn proc = nullptr;
    CompressParams *params = nullptr;
};

TEST_F(UiDialogExport, AnotherCodecHandleGetsNothing) {
    for (uint32_t codec : {0u, 0x5EED0002u}) {
        EXPECT_FALSE(front_end::GetCompressParametersDialog(context, codec, &SomeProc, &templateId, &proc, &params));
        EXPECT_EQ(templateId, -7);
        EXPECT_EQ(proc, nullptr);
        EXPECT_EQ(params, nullptr);
    }
}

// The record pointer is optional; passing null for it still succeeds. When asked for, it is the
// address of context.current and not a copy, so changes made through it alter the context's own
// record.
TEST_F(UiDialogExport, TheCodecGetsTemplateCallbackAndWhenAskedTheCurrentRecord) {
    EXPECT_TRUE(front_end::GetCompressParametersDialog(context, 0x5EED0001, &SomeProc, &templateId, &proc, nullptr));
    EXPECT_EQ(templateId, 105);
    EXPECT_EQ(proc, &SomeProc);
    EXPECT_TRUE(front_end::GetCompressParametersDialog(context, 0x5EED0001, &SomeProc, &templateId, &proc, &params));
    EXPECT_EQ(params, &context.current);
}

// The template id and the callback are both required. Both are checked before anything is written,
// so one missing output leaves the other untouched, along with the record pointer.
TEST_F(UiDialogExport, MissingOutputsGetNothing) {
    EXPECT_FALSE(front_end::GetCompressParametersDialog(context, 0x5EED0001, &SomeProc, nullptr, &proc, &params));
    EXPECT_FALSE(front_end::GetCompressParametersDialog(context, 0x5EED0001, &SomeProc, &templateId, nullptr, &params));
    EXPECT_EQ(templateId, -7);
    EXPECT_EQ(proc, nullptr);
    EXPECT_EQ(params, nullptr);
}

} // namespace
