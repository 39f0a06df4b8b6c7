// The plug-in's lifecycle through its real exports.
#include "plugin_fixture.h"

#include "wide_text.h"

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using refhost::Service;

namespace {

// The identifier is held as raw bytes in memory order and compared with memcmp, so the order of
// the bytes is part of what is checked.
constexpr uint8_t kExpectedId[16] = {0x41, 0x9E, 0x3A, 0x5C, 0x2D, 0x7B, 0x86, 0x4F,
                                     0xA1, 0xE9, 0x3D, 0x6B, 0x08, 0xC4, 0xF2, 0x7A};

// What the test itself reads from the DLL file through the Windows version API.
struct FileVersion {
    // The zeros stay when the version block can't be read. The tests that use these numbers expect
    // 1.50, so an unread file shows up as a mismatch.
    unsigned major = 0, minor = 0, build = 0, revision = 0;
    std::string copyright;
};

FileVersion ReadFileVersion(const std::string &path) {
    FileVersion v;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    // A file without version data reports size 0. The size is tested first in the condition below,
    // so the empty buffer is never passed on.
    std::vector<char> block(size);
    if (!size || !GetFileVersionInfoA(path.c_str(), handle, size, block.data())) return v;
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT n = 0;
    // The query returns a pointer into block, not a copy. The numbers and the text must therefore
    // be taken out before block goes out of scope.
    if (VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &n)) {
        // Each DWORD packs two 16-bit numbers, the more significant in the high word: 1.50 is
        // stored as 0x00010032, giving HIWORD 1 and LOWORD 0x32, which is 50.
        v.major = HIWORD(fixed->dwFileVersionMS);
        v.minor = LOWORD(fixed->dwFileVersionMS);
        v.build = HIWORD(fixed->dwFileVersionLS);
        v.revision = LOWORD(fixed->dwFileVersionLS);
    }
    char *text = nullptr;
    if (VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\LegalCopyright",
                       reinterpret_cast<void **>(&text), &n))
        v.copyright = text;
    return v;
}

} // namespace

// The record is asked for before any call to Initialise, and a null record is answered with
// ResultFailed.
TEST_F(PluginTest, VersionRecordNeedsNoInitialisation) {
    EXPECT_EQ(plugin.GetVersion(nullptr), ResultFailed);
    PluginVersionInfo info;
    // With every byte preset to 0xAB, a field the plug-in leaves unwritten can't pass for one of
    // the expected values.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(plugin.GetVersion(&info), ResultOk);
    EXPECT_EQ(0, std::memcmp(info.pluginId, kExpectedId, 16));
    EXPECT_EQ(info.firstMajor, 1u);
    EXPECT_EQ(info.firstMinor, 4u);
    EXPECT_EQ(info.pluginMajor, 1u);
    EXPECT_EQ(info.pluginMinor, 50u);
    // The record's version is the file's.
    FileVersion file = ReadFileVersion(plugin.path);
    EXPECT_EQ(file.major, info.pluginMajor);
    EXPECT_EQ(file.minor, info.pluginMinor);
}

// The first initialisation with a non-zero handle is final: later calls answer
// ResultAlreadyInitialised and replace neither the table nor the handle.
TEST_F(PluginTest, InitialisationHappensOncePerNonZeroHandle) {
    ASSERT_EQ(plugin.Initialise(&host.Services(), host.AppHandle()), ResultOk);
    // Had this table replaced the first, the Load below would find no registration service and
    // fail.
    HostServices other{}; // a second table with no services at all
    EXPECT_EQ(plugin.Initialise(&other, 77), ResultAlreadyInitialised);
    ASSERT_EQ(plugin.Load(), ResultOk); // the first table and handle are still in force
    auto calls = host.CallsTo(Service::RegisterCodec);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].app, host.AppHandle());
    EXPECT_EQ(plugin.Unload(), ResultOk);
    // Unloading does not reopen initialisation, so a host that loads again keeps using the first
    // table.
    EXPECT_EQ(plugin.Initialise(&other, 77), ResultAlreadyInitialised);
}

TEST_F(PluginTest, HandleZeroMayInitialiseAgainAndReplacesTheCopy) {
    HostServices empty{};
    // Handle 0 does not count as a final initialisation. Load can succeed below only if the second
    // call replaced this empty table.
    ASSERT_EQ(plugin.Initialise(&empty, 0), ResultOk);
    ASSERT_EQ(plugin.Initialise(&host.Services(), 0), ResultOk);
    EXPECT_EQ(plugin.Load(), ResultOk);
    auto calls = host.CallsTo(Service::RegisterCodec);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].app, 0u);
}

TEST_F(PluginTest, NullTableIsRefusedAndChangesNothing) {
    EXPECT_EQ(plugin.Initialise(nullptr, 5), ResultFailed);
    // ResultOk rather than ResultAlreadyInitialised shows that the refused call did not keep its
    // non-zero handle 5.
    EXPECT_EQ(plugin.Initialise(&host.Services(), host.AppHandle()), ResultOk);
}

TEST_F(PluginTest, LaterChangesToTheHostTableHaveNoEffect) {
    ASSERT_EQ(plugin.Initialise(&host.Services(), host.AppHandle()), ResultOk);
    // The slot is removed after Initialise, so registration can only succeed through a copy of the
    // table that the plug-in took during that call.
    host.RemoveSlot(Service::RegisterCodec);
    host.Services().hostWord0 = 0;
    EXPECT_EQ(plugin.Load(), ResultOk);
    EXPECT_EQ(host.CallsTo(Service::RegisterCodec).size(), 1u);
}

TEST_F(PluginTest, RegistrationHandsOverDescriptionAndTheThirteenCodes) {
    uint32_t codec = Register();
    EXPECT_NE(codec, 0u);
    auto calls = host.CallsTo(Service::RegisterCodec);
    ASSERT_EQ(calls.size(), 1u);
    const refhost::Call &c = calls[0];
    EXPECT_EQ(c.app, host.AppHandle());
    EXPECT_EQ(c.texts.at(0), "Grayscale Texture Compression");
    EXPECT_EQ(c.args.at(2), 0u);
    // The first character sits in the lowest byte: 'G', '1' and two spaces are 0x47, 0x31, 0x20,
    // 0x20 and read as 0x20203147. The vectors are compared whole, so order and number count as
    // well as the values.
    const std::vector<uint32_t> expected = {
        0x20203147, 0x20203247, 0x20203447, 0x20203847, 0x20363147, 0x20314741, 0x20324741,
        0x20344741, 0x20384741, 0x20203141, 0x20203241, 0x20203441, 0x20203841};
    EXPECT_EQ(c.fourCCs, expected);
    EXPECT_TRUE(host.CallsTo(Service::ReportError).empty());
}

TEST_F(PluginTest, RefusedRegistrationReportsString102) {
    // A registration answer of 0 means refusal, so Load must fail and report exactly once.
    host.SetRegisterResult(0);
    ASSERT_EQ(plugin.Initialise(&host.Services(), host.AppHandle()), ResultOk);
    EXPECT_EQ(plugin.Load(), ResultFailed);
    auto reports = host.CallsTo(Service::ReportError);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].app, host.AppHandle());
    EXPECT_EQ(reports[0].args.at(0), 0u); // code
    EXPECT_EQ(reports[0].texts.at(0), "Grayscale Plugin");
    EXPECT_EQ(reports[0].texts.at(1), "Error - could not register codec for Grayscale.");

    // Unload still unregisters, with codec handle 0.
    EXPECT_EQ(plugin.Unload(), ResultOk);
    auto unregisters = host.CallsTo(Service::UnregisterCodec);
    ASSERT_EQ(unregisters.size(), 1u);
    EXPECT_EQ(unregisters[0].args.at(0), 0u);
}

// A host without the registration service refuses as surely as one answering 0.
TEST_F(PluginTest, MissingRegistrationServiceIsReportedAsARefusal) {
    // The slot has to go before Initialise. Removed afterwards, it would still be present in the
    // plug-in's copy, as LaterChangesToTheHostTableHaveNoEffect shows.
    host.RemoveSlot(Service::RegisterCodec);
    ASSERT_EQ(plugin.Initialise(&host.Services(), host.AppHandle()), ResultOk);
    EXPECT_EQ(plugin.Load(), ResultFailed);
    auto reports = host.CallsTo(Service::ReportError);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].texts.at(1), "Error - could not register codec for Grayscale.");
}

// A second load registers again; the first registration is not withdrawn, and
// unload withdraws the newer handle only.
TEST_F(PluginTest, LoadAgainReplacesTheCodecHandle) {
    const uint32_t first = Register();
    // A value different from the first handle lets the last check tell which of the two was
    // withdrawn.
    host.SetRegisterResult(first + 1);
    EXPECT_EQ(plugin.Load(), ResultOk);
    EXPECT_EQ(host.CallsTo(Service::RegisterCodec).size(), 2u);
    EXPECT_TRUE(host.CallsTo(Service::UnregisterCodec).empty());
    EXPECT_EQ(plugin.Unload(), ResultOk);
    auto unregisters = host.CallsTo(Service::UnregisterCodec);
    ASSERT_EQ(unregisters.size(), 1u);
    EXPECT_EQ(unregisters[0].args.at(0), first + 1);
}

// Load still answers ResultFailed when there is no service to report the refusal through; the
// missing slot is passed over.
TEST_F(PluginTest, RefusalWithoutAnErrorServiceReportsNothing) {
    host.SetRegisterResult(0);
    host.RemoveSlot(Service::ReportError);
    ASSERT_EQ(plugin.Initialise(&host.Services(), host.AppHandle()), ResultOk);
    EXPECT_EQ(plugin.Load(), ResultFailed);
    EXPECT_TRUE(host.CallsTo(Service::ReportError).empty());
}

TEST_F(PluginTest, NoServicesAtAllOrNoInitialisation) {
    // Load before any initialisation: nothing registered, nothing reported, texts composed.
    EXPECT_EQ(plugin.Load(), ResultFailed);
    // The about text is composed even though this Load failed, so it does not depend on a
    // successful registration.
    EXPECT_NE(std::string(plugin.GetAboutInfo()).find("Version 1.50."), std::string::npos);
    EXPECT_TRUE(host.Calls().empty());
    HostServices none{};
    ASSERT_EQ(plugin.Initialise(&none, 9), ResultOk);
    EXPECT_EQ(plugin.Load(), ResultFailed);
    EXPECT_EQ(plugin.Unload(), ResultOk);
    EXPECT_TRUE(host.Calls().empty());
}

// The host's yes-or-no answers count by their low 8 bits alone.
TEST_F(PluginTest, AllocationAnswersAreJudgedByTheirLowByte) {
    const uint32_t codec = Register();
    // Each answer misleads a test of the whole value or a comparison with 1: 0x100 is non-zero but
    // its low byte is 0, so it refuses, while 0x80 and 0x2FF have the low bytes 0x80 and 0xFF and
    // are accepted.
    const struct Case {
        Service service;
        uint32_t answer;
        int32_t result;
    } cases[] = {
        {Service::AllocateTextureSet, 0x100, ResultFailed},
        {Service::AllocateTextureSet, 0xFFFFFF01, ResultOk},
        {Service::AllocateLevel, 0x100, ResultFailed},
        {Service::AllocateLevel, 0x80, ResultOk},
        {Service::AllocatePackedLevel, 0x7FFFFF00, ResultFailed},
        {Service::AllocatePackedLevel, 0x2FF, ResultOk},
    };
    for (const Case &c : cases) {
        host.SetAllocationAnswer(c.service, c.answer);
        // The packed level is allocated for the destination of an encode, the other two services
        // are exercised by a decode, so the service decides the direction.
        const bool encode = c.service == Service::AllocatePackedLevel;
        refhost::Texture &src = host.AddSource(refhost::Texture::MakeSource(
            encode ? Channel8 : ChannelPacked, Opaque, 0, 2, 2, 1, 1,
            encode ? 0 : KX_FOURCC('G', '8', ' ', ' '), [encode](const TextureLevel &l) {
                return encode ? refhost::Bgra8Bytes(l) : refhost::PackedBytes(l, 8);
            }));
        refhost::Texture &dst = host.NewTexture();
        // With neither a record nor option text, the encode runs on the plug-in's defaults.
        CompressOptions options{nullptr, nullptr};
        EXPECT_EQ(encode ? host.Compress(plugin, codec, src, dst, &options)
                         : host.Decompress(plugin, codec, src, dst),
                  c.result)
            << refhost::ServiceName(c.service) << " answering " << std::hex << c.answer;
        // Back to a plain yes, so that the next case has only its own service answering oddly.
        host.SetAllocationAnswer(c.service, 1);
    }
}

TEST_F(PluginTest, AboutAndHelpTexts) {
    ASSERT_NE(plugin.GetAboutInfo(), nullptr);
    ASSERT_NE(plugin.GetHelpInfo(), nullptr);
    // Before the first Load both texts are empty strings, not null pointers.
    EXPECT_STREQ(plugin.GetAboutInfo(), "");
    EXPECT_STREQ(plugin.GetHelpInfo(), "");
    Register();
    FileVersion file = ReadFileVersion(plugin.path);
    ASSERT_FALSE(file.copyright.empty());
    const std::string expected = "Grayscale texture compression plugin.\r\n"
                                 "Compresses textures to a 1, 2, 4 or 8 bit grayscale.\r\n"
                                 "Version " +
                                 std::to_string(file.major) + "." + std::to_string(file.minor) +
                                 "." + std::to_string(file.build) + ".\r\n" + file.copyright;
    EXPECT_EQ(plugin.GetAboutInfo(), expected);
    EXPECT_STREQ(plugin.GetHelpInfo(), "+FourCC <fourCC>\r\n"
                                       "+red,+green,+blue <0.0-1.0> sets relative weighting");
}

// The about text names the file's version and copyright wherever the DLL
// lies: in a folder whose letters the ANSI code page cannot spell, or at a
// path past 260 characters.
TEST_F(PluginTest, AboutTextIsTheSameFromAnyFolder) {
    namespace fs = std::filesystem;
    Register();
    const std::string expected = plugin.GetAboutInfo();
    ASSERT_NE(expected.find("Version 1.50."), std::string::npos) << expected;
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    const fs::path root = fs::path(temp) / ("grayscale-about-" + std::to_string(GetCurrentProcessId()));
    const std::string x60(60, 'x');
    const std::string folders[] = {
        "d\xC3\xA9 j\xC3\xA0 \xC3\xBC/\xE6\x97\xA5\xE6\x9C\xAC", // "dé jà ü/日本"
        x60 + "/" + x60 + "/" + x60 + "/" + x60 + "/" + x60,
    };
    ASSERT_GT((root / fs::u8path(folders[1]) / "Grayscale.dll").wstring().size(), size_t(MAX_PATH));
    for (const std::string &folder : folders) {
        const fs::path dll = (root / fs::u8path(folder) / "Grayscale.dll").make_preferred();
        SCOPED_TRACE(dll.u8string());
        fs::create_directories(dll.parent_path());
        ASSERT_TRUE(CopyFileW(refhost::Wide(plugin.path).c_str(), dll.c_str(), FALSE));
        refhost::Plugin copy(dll.u8string());
        // With no host the load registers nothing, but it composes the texts.
        EXPECT_EQ(copy.Load(), ResultFailed);
        EXPECT_EQ(copy.GetAboutInfo(), expected);
    }
    // Removed folder by folder: the runtime's walk of a folder stops at 260 characters.
    for (const std::string &folder : folders) {
        fs::path at = (root / fs::u8path(folder)).make_preferred();
        DeleteFileW((at / "Grayscale.dll").c_str());
        for (; at != root; at = at.parent_path()) RemoveDirectoryW(at.c_str());
    }
    EXPECT_TRUE(RemoveDirectoryW(root.c_str()));
}

TEST_F(PluginTest, UnloadUnregistersTheCodecHandle) {
    uint32_t codec = Register();
    EXPECT_EQ(plugin.Unload(), ResultOk);
    auto calls = host.CallsTo(Service::UnregisterCodec);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].app, host.AppHandle());
    EXPECT_EQ(calls[0].args.at(0), codec);
    // A second unload unregisters handle 0.
    EXPECT_EQ(plugin.Unload(), ResultOk);
    // The first unload clears the stored handle, so the codec is not withdrawn twice.
    EXPECT_EQ(host.CallsTo(Service::UnregisterCodec).back().args.at(0), 0u);
}

TEST_F(PluginTest, DwordPropertyAnswersNothing) {
    uint32_t value = 0x1234;
    TextureSet set{};
    // The property call fails for a named property as well as for null arguments, and the preset
    // value shows that nothing is written to the output.
    EXPECT_EQ(plugin.GetDWORDProperty("BitsPerPixel", &set, &value), ResultFailed);
    EXPECT_EQ(plugin.GetDWORDProperty(nullptr, nullptr, nullptr), ResultFailed);
    EXPECT_EQ(value, 0x1234u);
}

// The DLL's own version block, as the Windows version API reads it.
TEST_F(PluginTest, VersionBlockOfTheDll) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(plugin.path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(plugin.path.c_str(), handle, size, block.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT n = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &n));
    ASSERT_EQ(n, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 1u);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), 50u);
    // Only the revision is fixed at 0. The build number in the high word may vary and is used for
    // the version strings below.
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, 4u);
    EXPECT_EQ(fixed->dwFileType, 1u);
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS | fixed->dwFileDateLS, 0u);

    DWORD *translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void **>(&translation), &n));
    // Four bytes are exactly one pair of language and code page, so the block declares a single
    // translation.
    ASSERT_EQ(n, 4u);
    // The low word is the language 0x0409 and the high word the code page 0x04B0. The string path
    // writes the same pair with the language first, as 040904B0.
    EXPECT_EQ(*translation, 0x04B00409u);

    // A missing key gives the marker "(absent)", which keeps it apart from a key that is present
    // with an empty value.
    auto text = [&](const char *name) -> std::string {
        char *value = nullptr;
        UINT length = 0;
        std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
        return VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void **>(&value),
                              &length)
                   ? std::string(value)
                   : std::string("(absent)");
    };
    // The strings separate the numbers with commas and must agree with the binary block: build 7
    // would read "1, 50, 7, 0".
    const std::string version = "1, 50, " + std::to_string(HIWORD(fixed->dwFileVersionLS)) + ", 0";
    EXPECT_EQ(text("FileVersion"), version);
    EXPECT_EQ(text("ProductVersion"), version);
    // These keys must exist and hold some text, but their wording is left open.
    for (const char *name : {"CompanyName", "FileDescription", "InternalName", "LegalCopyright",
                             "OriginalFilename", "ProductName", "Comments"}) {
        EXPECT_NE(text(name), "(absent)") << name;
        EXPECT_NE(text(name), "") << name;
    }
    // These keys must not exist at all; an empty value would fail too.
    for (const char *name : {"LegalTrademarks", "PrivateBuild", "SpecialBuild"})
        EXPECT_EQ(text(name), "(absent)") << name;
}
