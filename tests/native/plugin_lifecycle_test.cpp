// Load and unload over fake platform services: the order of their steps, the
// refusal report and the error report's fallback text.
#include "../shared/fake_version_api.h"
#include "../shared/memory_store.h"
#include "plugin/context.h"
#include "plugin/error_report.h"
#include "plugin/lifecycle.h"
#include "settings/compress_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace grayscale;

namespace {

// These tests run Initialise, Load and Unload against one PluginContext, with the host table,
// version data, settings store and string table all replaced by fakes. Host calls and string
// look-ups are written to events, while store operations go to the store's own log. Each host
// event also records the length of that log, which ties the two sequences together and lets a test
// prove that one step came before another. The fixture's constructor has already initialised the
// context, so a test begins with Load, Unload or a direct report.
constexpr uint32_t kApp = 0xA11CE;

// The look-up is logged before the search, so a missing id leaves an event too. The events pointer
// is used unchecked and must be set before the first Find.
class FakeStrings : public StringTable {
public:
    std::map<uint32_t, std::string> texts = {{102, "Error - could not register codec for %s."}};
    std::vector<std::string> *events = nullptr;

    bool Find(uint32_t id, std::string &text) override {
        events->push_back("String " + std::to_string(id));
        auto found = texts.find(id);
        if (found == texts.end()) return false;
        text = found->second;
        return true;
    }
};

class PluginLifecycle : public ::testing::Test {
protected:
    PluginLifecycle() {
        // The host table takes plain function pointers, so its lambdas capture nothing and reach
        // the fixture through this static pointer. It has to be set before the first host call.
        current = this;
        // The words 0x0001, 0x0032 and 0x0007 become "Version 1.50.7" in the about text; the last
        // word, 0, is not shown there.
        version.SetFixed(0x00010032, 0x00070000);
        // The string path below names the low word first: 0x04B00409 gives 040904B0.
        version.SetTranslations({0x04B00409});
        version.SetString("\\StringFileInfo\\040904B0\\LegalCopyright", "(C) Us");
        strings.events = &events;
        services.ReportError = [](uint32_t app, int32_t code, const char *title, const char *text) {
            current->Event("ReportError", app, std::to_string(code) + " " + title + ": " + text);
        };
        services.RegisterCodec = [](uint32_t app, const char *description, const uint32_t *codes,
                                    uint32_t) {
            // The code list ends at a zero entry, so the count comes from the list itself and
            // excludes that entry.
            size_t count = 0;
            while (codes[count]) ++count;
            current->Event("RegisterCodec", app,
                           std::string(description) + ", " + std::to_string(count) + " codes");
            // Read at call time, so a test can set registration to 0 after the fixture is built
            // and have Load refused.
            return current->registration;
        };
        services.UnregisterCodec = [](uint32_t app, uint32_t codec) {
            current->Event("UnregisterCodec", app, std::to_string(codec));
        };
        EXPECT_EQ(lifecycle::Initialise(context, &services, kApp), ResultOk);
    }
    ~PluginLifecycle() override { current = nullptr; }

    // A host call, with what the plug-in had done by then: whether the about
    // text was composed and how many store operations had run.
    void Event(const char *name, uint32_t app, const std::string &what) {
        EXPECT_EQ(app, kApp) << name;
        events.push_back(std::string(name) + " " + what + " [about " +
                         (context.aboutText.empty() ? "empty" : "set") + ", store " +
                         std::to_string(store.log.size()) + "]");
    }

    static PluginLifecycle *current;
    uint32_t registration = 0x7E57;
    HostServices services{};
    PluginContext context;
    version_test::FakeVersionApi version;
    settings_test::MemoryStore store;
    FakeStrings strings;
    // Declared after version, store and strings because members are built in declaration order and
    // this one is built from them.
    lifecycle::Platform platform{version, nullptr, store, strings};
    std::vector<std::string> events;
};
PluginLifecycle *PluginLifecycle::current = nullptr;

TEST_F(PluginLifecycle, LoadComposesTheTextsThenRegistersThenLoadsTheSettings) {
    store.Put("dwFourCC", KX_FOURCC('G', '4', ' ', ' '));
    ASSERT_EQ(lifecycle::Load(context, platform), ResultOk);
    // One event alone means no string was looked up and no error reported. "store 0" shows that
    // registration came before the first settings read.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "RegisterCodec Grayscale Texture Compression, 13 codes [about set, store 0]"}));
    EXPECT_EQ(context.aboutText, "Grayscale texture compression plugin.\r\n"
                                 "Compresses textures to a 1, 2, 4 or 8 bit grayscale.\r\n"
                                 "Version 1.50.7.\r\n(C) Us");
    EXPECT_EQ(context.helpText, "+FourCC <fourCC>\r\n"
                                "+red,+green,+blue <0.0-1.0> sets relative weighting");
    EXPECT_EQ(context.codecHandle, 0x7E57u);
    EXPECT_TRUE(context.IsRegisteredCodec(0x7E57));
    EXPECT_EQ(store.log.front(), "Open");
    EXPECT_EQ(context.current.dwSize, CompressParamsSize);
    EXPECT_EQ(context.current.dwFourCC, KX_FOURCC('G', '4', ' ', ' '));
    // Only dwFourCC was stored, so the weight keeps its default.
    EXPECT_EQ(context.current.fWeightingRed, DefaultCompressParams.fWeightingRed);
}

TEST_F(PluginLifecycle, RefusalReportsString102AndLoadsNoSettings) {
    registration = 0;
    EXPECT_EQ(lifecycle::Load(context, platform), ResultFailed);
    // The %s of string 102 is filled with "Grayscale", and the report carries code 0.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "RegisterCodec Grayscale Texture Compression, 13 codes [about set, store 0]",
                          "String 102",
                          "ReportError 0 Grayscale Plugin: Error - could not register codec for "
                          "Grayscale. [about set, store 0]"}));
    EXPECT_TRUE(store.log.empty());
    EXPECT_EQ(context.current.dwSize, 0u); // still all zero
    // The handle is 0 after a refusal, yet 0 must not count as a registered codec.
    EXPECT_FALSE(context.IsRegisteredCodec(0));
}

TEST_F(PluginLifecycle, UnloadUnregistersClearsTheHandleThenSavesWhatWasLoaded) {
    ASSERT_EQ(lifecycle::Load(context, platform), ResultOk);
    const size_t loadSteps = store.log.size();
    events.clear();
    context.current.dwFourCC = KX_FOURCC('A', '8', ' ', ' ');
    EXPECT_EQ(lifecycle::Unload(context, platform), ResultOk);
    // 32343 is 0x7E57 in decimal. The store count still equals loadSteps, so nothing was saved
    // before the codec was unregistered.
    EXPECT_EQ(events, (std::vector<std::string>{"UnregisterCodec 32343 [about set, store " +
                                                std::to_string(loadSteps) + "]"}));
    EXPECT_EQ(context.codecHandle, 0u);
    EXPECT_EQ(store.log.at(loadSteps), "CreateOrOpen");
    EXPECT_EQ(store.Get("dwFourCC"), KX_FOURCC('A', '8', ' ', ' '));

    // A second unload asks to unregister handle 0 and saves again what the
    // host changed in the record since.
    events.clear();
    context.current.fWeightingGreen = 0.25f;
    const size_t saveSteps = store.log.size();
    EXPECT_EQ(lifecycle::Unload(context, platform), ResultOk);
    EXPECT_EQ(events.size(), 1u);
    // rfind from position 0 is a prefix test; it leaves out the store count that follows.
    EXPECT_EQ(events.at(0).rfind("UnregisterCodec 0 ", 0), 0u);
    EXPECT_EQ(store.log.at(saveSteps), "CreateOrOpen");
    const float green = 0.25f;
    uint32_t greenBits;
    std::memcpy(&greenBits, &green, 4);
    EXPECT_EQ(store.Get("fWeightingGreen"), greenBits);
}

// The record is still all zero after a refused load, so saving it would overwrite the user's
// stored settings with zeros.
TEST_F(PluginLifecycle, UnloadAfterARefusalUnregistersHandleZeroAndSavesNothing) {
    registration = 0;
    EXPECT_EQ(lifecycle::Load(context, platform), ResultFailed);
    events.clear();
    EXPECT_EQ(lifecycle::Unload(context, platform), ResultOk);
    EXPECT_EQ(events, (std::vector<std::string>{"UnregisterCodec 0 [about set, store 0]"}));
    EXPECT_TRUE(store.log.empty());
}

TEST_F(PluginLifecycle, InitialiseOnceKeepsTheFirstTableAndHandle) {
    HostServices other{};
    // The fixture made the first call, so this one must leave both the table and the app handle
    // alone.
    EXPECT_EQ(lifecycle::Initialise(context, &other, kApp + 1), ResultAlreadyInitialised);
    EXPECT_EQ(context.host.App(), kApp);
    EXPECT_EQ(context.host.Services().RegisterCodec, services.RegisterCodec);
    PluginContext fresh;
    EXPECT_EQ(lifecycle::Initialise(fresh, nullptr, kApp), ResultFailed);
    EXPECT_EQ(fresh.host.App(), 0u);
}

TEST_F(PluginLifecycle, ErrorReportFormatsItsStringOrSaysUnknownError) {
    strings.texts[7] = "%s and %d";
    ReportPluginError(context.host, strings, "Title", 3, 7, "one", 2);
    // With string 102 gone the look-up still happens, but the text falls back to "Unknown Error".
    strings.texts.erase(102);
    ReportPluginError(context.host, strings, "Title", 4, 102, "Grayscale");
    EXPECT_EQ(events, (std::vector<std::string>{
                          "String 7", "ReportError 3 Title: one and 2 [about empty, store 0]",
                          "String 102", "ReportError 4 Title: Unknown Error [about empty, store 0]"}));
}

} // namespace
