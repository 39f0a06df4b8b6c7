// The version-block reader against synthetic blocks.
#include "version/file_version_info.h"
#include "../shared/fake_version_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using grayscale::CFileVersionInfo;
using grayscale::FixedFileInfo;

namespace {

using version_test::FakeVersionApi;

// Packs a translation with the language in the low word and the code page in the high word:
// Entry(0x0409, 0x04B0) is 0x04B00409. The value paths spell the same pair language first, as
// 040904B0.
constexpr uint32_t Entry(uint16_t language, uint16_t codePage) {
    return uint32_t(language) | uint32_t(codePage) << 16;
}

// Compares the fixed record as raw bytes, so one leftover non-zero field is enough to fail, then
// requires each of the StringCount strings to be empty.
bool IsReset(const CFileVersionInfo &info) {
    FixedFileInfo zero{};
    if (std::memcmp(&info.GetFixedInfo(), &zero, sizeof zero) != 0) return false;
    for (int i = 0; i < CFileVersionInfo::StringCount; ++i)
        if (!info.GetString(CFileVersionInfo::StringId(i)).empty()) return false;
    return true;
}

} // namespace

TEST(VersionInfo, ReadsFixedRecordAndStringsOfTheChosenTranslation) {
    FakeVersionApi api;
    // The module's file is read by its whole path, past 260 characters and
    // with letters no ANSI code page holds ("dé jà ü\日本\...").
    api.modulePath = L"C:\\d\u00E9 j\u00E0 \u00FC\\\u65E5\u672C\\" + std::wstring(300, L'x') +
                     L"\\Grayscale.dll";
    api.SetFixed(0x00010032, 0x00070000);
    api.SetTranslations({Entry(0x0409, 0x04B0)});
    api.SetString("\\StringFileInfo\\040904B0\\LegalCopyright", "(C) Us");
    api.SetString("\\StringFileInfo\\040904B0\\CompanyName", "Company\0ignored");
    CFileVersionInfo info(api);
    ASSERT_TRUE(info.ReadFromModule(nullptr));
    EXPECT_EQ(info.GetFixedInfo().dwFileVersionMS, 0x00010032u);
    EXPECT_EQ(info.GetFixedInfo().dwFileVersionLS, 0x00070000u);
    EXPECT_EQ(info.GetLegalCopyright(), "(C) Us");
    EXPECT_EQ(info.GetString(CFileVersionInfo::CompanyName), "Company");
    EXPECT_EQ(info.GetString(CFileVersionInfo::ProductName), "");
    // The twelve names are asked for in their order, under one prefix.
    std::vector<std::string> strings(api.queried.end() - 12, api.queried.end());
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(strings[i], std::string("\\StringFileInfo\\040904B0\\") +
                                  CFileVersionInfo::kStringNames[i]);
}

TEST(VersionInfo, FailuresLeaveTheReaderReset) {
    FakeVersionApi api;
    api.SetFixed(0x00010032, 0);
    api.SetTranslations({Entry(0x0409, 0x04B0)});
    api.SetString("\\StringFileInfo\\040904B0\\LegalCopyright", "(C) Us");
    CFileVersionInfo info(api);
    // Has to succeed first: it gives the reader a version and a string that the failed read below
    // must clear.
    ASSERT_TRUE(info.ReadFromFile(api.modulePath.c_str()));

    api.hasBlock = false; // the same reader again: catches fields kept from the first read
    EXPECT_FALSE(info.ReadFromFile(api.modulePath.c_str()));
    EXPECT_TRUE(IsReset(info));

    api.hasBlock = true;
    // The size query succeeds again and the read of the block itself fails, the later of the two
    // failure points.
    api.readFails = true;
    EXPECT_FALSE(info.ReadFromFile(api.modulePath.c_str()));
    EXPECT_TRUE(IsReset(info));

    api.readFails = false;
    api.modulePath.clear(); // a path that cannot be fetched arrives empty
    EXPECT_FALSE(info.ReadFromModule(nullptr));
}

TEST(VersionInfo, FixedRecordOfAnotherLengthIsNotCopied) {
    // An empty value, a shortened record and one with extra bytes behind it. The read still
    // succeeds and fills the strings; just the fixed record stays zero.
    for (size_t length : {size_t(0), size_t(48), size_t(56)}) {
        FakeVersionApi api;
        api.SetFixed(0x00010032, 0, length);
        api.SetTranslations({Entry(0x0409, 0x04B0)});
        api.SetString("\\StringFileInfo\\040904B0\\LegalCopyright", "(C) Us");
        CFileVersionInfo info(api);
        EXPECT_TRUE(info.ReadFromFile(api.modulePath.c_str()));
        EXPECT_EQ(info.GetFixedInfo().dwFileVersionMS, 0u) << length;
        EXPECT_EQ(info.GetLegalCopyright(), "(C) Us");
    }
}

// The string is in the block, but its path needs a language and code page taken from the
// translation list. First the list is missing and its query fails; then it is present with length
// 0, so the query succeeds and the length alone tells that there is no entry.
TEST(VersionInfo, NoTranslationListLeavesTheStringsEmpty) {
    FakeVersionApi api;
    api.SetFixed(0x00010032, 0);
    api.SetString("\\StringFileInfo\\040904B0\\LegalCopyright", "(C) Us");
    CFileVersionInfo info(api);
    EXPECT_TRUE(info.ReadFromFile(api.modulePath.c_str()));
    EXPECT_EQ(info.GetFixedInfo().dwFileVersionMS, 0x00010032u);
    EXPECT_EQ(info.GetLegalCopyright(), "");
    api.SetTranslations({}); // an empty list has no first entry either
    EXPECT_TRUE(info.ReadFromFile(api.modulePath.c_str()));
    EXPECT_EQ(info.GetLegalCopyright(), "");
}

// LegalCopyright is stored just under the expected translation, so reading "found" proves the
// choice. The primary language is the low ten bits of an id: 0x0807 and 0x0407 both give 0x007, so
// user 0x0807 gets the 0x0407 entry.
TEST(VersionInfo, TranslationChoice) {
    struct Case {
        uint16_t user;
        std::vector<uint32_t> list;
        uint32_t chosen;
    } cases[] = {
        // No match for the user's language or its primary language, none neutral: English.
        {0x0407, {Entry(0x040C, 0x04E4), Entry(0x0409, 0x04B0)}, Entry(0x0409, 0x04B0)},
        // Any entry of the user's primary language.
        {0x0809, {Entry(0x040C, 0x04E4), Entry(0x0409, 0x04B0)}, Entry(0x0409, 0x04B0)},
        {0x0807, {Entry(0x0409, 0x04B0), Entry(0x0407, 0x04E4)}, Entry(0x0407, 0x04E4)},
        // Catches a search that stops at the first entry of the primary language.
        {0x0409, {Entry(0x0809, 0x04B0), Entry(0x0409, 0x04B0)}, Entry(0x0409, 0x04B0)},
        // Language-neutral before English.
        {0x0407, {Entry(0x0000, 0x04B0), Entry(0x0409, 0x04B0)}, Entry(0x0000, 0x04B0)},
        // Nothing matches: the first entry.
        {0x0407, {Entry(0x040C, 0x04E4)}, Entry(0x040C, 0x04E4)},
    };
    for (const Case &c : cases) {
        FakeVersionApi api;
        api.userLanguage = c.user;
        api.SetTranslations(c.list);
        char path[64];
        // Low word first: 0x04B00409 prints as 040904B0, the order the reader's paths use.
        std::snprintf(path, sizeof path, "\\StringFileInfo\\%04X%04X\\LegalCopyright",
                      c.chosen & 0xFFFF, c.chosen >> 16);
        api.SetString(path, "found");
        CFileVersionInfo info(api);
        EXPECT_TRUE(info.ReadFromFile(api.modulePath.c_str()));
        EXPECT_EQ(info.GetLegalCopyright(), "found") << std::hex << c.user << " wanted " << c.chosen;
    }
}

// The reader does not fall back to another translation when the chosen one lacks a string, and the
// read still returns true, here even without a fixed record.
TEST(VersionInfo, StringUnderAnotherTranslationIsNotFound) {
    FakeVersionApi api;
    api.SetTranslations({Entry(0x0409, 0x04B0)});
    api.SetString("\\StringFileInfo\\040704E4\\LegalCopyright", "elsewhere");
    CFileVersionInfo info(api);
    EXPECT_TRUE(info.ReadFromFile(api.modulePath.c_str()));
    EXPECT_EQ(info.GetLegalCopyright(), "");
}

// The length is in bytes, four per entry, and the flag switches from matching the whole id to
// matching the primary language. Six bytes hold one whole entry, 0x040C, so 0x0407 is not found
// although the second entry has it.
TEST(VersionInfo, FindTranslationReadsWholeEntriesOnly) {
    const uint32_t list[2] = {Entry(0x040C, 0x04E4), Entry(0x0407, 0x04B0)};
    uint32_t entry = 0;
    EXPECT_TRUE(CFileVersionInfo::FindTranslation(0x0407, list, 8, false, &entry));
    EXPECT_EQ(entry, list[1]);
    // A length that ends inside the second entry: only the first is read.
    EXPECT_FALSE(CFileVersionInfo::FindTranslation(0x0407, list, 6, true, &entry));
    EXPECT_FALSE(CFileVersionInfo::FindTranslation(0x0807, list, 8, false, &entry));
    EXPECT_TRUE(CFileVersionInfo::FindTranslation(0x0807, list, 8, true, &entry));
    EXPECT_EQ(entry, list[1]);
}
