#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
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
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, oldHandler_);
    }
    bool active() const { return active_; }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
    bool active_ = false;
};

struct Saver {
    const char* name;
    std::function<FileResult(const QString&)> save;
};

std::vector<Saver> allSavers() {
    static CQVDATA record;
    record.model = 6;
    const QByteArray image(kMemoryImageSize, '\x5A');
    return {
        {"document", [](const QString& p) { return saveDocument(p, record); }},
        {"memory", [image](const QString& p) { return saveMemoryFile(p, image); }},
        {"effect", [](const QString& p) { return saveEffectFile(p, record); }},
        {"panel presets", [](const QString& p) { return savePanelPresetFile(p, record); }},
        {"editor presets", [](const QString& p) { return saveEditorPresetFile(p, record); }},
        {"infrared codes", [](const QString& p) { return saveInfraredCodeFile(p, record); }},
        {"serial codes", [](const QString& p) { return saveSerialCodeFile(p, record); }},
    };
}

class FileIo : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
};

TEST_F(FileIo, EverySaverReplacesAnExistingFileWhole) {
    for (const Saver& saver : allSavers()) {
        const QString target = path(QStringLiteral("whole.bin"));
        writeBytes(target, QByteArray(9000, 'o'));  // longer than any of the files
        const FileResult result = saver.save(target);
        ASSERT_TRUE(result.ok()) << saver.name << ": " << result.message().toStdString();
        const QByteArray written = readBytes(target);
        EXPECT_LT(written.size(), 9000) << saver.name;
        EXPECT_FALSE(written.contains(QByteArray(64, 'o'))) << saver.name;
    }
}

TEST_F(FileIo, FailedWriteLeavesTheExistingFileUntouched) {
    const QByteArray old("the user's old file");
    for (const Saver& saver : allSavers()) {
        const QString target = path(QStringLiteral("old.bin"));
        writeBytes(target, old);
        FileResult result;
        {
            FileSizeLimit limit(32);
            ASSERT_TRUE(limit.active());
            result = saver.save(target);
        }
        EXPECT_EQ(result.error, FileResult::Error::Io) << saver.name;
        EXPECT_TRUE(result.reason.contains(target)) << result.reason.toStdString();
        EXPECT_FALSE(result.detail.isEmpty()) << saver.name;
        EXPECT_EQ(readBytes(target), old) << saver.name;
        // The temporary file beside the target is gone too.
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("old.bin")})
            << saver.name;
    }
}

TEST_F(FileIo, MissingDirectoryIsReportedWithTheOsReason) {
    const QString target = path(QStringLiteral("no/such/dir/file.dm"));
    const FileResult result = saveDocument(target, CQVDATA());
    EXPECT_EQ(result.error, FileResult::Error::Io);
    EXPECT_TRUE(result.reason.contains(target));
    EXPECT_FALSE(result.detail.isEmpty());
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(FileIo, ReadOnlyDirectoryKeepsTheExistingFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    const QString sub = path(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString target = sub + QStringLiteral("/doc.dm");
    const QByteArray old("old document");
    writeBytes(target, old);
    ASSERT_TRUE(QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner));
    const FileResult result = saveDocument(target, CQVDATA());
    QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(result.error, FileResult::Error::Io);
    EXPECT_EQ(readBytes(target), old);
}

TEST_F(FileIo, ReadsNoMoreThanAsked) {
    const QString file = path(QStringLiteral("big.bin"));
    writeBytes(file, QByteArray(100, 'b'));
    QByteArray data;
    ASSERT_TRUE(readFileHead(file, 10, data).ok());
    EXPECT_EQ(data, QByteArray(10, 'b'));
    ASSERT_TRUE(readFileHead(file, 1000, data).ok());
    EXPECT_EQ(data.size(), 100);
}

TEST_F(FileIo, MappedFileIsPrivateToTheProcess) {
    const QString file = path(QStringLiteral("kept.raw"));
    writeBytes(file, QByteArray(10000, 'k'));
    MappedFile mapped;
    ASSERT_TRUE(mapFile(file, &mapped).ok());
    ASSERT_EQ(mapped.size, 10000);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(mapped.data), 10000),
              QByteArray(10000, 'k'));
    mapped.data[5] = 'x';
    unmapFile(mapped);
    QByteArray data;
    ASSERT_TRUE(readFileHead(file, 20000, data).ok());
    EXPECT_EQ(data, QByteArray(10000, 'k'));

    writeBytes(file, QByteArray());
    EXPECT_FALSE(mapFile(file, &mapped).ok());
    EXPECT_EQ(mapFile(path(QStringLiteral("absent.raw")), &mapped).error, FileResult::Error::Io);
}

TEST_F(FileIo, MissingFileIsAnOsError) {
    QByteArray data("stale");
    const QString file = path(QStringLiteral("absent.mf"));
    const FileResult result = readFileHead(file, 10, data);
    EXPECT_EQ(result.error, FileResult::Error::Io);
    EXPECT_TRUE(result.reason.contains(file));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_TRUE(result.message().contains(result.detail));
}

// What may stand at a path the user gives: only a regular file is read or
// replaced; a link to one is followed, and stays a link after a save.
enum class Target { Fifo, Device, Directory, LinkToDevice };

struct TargetCase {
    Target target;
    const char* name;
};

const TargetCase kOddTargets[] = {
    {Target::Fifo, "fifo"},
    {Target::Device, "device"},
    {Target::Directory, "directory"},
    {Target::LinkToDevice, "link to a device"},
};

QString makeTarget(const QTemporaryDir& dir, Target target) {
    const QString p = dir.filePath(QStringLiteral("target"));
    switch (target) {
        case Target::Fifo:
            EXPECT_EQ(mkfifo(QFile::encodeName(p).constData(), 0600), 0);
            return p;
        case Target::Device:
            return QStringLiteral("/dev/null");
        case Target::Directory:
            EXPECT_TRUE(QDir().mkpath(p));
            return p;
        case Target::LinkToDevice:
            EXPECT_TRUE(QFile::link(QStringLiteral("/dev/null"), p));
            return p;
    }
    return p;
}

TEST(OddTargets, NeitherReadNorReplaced) {
    for (const TargetCase& c : kOddTargets) {
        for (const Saver& saver : allSavers()) {
            QTemporaryDir dir;
            const QString target = makeTarget(dir, c.target);
            const FileResult saved = saver.save(target);
            EXPECT_EQ(saved.error, FileResult::Error::Io) << c.name << " " << saver.name;
            EXPECT_TRUE(saved.reason.contains(QStringLiteral("not a regular file")))
                << saved.reason.toStdString();
            const QFileInfo after(target);
            EXPECT_FALSE(after.isFile() && !after.isSymLink() && c.target != Target::Device)
                << c.name << " became a file";
        }
        QTemporaryDir dir;
        const QString source = makeTarget(dir, c.target);
        QByteArray data;
        // Returns at once: nothing waits for a writer at the FIFO's other end.
        const FileResult read = readFileHead(source, 100, data);
        EXPECT_EQ(read.error, FileResult::Error::Io) << c.name;
        EXPECT_TRUE(data.isEmpty());
        MappedFile mapped;
        EXPECT_EQ(mapFile(source, &mapped).error, FileResult::Error::Io) << c.name;
        EXPECT_EQ(mapped.data, nullptr);
    }
}

TEST_F(FileIo, LinkToAFileIsSavedThroughAndStaysALink) {
    const QString real = path(QStringLiteral("real.dm"));
    const QString link = path(QStringLiteral("link.dm"));
    writeBytes(real, QByteArray("old"));
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(saveDocument(link, CQVDATA()).ok());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readBytes(real), encodeDocument(CQVDATA()));
    QByteArray data;
    ASSERT_TRUE(readFileHead(link, 10, data).ok());
    EXPECT_EQ(data.size(), 10);
}

TEST_F(FileIo, ReasonIsNotRepeated) {
    QByteArray data;
    const FileResult r = readFileHead(path(QStringLiteral("absent")), 10, data);
    EXPECT_EQ(r.message().count(r.detail), 1) << r.message().toStdString();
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
    for (const auto& c : cases) {
        EXPECT_EQ(withDefaultSuffix(QString::fromUtf8(c.path), QStringLiteral("mf")),
                  QString::fromUtf8(c.expected))
            << c.path;
    }
}

// A save replaces the file by a new one: it keeps the old one's mode and
// owner, and a file with other names (hard links) is not replaced.
TEST(WholeFile, KeepsModeAndOwnerAndRefusesHardLinks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("shared.mf"));
    writeBytes(path, "old");
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chmod(name.constData(), 0640), 0);
    ASSERT_TRUE(writeWholeFile(path, "new").ok());
    struct stat st {};
    ASSERT_EQ(::stat(name.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readBytes(path), QByteArray("new"));

    if (::geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        ASSERT_EQ(::chown(name.constData(), kNobody, kNobody), 0);
        ASSERT_TRUE(writeWholeFile(path, "theirs").ok());
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kNobody);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }

    const QString other = dir.filePath(QStringLiteral("other-name.mf"));
    ASSERT_EQ(::link(name.constData(), QFile::encodeName(other).constData()), 0);
    const QByteArray before = readBytes(path);
    const FileResult linked = writeWholeFile(path, "never");
    EXPECT_EQ(linked.error, FileResult::Error::Io);
    EXPECT_TRUE(linked.message().contains(QStringLiteral("1 other hard links")))
        << linked.message().toStdString();
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(readBytes(other), before);
}

TEST(SaveTarget, OnlyARegularFileOrANewOneInAWritableDirectory) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("kept.mf"));
    writeBytes(existing, "old");
    EXPECT_TRUE(checkSaveTarget(existing).ok());
    EXPECT_TRUE(checkSaveTarget(dir.filePath(QStringLiteral("new.mf"))).ok());
    const struct {
        QString path;
        const char* why;
    } refused[] = {
        {QStringLiteral("/dev/null"), "not a regular file"},
        {dir.path(), "not a regular file"},
        {dir.filePath(QStringLiteral("no-dir/x.mf")), "there is no directory"},
    };
    for (const auto& c : refused) {
        const FileResult r = checkSaveTarget(c.path);
        EXPECT_EQ(r.error, FileResult::Error::Io) << c.path.toStdString();
        EXPECT_TRUE(r.message().contains(QString::fromLatin1(c.why))) << r.message().toStdString();
    }
}

}  // namespace
}  // namespace melkaron
