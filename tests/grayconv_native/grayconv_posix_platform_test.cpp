// The POSIX file layer: any name the file system takes, links (through them,
// dangling, back to a folder above), devices written in place, FIFOs refused
// without waiting, and the processors this process may use.
#include "pictures/image.h"
#include "services/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

namespace fs = std::filesystem;
using namespace grayconv;

namespace {

// Gives each test a folder of its own, named after the process id and the running test, so that
// test programs running side by side do not touch each other's files. Tests name files through
// At(), and TearDown removes the whole tree.
class PosixPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("grayconv-posix-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by a killed run is cleared first;
        // remove_all does not fail on a missing path.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string At(const std::string &name) const { return (dir / name).string(); }
    // Everything in the folder, temporary files too.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        // directory_iterator gives no particular order, so the names are sorted to compare with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

// Reads the whole file: both limits are at their maximum, and the reported size is dropped.
std::vector<uint8_t> Read(const std::string &path) {
    uint64_t size = 0;
    return ReadFileStart(path, SIZE_MAX, UINT64_MAX, size);
}

TEST_F(PosixPlatform, AnyNameTheFileSystemTakesIsWrittenReadAndListedByteForByte) {
    const std::string cases[] = {
        "con.png", "aux.png", "nul.txt", "com1", "trailing dot.", "a:b*c?.png",
        std::string(251, 'n') + ".dds",  // 255 bytes, the longest name
        "\xff\xfe latin-1 \xe9.png",     // not UTF-8: kept as the bytes it is
    };
    for (const std::string &name : cases) {
        SCOPED_TRACE(name);
        // Each file holds its own name, so a write that landed under another name would show up as
        // wrong bytes.
        const std::vector<uint8_t> bytes(name.begin(), name.end());
        WriteFileAtomically(At(name), bytes, false);
        EXPECT_EQ(KindOf(At(name)), PathKind::File);
        EXPECT_EQ(Read(At(name)), bytes);
    }
    std::vector<std::string> expected(std::begin(cases), std::end(cases));
    // ListFolder is compared with this order exactly; std::string compares bytes as unsigned, so
    // the name starting with 0xFF comes last.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFolder(dir.string()), expected) << "no temporary file is left beside them";
}

TEST_F(PosixPlatform, AnExistingOutputIsKeptWithoutOverwriteAndReplacedWithIt) {
    WriteFileAtomically(At("out.dds"), {1, 2, 3}, false);
    try {
        WriteFileAtomically(At("out.dds"), {4}, false);
        ADD_FAILURE() << "an existing file was replaced without overwrite";
    } catch (const Failure &e) {
        EXPECT_EQ(std::string(e.what()), "cannot write " + At("out.dds") + ": it exists (-y overwrites it)");
    }
    // The refused write must leave the old three bytes whole, neither cut short nor emptied.
    EXPECT_EQ(Read(At("out.dds")), (std::vector<uint8_t>{1, 2, 3}));
    WriteFileAtomically(At("out.dds"), {4}, true);
    EXPECT_EQ(Read(At("out.dds")), std::vector<uint8_t>{4});
    // Overwriting covers files only: a folder already under the output's name makes the write
    // fail, even with the flag set.
    fs::create_directory(dir / "folder.dds");
    EXPECT_THROW(WriteFileAtomically(At("folder.dds"), {5}, true), Failure);
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder.dds", "out.dds"})) << "the temporary file is removed";
}

TEST_F(PosixPlatform, DevicesAreWrittenInPlaceAndFifosRefusedWithoutWaiting) {
    WriteFileAtomically("/dev/null", {1, 2, 3}, true);
    // Still Other after the write: had a finished file been renamed over the device, this would be
    // a regular file.
    EXPECT_EQ(KindOf("/dev/null"), PathKind::Other);
    EXPECT_THROW(WriteFileAtomically("/dev/null", {1}, false), Failure) << "a device exists: -y is still needed";
    try {
        // /dev/full fails every write with ENOSPC, and the message has to carry the system's text
        // for it.
        WriteFileAtomically("/dev/full", {1}, true);
        ADD_FAILURE() << "a full device took the bytes";
    } catch (const Failure &e) {
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
    }
    // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test
    // here instead of failing it.
    ASSERT_EQ(mkfifo(At("pipe").c_str(), 0600), 0);
    uint64_t size = 0;
    EXPECT_THROW(ReadFileStart(At("pipe"), 16, UINT64_MAX, size), Failure);
    EXPECT_THROW(ReadFileStart(dir.string(), 16, UINT64_MAX, size), Failure) << "a folder is no file";
}

TEST_F(PosixPlatform, LinksAreFollowedAndDanglingOnesListedApart) {
    fs::create_directories(dir / "real" / "deep");
    fs::create_directory_symlink(dir / "real", dir / "linked");
    fs::create_symlink(dir / "nowhere.png", dir / "dangling.png");
    // Folders are listed with a trailing slash, a link to a folder among them; the dangling link
    // appears only in DanglingLinks.
    EXPECT_EQ(ListFolder(dir.string()), (std::vector<std::string>{"linked/", "real/"}));
    EXPECT_EQ(DanglingLinks(dir.string()), std::vector<std::string>{"dangling.png"});
    EXPECT_EQ(KindOf(At("dangling.png")), PathKind::Missing);
    EXPECT_EQ(FolderIdentity(At("linked")), FolderIdentity(At("real")));
    EXPECT_NE(FolderIdentity(At("real/deep")), FolderIdentity(At("real")));
    EXPECT_EQ(FolderIdentity(At("dangling.png")), "");
    // One key for every way of naming a file, written or not yet.
    EXPECT_EQ(PathKey(At("linked/deep/../x.dds")), PathKey(At("real/x.dds")));
    // Neither new nor a exists, yet linked still resolves to real and "./a/.." drops out, leaving
    // real/new/x.dds.
    EXPECT_EQ(PathKey(At("linked/new/./a/../x.dds")), PathKey(At("real/new/x.dds"))) << "in folders not made yet";
    EXPECT_EQ(PathKey("relative/x.dds"), (fs::current_path() / "relative/x.dds").string());
    // The keys so far were for files not yet written; now the same file is compared once it
    // exists.
    WriteFileAtomically(At("real/x.dds"), {1}, false);
    EXPECT_EQ(PathKey(At("linked/x.dds")), PathKey(At("real/x.dds")));
    EXPECT_NE(PathKey(At("real/X.dds")), PathKey(At("real/x.dds"))) << "names differing in case are two files";
}

TEST_F(PosixPlatform, FoldersAreMadeWithEveryMissingParent) {
    MakeFolders(At("a/b/c/"));
    EXPECT_EQ(KindOf(At("a/b/c")), PathKind::Folder);
    WriteFileAtomically(At("a/file"), {1}, false);
    // A plain file in the way is refused both as the last folder and as a parent.
    EXPECT_THROW(MakeFolders(At("a/file")), Failure);
    EXPECT_THROW(MakeFolders(At("a/file/below")), Failure);
}

#if defined(__linux__)
TEST(PosixProcessors, TheCountIsTheProcessorsThisProcessMayUse) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_LE(ProcessorCount(), CPU_COUNT(&all));
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor in the present mask, not simply 0: with a mask of {2, 3}, asking
    // for 0 could be refused, while 2 is allowed.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int count = ProcessorCount();
    // The full mask is restored before the check, so the tests that follow are not held to one
    // processor whatever the result.
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(count, 1);
}
#endif

} // namespace
