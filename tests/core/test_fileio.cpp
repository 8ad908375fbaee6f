/*
 * Checks the file layer's saving and reading rules, with a fresh temporary directory for each
 * test. allSavers gives one save function per file kind, so the same checks run over all seven. A
 * save must replace the target whole, and a write failure forced by FileSizeLimit must keep the
 * old file and leave no temporary file. A FIFO, a device, a directory or a link to a device is
 * refused for saving, reading and mapping. Other tests pin readFileHead's byte limit, mapFile's
 * private mapping, withDefaultSuffix, checkSaveTarget, and how writeWholeFile keeps mode and owner
 * and refuses files with hard links.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "file_helpers.h"
#include "melkaron/core/codefile.h"
#include "melkaron/core/docfile.h"
#include "melkaron/core/effectfile.h"
#include "melkaron/core/fileio.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/presetfile.h"

namespace melkaron {
namespace {

// Lowers the file size limit so that every write past `bytes` fails with
// EFBIG, even for root, and restores it on leaving the scope.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first, so a write past the soft limit returns EFBIG instead of ending the
    // test process. Only rlim_cur is lowered and the hard limit stays as read. active_ records
    // whether setrlimit took effect, which the tests assert before relying on it.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // The old limit goes back before the old handler, so no write between the two steps can exceed
    // the limit under the default handler.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, oldHandler_);
    }
    bool active() const { return active_; }

private:
    // The limits read at construction, which the destructor puts back whole.
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
    bool active_ = false;
};

// One file kind's save, with a name for failure messages.
struct Saver {
    const char* name;
    std::function<FileResult(const fs::path&)> save;
};

// record is static, so the capture-less lambdas can refer to it, and model is set to 6 on every
// call. image has exactly kMemoryImageSize bytes, the only size the memory file encoder accepts,
// and is copied into its lambda.
std::vector<Saver> allSavers() {
    static CQVDATA record;
    record.model = 6;
    const Bytes image(kMemoryImageSize, 0x5A);
    return {
        {"document", [](const fs::path& p) { return saveDocument(p, record); }},
        {"memory", [image](const fs::path& p) { return saveMemoryFile(p, image); }},
        {"effect", [](const fs::path& p) { return saveEffectFile(p, record); }},
        {"panel presets", [](const fs::path& p) { return savePanelPresetFile(p, record); }},
        {"editor presets", [](const fs::path& p) { return saveEditorPresetFile(p, record); }},
        {"infrared codes", [](const fs::path& p) { return saveInfraredCodeFile(p, record); }},
        {"serial codes", [](const fs::path& p) { return saveSerialCodeFile(p, record); }},
    };
}

// The names in a folder, hidden ones included.
std::vector<std::string> fileNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(pathText(entry.path().filename()));
    }
    // Sorted because directory_iterator gives no fixed order and callers compare the result with a
    // literal vector.
    std::sort(names.begin(), names.end());
    return names;
}

// symlink_status does not follow a link, so a link that a save replaced by a regular file shows as
// a file. The error_code overload gives a not_found status for a missing path instead of throwing.
fs::file_status linkStatus(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec);
}

class FileIo : public ::testing::Test {
protected:
    // Stops the test if the temporary directory could not be made; path() names files inside it.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    fs::path path(std::string_view name) const { return dir_.filePath(name); }

    TempDir dir_;
};

TEST_F(FileIo, EverySaverReplacesAnExistingFileWhole) {
    // Each saver meets a 9000-byte file of 'o' at the same name. A shorter result with no run of
    // 64 'o' bytes shows the old content was dropped, not overwritten in place with its tail kept.
    for (const Saver& saver : allSavers()) {
        const fs::path target = path("whole.bin");
        writeBytes(target, Bytes(9000, 'o'));  // longer than any of the files
        const FileResult result = saver.save(target);
        ASSERT_TRUE(result.ok()) << saver.name << ": " << result.message();
        const Bytes written = readBytes(target);
        EXPECT_LT(written.size(), 9000u) << saver.name;
        EXPECT_FALSE(containsBytes(written, Bytes(64, 'o'))) << saver.name;
    }
}

TEST_F(FileIo, FailedWriteLeavesTheExistingFileUntouched) {
    const Bytes old = toBytes("the user's old file");
    for (const Saver& saver : allSavers()) {
        const fs::path target = path("old.bin");
        writeBytes(target, old);
        FileResult result;
        {
            // The old content is 19 bytes, under the 32-byte limit, and the test expects every
            // saver's output to exceed it, so each save fails part way. The limit lives only in
            // this block, so the checks below and the next iteration's writeBytes run without it.
            FileSizeLimit limit(32);
            ASSERT_TRUE(limit.active());
            result = saver.save(target);
        }
        // A failed write gives an Io error whose reason names the path and whose detail carries
        // the system's text.
        EXPECT_EQ(result.error, FileResult::Error::Io) << saver.name;
        EXPECT_TRUE(contains(result.reason, pathText(target))) << result.reason;
        EXPECT_FALSE(result.detail.empty()) << saver.name;
        EXPECT_EQ(readBytes(target), old) << saver.name;
        // The temporary file beside the target is gone too.
        EXPECT_EQ(fileNames(dir_.path()), std::vector<std::string>{"old.bin"}) << saver.name;
    }
}

TEST_F(FileIo, MissingDirectoryIsReportedWithTheOsReason) {
    // Three directory levels are missing. None of them is created along the way, and no file
    // appears.
    const fs::path target = path("no/such/dir/file.dm");
    const FileResult result = saveDocument(target, CQVDATA());
    EXPECT_EQ(result.error, FileResult::Error::Io);
    EXPECT_TRUE(contains(result.reason, pathText(target)));
    EXPECT_FALSE(result.detail.empty());
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(FileIo, ReadOnlyDirectoryKeepsTheExistingFile) {
    // Permission bits do not stop root, so the test runs only unprivileged.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    const fs::path sub = path("ro");
    ASSERT_TRUE(fs::create_directories(sub));
    const fs::path target = sub / "doc.dm";
    const Bytes old = toBytes("old document");
    writeBytes(target, old);
    // The directory becomes r-x. The file itself stays writable, but no new file can be made
    // beside it, so the save must fail without touching the old one.
    fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);
    const FileResult result = saveDocument(target, CQVDATA());
    // Write permission is restored before any check, so TempDir can remove the tree whatever the
    // result.
    fs::permissions(sub, fs::perms::owner_all);
    EXPECT_EQ(result.error, FileResult::Error::Io);
    EXPECT_EQ(readBytes(target), old);
}

TEST_F(FileIo, ReadsNoMoreThanAsked) {
    const fs::path file = path("big.bin");
    writeBytes(file, Bytes(100, 'b'));
    Bytes data;
    // The 10-byte limit cuts the read. With a limit above the size, all 100 bytes come back, and
    // they replace the earlier 10 instead of being appended.
    ASSERT_TRUE(readFileHead(file, 10, data).ok());
    EXPECT_EQ(data, Bytes(10, 'b'));
    ASSERT_TRUE(readFileHead(file, 1000, data).ok());
    EXPECT_EQ(data.size(), 100u);
}

TEST_F(FileIo, MappedFileIsPrivateToTheProcess) {
    const fs::path file = path("kept.raw");
    writeBytes(file, Bytes(10000, 'k'));
    MappedFile mapped;
    ASSERT_TRUE(mapFile(file, &mapped).ok());
    ASSERT_EQ(mapped.size, 10000);
    EXPECT_EQ(toBytes(mapped.data, 10000), Bytes(10000, 'k'));
    // A write through the mapping must not reach the file: the later read still finds only 'k'
    // bytes.
    mapped.data[5] = 'x';
    unmapFile(mapped);
    Bytes data;
    ASSERT_TRUE(readFileHead(file, 20000, data).ok());
    EXPECT_EQ(data, Bytes(10000, 'k'));

    // An empty file cannot be mapped and is refused; a missing file gives an Io error.
    writeBytes(file, Bytes());
    EXPECT_FALSE(mapFile(file, &mapped).ok());
    EXPECT_EQ(mapFile(path("absent.raw"), &mapped).error, FileResult::Error::Io);
}

TEST_F(FileIo, MissingFileIsAnOsError) {
    // data starts non-empty, so the check below shows that a failed read clears it.
    Bytes data = toBytes("stale");
    const fs::path file = path("absent.mf");
    const FileResult result = readFileHead(file, 10, data);
    EXPECT_EQ(result.error, FileResult::Error::Io);
    EXPECT_TRUE(contains(result.reason, pathText(file)));
    EXPECT_TRUE(data.empty());
    // message() includes the detail, so the system's reason is not lost when only the message is
    // shown.
    EXPECT_TRUE(contains(result.message(), result.detail));
}

// What may stand at a path the user gives: only a regular file is read or
// replaced; a link to one is followed, and stays a link after a save.
enum class Target { Fifo, Device, Directory, LinkToDevice };

struct TargetCase {
    Target target;
    const char* name;
};

// One case per kind of existing path that is not a regular file.
const TargetCase kOddTargets[] = {
    {Target::Fifo, "fifo"},
    {Target::Device, "device"},
    {Target::Directory, "directory"},
    {Target::LinkToDevice, "link to a device"},
};

// Every kind but Device is made at "target" in dir. Device uses /dev/null itself, so nothing is
// created. EXPECT is used rather than ASSERT because ASSERT cannot return from a function that
// returns a value.
fs::path makeTarget(const TempDir& dir, Target target) {
    const fs::path p = dir.filePath("target");
    std::error_code ec;
    switch (target) {
        case Target::Fifo:
            EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
            return p;
        case Target::Device:
            return "/dev/null";
        case Target::Directory:
            EXPECT_TRUE(fs::create_directories(p));
            return p;
        case Target::LinkToDevice:
            fs::create_symlink("/dev/null", p, ec);
            EXPECT_FALSE(ec);
            return p;
    }
    // Reached only for a value outside the four enumerators.
    return p;
}

TEST(OddTargets, NeitherReadNorReplaced) {
    for (const TargetCase& c : kOddTargets) {
        for (const Saver& saver : allSavers()) {
            // A new directory per saver, so each save meets a freshly made target.
            TempDir dir;
            const fs::path target = makeTarget(dir, c.target);
            const FileResult saved = saver.save(target);
            EXPECT_EQ(saved.error, FileResult::Error::Io) << c.name << " " << saver.name;
            EXPECT_TRUE(contains(saved.reason, "not a regular file")) << saved.reason;
            // After the refused save, the path must still be a FIFO, directory or link, not a
            // regular file put in its place.
            EXPECT_FALSE(fs::is_regular_file(linkStatus(target)) && c.target != Target::Device)
                << c.name << " became a file";
        }
        TempDir dir;
        const fs::path source = makeTarget(dir, c.target);
        Bytes data;
        // Returns at once: nothing waits for a writer at the FIFO's other end.
        const FileResult read = readFileHead(source, 100, data);
        EXPECT_EQ(read.error, FileResult::Error::Io) << c.name;
        EXPECT_TRUE(data.empty());
        MappedFile mapped;
        EXPECT_EQ(mapFile(source, &mapped).error, FileResult::Error::Io) << c.name;
        // A failed map leaves data null.
        EXPECT_EQ(mapped.data, nullptr);
    }
}

TEST_F(FileIo, LinkToAFileIsSavedThroughAndStaysALink) {
    const fs::path real = path("real.dm");
    const fs::path link = path("link.dm");
    writeBytes(real, "old");
    // The link points at real.dm. After the save the link is still a link and real.dm holds the
    // encoded default record, so the save went through the link.
    fs::create_symlink(real, link);
    ASSERT_TRUE(saveDocument(link, CQVDATA()).ok());
    EXPECT_TRUE(fs::is_symlink(linkStatus(link)));
    EXPECT_EQ(readBytes(real), encodeDocument(CQVDATA()));
    Bytes data;
    // Reading follows the link too.
    ASSERT_TRUE(readFileHead(link, 10, data).ok());
    EXPECT_EQ(data.size(), 10u);
}

TEST_F(FileIo, ReasonIsNotRepeated) {
    Bytes data;
    const FileResult r = readFileHead(path("absent"), 10, data);
    const std::string message = r.message();
    // The detail appears once in the message: a second search starting one past the first match
    // finds nothing.
    const std::size_t first = message.find(r.detail);
    ASSERT_NE(first, std::string::npos) << message;
    EXPECT_EQ(message.find(r.detail, first + 1), std::string::npos) << message;
}

TEST(DefaultSuffix, AppendsOnlyWithoutExtension) {
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"name", "name.mf"},
        {"name.mf", "name.mf"},
        {"name.MF", "name.MF"},
        {"name.txt", "name.txt"},
        {"/home/u/dir.v2/name", "/home/u/dir.v2/name.mf"},
        {"", ""},
        // An existing file that is not a regular one keeps its name, to be
        // refused as it is.
        {"/dev/null", "/dev/null"},
        {"/tmp", "/tmp"},
    };
    // Any extension, in any case, is kept. mf is added only when the last component has no
    // extension, so the dot in dir.v2 does not count, and an empty path stays empty.
    for (const auto& c : cases) {
        EXPECT_EQ(pathText(withDefaultSuffix(pathFromText(c.path), "mf")), c.expected) << c.path;
    }
}

// A save replaces the file by a new one: it keeps the old one's mode and
// owner, and a file with other names (hard links) is not replaced.
TEST(WholeFile, KeepsModeAndOwnerAndRefusesHardLinks) {
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path path = dir.filePath("shared.mf");
    writeBytes(path, "old");
    const char* name = path.c_str();
    // 0640 is set so the replacement can be checked for the same mode.
    ASSERT_EQ(::chmod(name, 0640), 0);
    ASSERT_TRUE(writeWholeFile(path, toBytes("new")).ok());
    struct stat st {};
    ASSERT_EQ(::stat(name, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readBytes(path), toBytes("new"));

    // Only root can give the file to another owner. The save must then keep uid and gid 65534 as
    // well as the mode.
    if (::geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        ASSERT_EQ(::chown(name, kNobody, kNobody), 0);
        ASSERT_TRUE(writeWholeFile(path, toBytes("theirs")).ok());
        ASSERT_EQ(::stat(name, &st), 0);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kNobody);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }

    const fs::path other = dir.filePath("other-name.mf");
    // A second name raises the link count to 2, so writeWholeFile refuses, and both names keep the
    // old bytes.
    ASSERT_EQ(::link(name, other.c_str()), 0);
    const Bytes before = readBytes(path);
    const FileResult linked = writeWholeFile(path, toBytes("never"));
    EXPECT_EQ(linked.error, FileResult::Error::Io);
    EXPECT_TRUE(contains(linked.message(), "1 other hard links")) << linked.message();
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(readBytes(other), before);
}

// The replacement takes the old file's mode whatever it was; a new file
// gets what the umask leaves of rw-rw-rw-; a file its owner made read-only is
// not replaced.
TEST(WholeFile, ReplacementKeepsTheModeOfTheFileItReplaces) {
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    // The 07777 mask below keeps the setgid bit, so 02750 checks that this bit survives too.
    for (const mode_t mode : {0600, 0604, 0640, 0660, 0755, 02750}) {
        const fs::path path = dir.filePath("mode-" + std::to_string(mode) + ".mf");
        writeBytes(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(writeWholeFile(path, toBytes("new")).ok()) << std::oct << mode;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(readBytes(path), toBytes("new")) << std::oct << mode;
    }

    // With umask 022, a new file gets 0666 & ~022 = 0644. The old umask goes back before the
    // ASSERT, so a failure cannot leave it changed for later tests.
    const mode_t mask = ::umask(022);
    const fs::path fresh = dir.filePath("fresh.mf");
    const FileResult made = writeWholeFile(fresh, toBytes("first"));
    ::umask(mask);
    ASSERT_TRUE(made.ok()) << made.message();
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // Only unprivileged, since root could write the 0444 file.
    if (::geteuid() != 0) {
        const fs::path locked = dir.filePath("locked.mf");
        writeBytes(locked, "kept");
        ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
        const FileResult r = writeWholeFile(locked, toBytes("never"));
        EXPECT_EQ(r.error, FileResult::Error::Io);
        EXPECT_TRUE(contains(r.message(), "not writable")) << r.message();
        EXPECT_EQ(readBytes(locked), toBytes("kept"));
    }
    // Nothing of the temporary files is left beside them.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().extension(), ".mf") << pathText(entry.path());
    }
}

TEST(SaveTarget, OnlyARegularFileOrANewOneInAWritableDirectory) {
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path existing = dir.filePath("kept.mf");
    writeBytes(existing, "old");
    // An existing regular file and a new name in an existing directory both pass. A device, a
    // directory and a path whose directory is missing are refused, each with its reason in the
    // message.
    EXPECT_TRUE(checkSaveTarget(existing).ok());
    EXPECT_TRUE(checkSaveTarget(dir.filePath("new.mf")).ok());
    const struct {
        fs::path path;
        const char* why;
    } refused[] = {
        {"/dev/null", "not a regular file"},
        {dir.path(), "not a regular file"},
        {dir.filePath("no-dir/x.mf"), "there is no directory"},
    };
    for (const auto& c : refused) {
        const FileResult r = checkSaveTarget(c.path);
        EXPECT_EQ(r.error, FileResult::Error::Io) << pathText(c.path);
        EXPECT_TRUE(contains(r.message(), c.why)) << r.message();
    }
}

}  // namespace
}  // namespace melkaron
