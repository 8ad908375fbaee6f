// The built melkaronctl, run as a child process against the simulated unit
// on a pseudo-terminal: exit codes, error lines, what reaches the unit, and
// what the unit holds afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ctl_support.h"
#include "melkaron/core/docfile.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/presetfile.h"
#include "senlink/senlink.h"
#include "support/device_server.h"
#include "unitsim/simulator.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;

// What one session sends around a command's own frames.
const Bytes kDisconnect{0x30, 0x00};
const Bytes kConnect{0x30, 0x51};
// Read twice: every read is compared with a second one.
const Bytes kReadState{0x50, 0x12};

Frames Session(const Frames& own) {
    Frames f{kDisconnect, kConnect};
    f.insert(f.end(), own.begin(), own.end());
    f.push_back(kDisconnect);
    return f;
}

Bytes Text(const char* s, size_t n) {
    Bytes b(n, ' ');
    std::memcpy(b.data(), s, std::min(n, std::strlen(s)));
    return b;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

class CtlDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        ASSERT_TRUE(dir.isValid());
    }

    QString device() const { return QString::fromStdString(sim.DevicePath()); }

    // Backups go to a data folder of the test's own.
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        e.remove(QStringLiteral("MELKARON_PASSWORD"));
        e.remove(QStringLiteral("MELKARON_NEW_PASSWORD"));
        return e;
    }
    QString backups() const {
        return data.filePath(QStringLiteral("MORAVINTHELIC/Melkaron/backups"));
    }
    QStringList portArgs(const unitsim::Simulator& unit) const {
        return {QStringLiteral("--port"), QString::fromStdString(unit.DevicePath())};
    }

    CtlRun ctl(const QStringList& args) { return ctlOn(sim, args); }
    CtlRun ctlOn(const unitsim::Simulator& unit, const QStringList& args) {
        return RunCtl(portArgs(unit) + args, env());
    }

    QJsonObject state() {
        const CtlRun r = ctl({QStringLiteral("state")});
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out.toUtf8()).object();
    }

    // Runs `state` and checks that the unit's log holds that session only:
    // whatever ran before sent nothing.
    void expectNothingSentBefore() {
        sim.ClearLog();
        const CtlRun before = ctl({QStringLiteral("state")});
        ASSERT_EQ(before.exit, 0) << before.err.toStdString();
        EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState}));
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    unitsim::Simulator sim;
    QTemporaryDir dir;
    QTemporaryDir data;
};

// An error is exactly one line on standard error.
void ExpectErrorLine(const CtlRun& r, const QString& expected = {}) {
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("melkaronctl: "))) << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    if (!expected.isEmpty()) {
        EXPECT_EQ(r.err, expected);
    }
}

TEST(CtlProgram, HelpAndVersionNeedNoPort) {
    const CtlRun help = RunCtl({QStringLiteral("--help")});
    EXPECT_EQ(help.exit, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: melkaronctl (--port PATH | --com N)")));
    EXPECT_TRUE(help.err.isEmpty());
    const CtlRun version = RunCtl({QStringLiteral("--version")});
    EXPECT_EQ(version.exit, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("melkaronctl ")));

    // Output that cannot be written is a failure, not a silent success.
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(QStringLiteral(MELKARONCTL_PATH), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 4);
}

TEST_F(CtlDevice, BadUsageAndOutOfRangeSendNothing) {
    const QStringList cases[] = {
        {},
        {QStringLiteral("frobnicate")},
        {QStringLiteral("set"), QStringLiteral("mic_vol"), QStringLiteral("33")},
        {QStringLiteral("set"), QStringLiteral("subw_vol"), QStringLiteral("1")},
        {QStringLiteral("set"), QStringLiteral("subw_max_vol"), QStringLiteral("-16")},
        {QStringLiteral("set"), QStringLiteral("mic_eq_freq[2]"), QStringLiteral("33")},
        {QStringLiteral("set"), QStringLiteral("mic_eq_gain[5]"), QStringLiteral("1")},
        {QStringLiteral("set"), QStringLiteral("effsub_val[5]"), QStringLiteral("20")},
        {QStringLiteral("set"), QStringLiteral("sys_flags0.bit6"), QStringLiteral("2")},
        {QStringLiteral("set"), QStringLiteral("nosuch"), QStringLiteral("1")},
        {QStringLiteral("effect"), QStringLiteral("0"), QStringLiteral("0")},
        {QStringLiteral("recall"), QStringLiteral("31")},
        {QStringLiteral("store"), QStringLiteral("1"), QStringLiteral("a name of 17 char")},
        {QStringLiteral("preset"), QStringLiteral("recall"), QStringLiteral("8")},
        {QStringLiteral("lock"), QStringLiteral("12345"), QStringLiteral("0"), QStringLiteral("0")},
        {QStringLiteral("lock"), QStringLiteral("ab"), QStringLiteral("0x1ff"),
         QStringLiteral("0")},
        {QStringLiteral("logo"), QStringLiteral("set"), QStringLiteral("one line")},
        {QStringLiteral("logo"), QStringLiteral("set"), QString::fromUtf8("中文标志"),
         QString::fromUtf8("第二行")},
        {QStringLiteral("logo"), QStringLiteral("set"), QString::fromUtf8("😀"),
         QStringLiteral("x")},
    };
    for (const QStringList& args : cases) {
        const CtlRun r = ctl(args);
        EXPECT_EQ(r.exit, 1) << args.join(' ').toStdString();
        ExpectErrorLine(r);
        EXPECT_TRUE(r.out.isEmpty());
    }
    const CtlRun chinese = ctl({QStringLiteral("logo"), QStringLiteral("set"), QStringLiteral("ok"),
                                QString::fromUtf8("第二行")});
    EXPECT_EQ(chinese.err, QString::fromUtf8("melkaronctl: logo set: LINE2 holds characters the "
                                             "unit's display cannot show: 第 二 行 (it shows "
                                             "printable ASCII only); nothing was sent\n"));
    const CtlRun noPort = RunCtl({QStringLiteral("state")});
    EXPECT_EQ(noPort.exit, 1);
    ExpectErrorLine(noPort, QStringLiteral("melkaronctl: no port: give --port PATH or --com N\n"));
    EXPECT_TRUE(sim.ReceivedFrames().empty());
    expectNothingSentBefore();
}

TEST_F(CtlDevice, ValueAboveTheUnitsLimitIsRefusedUnsent) {
    unitsim::UnitState s = sim.State();
    s.current[unitsim::cs::kMicMaxVol] = 20;
    sim.SetState(s);
    const CtlRun r = ctl({QStringLiteral("set"), QStringLiteral("mic_vol"), QStringLiteral("25")});
    EXPECT_EQ(r.exit, 1);
    ExpectErrorLine(
        r, QStringLiteral("melkaronctl: set mic_vol: 25 is above the unit's mic_max_vol (20); "
                          "nothing was changed\n"));
    EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState}));
}

TEST_F(CtlDevice, PortThatCannotBeOpened) {
    ASSERT_TRUE(WriteAll(path("plain"), "x"));
    struct Case {
        QString device;
        QString reason;
    };
    const Case cases[] = {
        {path("no-such-tty"), QStringLiteral("There is no device %1.").arg(path("no-such-tty"))},
        {path("plain"), QStringLiteral("%1 is not a serial port.").arg(path("plain"))},
    };
    for (const Case& c : cases) {
        const CtlRun r = RunCtl({QStringLiteral("--port"), c.device, QStringLiteral("programs")});
        EXPECT_EQ(r.exit, 2);
        ExpectErrorLine(r, QStringLiteral("melkaronctl: %1\n").arg(c.reason));
    }
}

TEST_F(CtlDevice, PortHeldByAnotherProgram) {
    const int fd = open(sim.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const CtlRun r = ctl({QStringLiteral("programs")});
    close(fd);
    EXPECT_EQ(r.exit, 2);
    ExpectErrorLine(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("in use by another program"))) << r.err.toStdString();
    EXPECT_TRUE(sim.ReceivedFrames().empty());
}

TEST_F(CtlDevice, SilentUnit) {
    unitsim::Faults f;
    f.silent = true;
    sim.SetFaults(f);
    const CtlRun r = ctl({QStringLiteral("programs")});
    EXPECT_EQ(r.exit, 3);
    ExpectErrorLine(r,
                    QStringLiteral("melkaronctl: connect: the unit did not reply (No respond.)\n"));
    EXPECT_TRUE(r.out.isEmpty());
}

TEST_F(CtlDevice, ComNumberUsesTheProgramsPortSettings) {
    QTemporaryDir config;
    ASSERT_TRUE(QDir(config.path()).mkpath(QStringLiteral("MORAVINTHELIC")));
    ASSERT_TRUE(WriteAll(config.filePath(QStringLiteral("MORAVINTHELIC/Melkaron.conf")),
                         QStringLiteral("[Ports]\nCOM3=%1\n").arg(device()).toUtf8()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    const CtlRun r =
        RunCtl({QStringLiteral("--com"), QStringLiteral("3"), QStringLiteral("programs")}, env);
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("01  used  Pop Vocal\n")));
}

struct SetCase {
    const char* name;
    const char* value;
    Bytes frame;
    const char* key;  // read-back member
    int index;        // array element, -1 for a plain member
    int mask;         // bits compared, 0 for the whole value
    int expected;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name << ' ' << c.value; }

class CtlSet : public CtlDevice, public ::testing::WithParamInterface<SetCase> {};

TEST_P(CtlSet, SendsTheFrameAndReadsBack) {
    const SetCase& c = GetParam();
    const CtlRun r =
        ctl({QStringLiteral("set"), QString::fromLatin1(c.name), QString::fromLatin1(c.value)});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState, c.frame}));

    const QJsonValue v = state().value(QLatin1String(c.key));
    int got = c.index < 0 ? v.toInt() : v.toArray().at(c.index).toInt();
    if (c.mask) got &= c.mask;
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Members, CtlSet,
    ::testing::Values(
        SetCase{"mic_vol", "26", {0x53, 0xD9, 0x1A}, "mic_vol", -1, 0, 26},
        SetCase{"subw_vol", "-10", {0x55, 0xE7, 0x14}, "subw_vol", -1, 0, -10},
        SetCase{"music_eq_gain3", "5", {0x55, 0x15, 0x03, 0x05}, "music_eq_gain3", -1, 0, 5},
        SetCase{"music_eq_freq1", "65", {0x55, 0x17, 0x01, 0x41}, "music_eq_freq1", -1, 0, 65},
        SetCase{"mic_eq_freq[2]", "7", {0x53, 0x17, 0x02, 0x07}, "mic_eq_freq", 2, 0, 7},
        SetCase{"mic_eq_gain[4]", "0", {0x53, 0x15, 0x04, 0x00}, "mic_eq_gain", 4, 0, 0},
        SetCase{"effsub_val[2]", "50", {0x57, 0x20, 0x11, 0x32}, "effsub_val", 2, 0, 50},
        SetCase{"sys_flags1.bit3", "1", {0x53, 0x3B, 0xFF}, "sys_flags1", -1, 0x08, 0x08},
        SetCase{"sys_flags0.bit5", "1", {0x53, 0x3D, 0xFF}, "sys_flags0", -1, 0x20, 0x20},
        SetCase{"exc_on", "1", {0x55, 0x53, 0x00}, "exc_on", -1, 0, 0x80},
        SetCase{"center_delay", "42", {0x55, 0x42, 0x2A}, "center_delay", -1, 0, 42},
        SetCase{"lock_mask_unit[1]", "128", {0x54, 0x65, 0x00, 0x80}, "lock_mask_unit", 1, 0, 128}),
    [](const ::testing::TestParamInfo<SetCase>& info) {
        std::string n = info.param.name;
        std::replace_if(
            n.begin(), n.end(),
            [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return n;
    });

TEST_F(CtlDevice, EffectChangeFollowsThePanel) {
    ASSERT_EQ(state().value(QStringLiteral("eff_type")).toInt(), 0x20);

    sim.ClearLog();
    CtlRun r = ctl({QStringLiteral("effect"), QStringLiteral("1"), QStringLiteral("8")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Echo / Large Hall A  ECHO&REV\n"));
    // Ratio under the old type, then the new type with the old one before it.
    EXPECT_EQ(
        sim.ReceivedFrames(),
        Session({kReadState, kReadState, {0x57, 0x20, 0x0A, 0x0A}, {0x57, 0x20, 0x00, 0x28}}));
    QJsonObject s = state();
    EXPECT_EQ(s.value(QStringLiteral("eff_type")).toInt(), 0x28);
    EXPECT_EQ(s.value(QStringLiteral("eff_ratio")).toInt(), 10);

    sim.ClearLog();
    r = ctl({QStringLiteral("--lang"), QStringLiteral("zh"), QStringLiteral("effect"),
             QStringLiteral("0"), QStringLiteral("8")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("关闭 / 大厅A  混响\n"));
    EXPECT_EQ(
        sim.ReceivedFrames(),
        Session({kReadState, kReadState, {0x57, 0x28, 0x0A, 0x14}, {0x57, 0x28, 0x00, 0x08}}));

    r = ctl({QStringLiteral("--json"), QStringLiteral("effect"), QStringLiteral("4"),
             QStringLiteral("14")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(j.value(QStringLiteral("eff_type")).toInt(), 0x8E);
    EXPECT_EQ(j.value(QStringLiteral("echo_name")).toString(), QStringLiteral("M.Tap Echo"));
    EXPECT_EQ(j.value(QStringLiteral("reverb_name")).toString(), QStringLiteral("Cathedral"));
    EXPECT_EQ(j.value(QStringLiteral("eff_ratio")).toInt(), 10);
}

TEST_F(CtlDevice, ProgramsAsTextAndJson) {
    CtlRun r = ctl({QStringLiteral("programs")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 30);
    EXPECT_EQ(lines[0], QStringLiteral("01  used  Pop Vocal"));
    EXPECT_EQ(lines[3], QStringLiteral("04  used  Jazz Club"));
    EXPECT_EQ(lines[5], QStringLiteral("06  empty"));
    EXPECT_EQ(lines[29], QStringLiteral("30  empty"));

    r = ctl({QStringLiteral("--json"), QStringLiteral("programs")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QJsonArray a = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(a.size(), 30);
    EXPECT_EQ(a[1].toObject(), (QJsonObject{{QStringLiteral("slot"), 2},
                                            {QStringLiteral("used"), true},
                                            {QStringLiteral("name"), QStringLiteral("Ballad")}}));
    EXPECT_EQ(a[29].toObject(), (QJsonObject{{QStringLiteral("slot"), 30},
                                             {QStringLiteral("used"), false},
                                             {QStringLiteral("name"), QString()}}));
}

TEST_F(CtlDevice, StoreRecallErase) {
    CtlRun r = ctl({QStringLiteral("store"), QStringLiteral("7"), QStringLiteral("Karaoke  ")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const unitsim::ProgramSlot stored = sim.State().programs[6];
    EXPECT_TRUE(stored.used);
    EXPECT_EQ(Bytes(stored.name.begin(), stored.name.end()), Text("Karaoke", 10));
    r = ctl({QStringLiteral("programs")});
    EXPECT_TRUE(r.out.contains(QStringLiteral("\n07  used  Karaoke\n")));

    sim.ClearLog();
    r = ctl({QStringLiteral("recall"), QStringLiteral("7")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(sim.ReceivedFrames(), Session({{0x50, 0x2A, 0x06}}));

    sim.ClearLog();
    r = ctl({QStringLiteral("erase"), QStringLiteral("7")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(sim.ReceivedFrames(), Session({{0x52, 0xD2, 0x06}}));
    EXPECT_FALSE(sim.State().programs[6].used);

    r = ctl({QStringLiteral("recall"), QStringLiteral("7")});
    EXPECT_EQ(r.exit, 3);
    ExpectErrorLine(r, QStringLiteral("melkaronctl: recall: program 7 is empty\n"));

    r = ctl({QStringLiteral("erase"), QStringLiteral("all")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    for (const auto& slot : sim.State().programs) EXPECT_FALSE(slot.used);
}

TEST_F(CtlDevice, MemoryBackupRestoresIntoAnotherUnit) {
    unitsim::Simulator other;
    ASSERT_TRUE(other.Start()) << other.LastError();
    unitsim::UnitState s = other.State();
    for (auto& slot : s.programs) slot = unitsim::ProgramSlot{};
    s.programs[12] = sim.State().programs[1];
    s.programs[12].name[0] = 'X';
    other.SetState(s);
    ASSERT_NE(other.State().programs, sim.State().programs);

    CtlRun r = ctl({QStringLiteral("memory"), QStringLiteral("save"), path("backup")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QByteArray file = ReadAll(path("backup.mf"));
    ASSERT_EQ(file.size(), melkaron::kMemoryFileSize);
    EXPECT_TRUE(file.startsWith(melkaron::kMemoryFileHeader));

    r = ctlOn(other, {QStringLiteral("memory"), QStringLiteral("load"), path("backup.mf")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(other.State().programs, sim.State().programs);
}

struct FaultCase {
    const char* name;
    unitsim::Faults faults;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class CtlFailedSave : public CtlDevice, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CtlFailedSave, LeavesTheExistingFileAlone) {
    const QByteArray precious("an earlier backup\n");
    ASSERT_TRUE(WriteAll(path("backup.mf"), precious));
    sim.SetFaults(GetParam().faults);
    const CtlRun r = ctl({QStringLiteral("memory"), QStringLiteral("save"), path("backup.mf")});
    EXPECT_EQ(r.exit, 3);
    ExpectErrorLine(r);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("melkaronctl: memory save: ")))
        << r.err.toStdString();
    EXPECT_EQ(ReadAll(path("backup.mf")), precious);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("backup.mf")});
}

unitsim::Faults SkipBlock(int k) {
    unitsim::Faults f;
    f.skip_block = k;
    return f;
}
unitsim::Faults StopAfter(int frames) {
    unitsim::Faults f;
    f.stop_after_frames = frames;
    return f;
}

// Two frames: the disconnect and connect of the session itself.
INSTANTIATE_TEST_SUITE_P(Faults, CtlFailedSave,
                         ::testing::Values(FaultCase{"BlockLost", SkipBlock(3)},
                                           FaultCase{"SilentAfterConnect", StopAfter(2)}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// Thirty used slots, none like the simulator's own.
QByteArray FullImage() {
    QByteArray image(kMemoryImageSize, '\0');
    for (int k = 0; k < kProgramSlots; ++k) {
        char* block = image.data() + kMemoryBlockSize * k;
        block[0] = static_cast<char>(k);
        block[1] = 1;
        // A record in range that differs from slot to slot.
        auto record = std::make_unique<CQVDATA>();
        record->center_delay = k;
        record->eff_ratio = k % 21;
        record->effsub_val[0] = 40 + k;
        record->EncodeProgramRecord(reinterpret_cast<uint8_t*>(block + 2));
        const QByteArray name =
            QStringLiteral("Load %1").arg(k + 1, 2, 10, QLatin1Char('0')).toLatin1();
        std::memcpy(block + 66, name.leftJustified(10, ' ').constData(), 10);
    }
    return image;
}

TEST_F(CtlDevice, BadFilesAreRefusedBeforeConnecting) {
    const QByteArray good = melkaron::encodeMemoryFile(QByteArray(kMemoryImageSize, '\0'));
    QByteArray badHeader = good;
    badHeader[0] = 'X';
    QByteArray badTrailer = good;
    badTrailer[good.size() - 1] ^= 1;
    ASSERT_TRUE(WriteAll(path("short.mf"), good.left(good.size() - 1)));
    ASSERT_TRUE(WriteAll(path("header.mf"), badHeader));
    ASSERT_TRUE(WriteAll(path("trailer.mf"), badTrailer));
    QByteArray presets(6416, '\xFF');
    presets.replace(6400, 16, "Melkaron DEFAULX");
    ASSERT_TRUE(WriteAll(path("tag.epf"), presets));
    ASSERT_TRUE(WriteAll(path("wrong.icd"), QByteArray("ORVELSER  CODE  ") + QByteArray(64, '\1')));
    ASSERT_TRUE(WriteAll(path("short.scd"), QByteArray("ORVELSER  CODE  ") + QByteArray(20, '\1')));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.icd")));
    // One value out of its range in files of the right size and kind.
    QByteArray image = FullImage();
    image[kMemoryBlockSize * 3 + 2 + 49] = static_cast<char>(0xFF);  // center_delay of slot 4
    ASSERT_TRUE(WriteAll(path("range.mf"), melkaron::encodeMemoryFile(image)));
    QByteArray rangePresets = melkaron::encodePanelPresetFile(CQVDATA());
    rangePresets[128 * 2 + 1] = static_cast<char>(0xFF);  // the ratio of preset 3
    ASSERT_TRUE(WriteAll(path("range.epf"), rangePresets));
    ASSERT_TRUE(WriteAll(path("size.epf"), rangePresets.left(6415)));
    const unitsim::UnitState was = sim.State();

    const QStringList cases[] = {
        {QStringLiteral("memory"), QStringLiteral("load"), path("short.mf")},
        {QStringLiteral("memory"), QStringLiteral("load"), path("header.mf")},
        {QStringLiteral("memory"), QStringLiteral("load"), path("trailer.mf")},
        {QStringLiteral("memory"), QStringLiteral("load"), path("missing.mf")},
        {QStringLiteral("presets"), QStringLiteral("load"), path("tag.epf")},
        {QStringLiteral("ir"), QStringLiteral("load"), path("wrong.icd")},
        {QStringLiteral("rs232"), QStringLiteral("load"), path("short.scd")},
        {QStringLiteral("memory"), QStringLiteral("load"), path("range.mf")},
        {QStringLiteral("presets"), QStringLiteral("load"), path("range.epf")},
        {QStringLiteral("presets"), QStringLiteral("load"), path("size.epf")},
        {QStringLiteral("memory"), QStringLiteral("save"), path("no-dir/backup.mf")},
        {QStringLiteral("ir"), QStringLiteral("save"), path("taken.icd")},
        {QStringLiteral("memory"), QStringLiteral("save"), QStringLiteral("/dev/null")},
    };
    for (const QStringList& args : cases) {
        const CtlRun r = ctl(args);
        EXPECT_EQ(r.exit, 4) << args.join(' ').toStdString();
        ExpectErrorLine(r);
    }
    // A device keeps its name (no "/dev/null.mf" beside it) and is refused
    // before the unit is read.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/dev/null.mf")));
    EXPECT_EQ(
        ctl({QStringLiteral("memory"), QStringLiteral("save"), QStringLiteral("/dev/null")}).err,
        QStringLiteral("melkaronctl: memory save: Can't write file \"/dev/null\": not a "
                       "regular file; nothing was read\n"));
    // A path is quoted as it is, even one that looks like a format placeholder.
    ASSERT_TRUE(WriteAll(path("odd%1name.icd"), QByteArray("no marker")));
    const CtlRun odd = ctl({QStringLiteral("ir"), QStringLiteral("load"), path("odd%1name.icd")});
    EXPECT_EQ(odd.exit, 4);
    EXPECT_EQ(odd.err, QStringLiteral("melkaronctl: ir load: %1: File format error. (The file has "
                                      "9 bytes; an infrared code file has 64)\n")
                           .arg(path("odd%1name.icd")));

    const CtlRun r = ctl({QStringLiteral("memory"), QStringLiteral("load"), path("short.mf")});
    EXPECT_EQ(r.err, QStringLiteral("melkaronctl: memory load: %1: File format error. (The file "
                                    "has 3871 bytes; a memory file has 3872)\n")
                         .arg(path("short.mf")));
    const CtlRun range = ctl({QStringLiteral("memory"), QStringLiteral("load"), path("range.mf")});
    EXPECT_EQ(range.err, QStringLiteral("melkaronctl: memory load: %1: File format error. (Program "
                                        "4: Delay (center_delay) is 255; allowed: 0..42)\n")
                             .arg(path("range.mf")));
    const CtlRun ratio =
        ctl({QStringLiteral("presets"), QStringLiteral("load"), path("range.epf")});
    EXPECT_TRUE(ratio.err.contains(QStringLiteral("Preset 3: Ratio (eff_ratio) is 255")))
        << ratio.err.toStdString();
    EXPECT_TRUE(sim.ReceivedFrames().empty());
    EXPECT_EQ(sim.State(), was);
    expectNothingSentBefore();
}

TEST_F(CtlDevice, PresetsRoundTrip) {
    CtlRun r = ctl({QStringLiteral("presets"), QStringLiteral("save"), path("factory")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QByteArray file = ReadAll(path("factory.epf"));
    ASSERT_EQ(file.size(), 6416);
    EXPECT_EQ(file.mid(6400), QByteArray("Melkaron DEFAULT"));
    const auto first = sim.State().presets[0];
    EXPECT_EQ(file.mid(64, 16), QByteArray(reinterpret_cast<const char*>(first.data()) + 64, 16));

    unitsim::Simulator other;
    ASSERT_TRUE(other.Start()) << other.LastError();
    unitsim::UnitState s = other.State();
    std::rotate(s.presets.begin(), s.presets.begin() + 3, s.presets.end());
    other.SetState(s);
    ASSERT_NE(other.State().presets, sim.State().presets);

    r = ctlOn(other, {QStringLiteral("presets"), QStringLiteral("load"), path("factory.epf")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(other.State().presets, sim.State().presets);
}

TEST_F(CtlDevice, PresetRecallAndStore) {
    CtlRun r = ctl({QStringLiteral("preset"), QStringLiteral("recall"), QStringLiteral("3")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const Frames f = sim.ReceivedFrames();
    ASSERT_EQ(f.size(), 4u);
    ASSERT_EQ(f[2].size(), 4u);
    EXPECT_EQ(Bytes(f[2].begin(), f[2].begin() + 3), (Bytes{0x58, 0x12, 0x02}));

    r = ctl({QStringLiteral("preset"), QStringLiteral("store"), QStringLiteral("2"),
             QStringLiteral("My Voice")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const auto preset = sim.State().presets[1];
    EXPECT_EQ(Bytes(preset.begin() + 64, preset.end()), Text("My Voice", 16));
}

struct CodeCase {
    const char* command;
    const char* suffix;
    size_t fileSize;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.command; }

class CtlCodes : public CtlDevice, public ::testing::WithParamInterface<CodeCase> {
protected:
    static Bytes table(const unitsim::UnitState& s, bool infrared) {
        return infrared ? Bytes(s.ir_codes.begin(), s.ir_codes.end())
                        : Bytes(s.rs232_codes.begin(), s.rs232_codes.end());
    }
};

TEST_P(CtlCodes, RoundTripAndDuplicates) {
    const CodeCase& c = GetParam();
    const bool infrared = std::strcmp(c.command, "ir") == 0;
    const QString command = QString::fromLatin1(c.command);
    CtlRun r = ctl({command, QStringLiteral("save"), path("codes")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QString file = path("codes") + QLatin1Char('.') + QLatin1String(c.suffix);
    const QByteArray saved = ReadAll(file);
    ASSERT_EQ(static_cast<size_t>(saved.size()), c.fileSize);

    unitsim::Simulator other;
    ASSERT_TRUE(other.Start()) << other.LastError();
    unitsim::UnitState s = other.State();
    std::reverse(s.ir_codes.begin(), s.ir_codes.end());
    std::reverse(s.rs232_codes.begin() + 16, s.rs232_codes.end());
    s.rs232_codes[3] = 0x99;
    other.SetState(s);
    ASSERT_NE(table(other.State(), infrared), table(sim.State(), infrared));
    r = ctlOn(other, {command, QStringLiteral("load"), file});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(table(other.State(), infrared), table(sim.State(), infrared));

    // Keys 1 and 2 share a code: refused with the list, in either language.
    QByteArray dup = saved;
    const int codes = static_cast<int>(c.fileSize) - 48;
    dup[codes + 2] = dup[codes + 1];
    ASSERT_TRUE(WriteAll(path("dup.bin"), dup));
    sim.ClearLog();
    r = ctl({command, QStringLiteral("load"), path("dup.bin")});
    EXPECT_EQ(r.exit, 4);
    EXPECT_EQ(r.err,
              QStringLiteral("melkaronctl: %1 load: %2 holds duplicate codes; nothing was sent:\n"
                             "0:(Mic volume +)  (Mic volume -)\n")
                  .arg(command, path("dup.bin")));
    r = ctl({QStringLiteral("--lang"), QStringLiteral("zh"), command, QStringLiteral("load"),
             path("dup.bin")});
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.err.endsWith(QStringLiteral("\n0:(话筒音量+)  (话筒音量-)\n")))
        << r.err.toStdString();
    EXPECT_TRUE(sim.ReceivedFrames().empty());
    expectNothingSentBefore();
}

INSTANTIATE_TEST_SUITE_P(Tables, CtlCodes,
                         ::testing::Values(CodeCase{"ir", "icd", 64}, CodeCase{"rs232", "scd", 80}),
                         [](const ::testing::TestParamInfo<CodeCase>& info) {
                             return std::string(info.param.command);
                         });

TEST_F(CtlDevice, LogoSetThenRead) {
    CtlRun r = ctl({QStringLiteral("logo"), QStringLiteral("set"),
                    QStringLiteral("Welcome to the party!"), QStringLiteral("Sing along")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("cut to 20")));
    Bytes expected = Text("Welcome to the party", 20);
    const Bytes line2 = Text("Sing along", 20);
    expected.insert(expected.end(), line2.begin(), line2.end());
    const auto logo = sim.State().logo;
    EXPECT_EQ(Bytes(logo.begin(), logo.end()), expected);

    r = ctl({QStringLiteral("logo")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Welcome to the party\nSing along\n"));
    r = ctl({QStringLiteral("--json"), QStringLiteral("logo")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(j.value(QStringLiteral("line1")).toString(), QStringLiteral("Welcome to the party"));
    EXPECT_EQ(j.value(QStringLiteral("line2")).toString(), QStringLiteral("Sing along          "));
}

// A unit's text with control characters in it is shown, not obeyed.
TEST_F(CtlDevice, UnitTextIsPrintedEscaped) {
    unitsim::UnitState s = sim.State();
    const Bytes line1 = Text("\x1b[2J\x1b[31mRED\x07", 20);
    const Bytes line2 = Text("del\x7f", 20);
    std::copy(line1.begin(), line1.end(), s.logo.begin());
    std::copy(line2.begin(), line2.end(), s.logo.begin() + 20);
    s.programs[0].used = true;
    const Bytes name = Text("A\x1b]0;B\x07", 10);
    std::copy(name.begin(), name.end(), s.programs[0].name.begin());
    sim.SetState(s);
    CtlRun r = ctl({QStringLiteral("logo")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("\\x1b[2J\\x1b[31mRED\\x07\ndel\\x7f\n"));
    r = ctl({QStringLiteral("--json"), QStringLiteral("logo")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\\u001b[2J\\u001b[31mRED\\u0007")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("del\\u007f"))) << r.out.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(j.value(QStringLiteral("line2")).toString(),
              QStringLiteral("del") + QChar(u'\x7f') + QString(16, QLatin1Char(' ')));
    r = ctl({QStringLiteral("programs")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("01  used  A\\x1b]0;B\\x07\n")))
        << r.out.toStdString();
}

TEST_F(CtlDevice, LockedValuesAreRefusedUnsent) {
    unitsim::UnitState s = sim.State();
    s.SetPanelLocked(true);
    s.current[unitsim::cs::kLockMask0] = 0x11;  // MICVOL, MICEFFECT
    sim.SetState(s);
    CtlRun r = ctl({QStringLiteral("set"), QStringLiteral("mic_vol"), QStringLiteral("10")});
    EXPECT_EQ(r.exit, 1);
    ExpectErrorLine(r, QStringLiteral("melkaronctl: set mic_vol: MICVOL is locked on the unit; "
                                      "nothing was changed (unlock it first)\n"));
    EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState}));
    sim.ClearLog();
    r = ctl({QStringLiteral("effect"), QStringLiteral("2"), QStringLiteral("3")});
    EXPECT_EQ(r.exit, 1);
    ExpectErrorLine(r, QStringLiteral("melkaronctl: effect: MICEFFECT is locked on the unit; "
                                      "nothing was changed (unlock it first)\n"));
    EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState}));
    // What no lock holds still goes.
    r = ctl({QStringLiteral("set"), QStringLiteral("music_vol"), QStringLiteral("10")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
}

class CtlSendDoc : public CtlDevice {
protected:
    // A document whose values differ from the unit's.
    QString document() {
        auto d = std::make_unique<CQVDATA>();
        d->InitData();
        d->mic_max_vol = 24;
        d->mic_vol = 22;
        d->mic_init_vol = 20;
        d->music_vol = 9;
        d->pitch = 10;
        d->eff_type = 0x8E;
        d->eff_ratio = 13;
        d->effsub_val[33] = 44;
        d->subw_max_vol = -10;
        d->subw_vol = -11;
        d->subw_init_vol = -12;
        const QString file = path("setup.dm");
        EXPECT_TRUE(melkaron::saveDocument(file, *d).ok());
        return file;
    }
};

TEST_F(CtlSendDoc, DryRunPrintsTheDifferencesAndSendsNothing) {
    const QString file = document();
    const CtlRun r = ctl({QStringLiteral("send-doc"), QStringLiteral("--dry-run"), file});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState}));
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // The effect type first, maxima before what they cap.
    EXPECT_TRUE(
        lines[0].startsWith(QStringLiteral("eff_type  32 (Echo / Off) -> 142 (M.Tap Echo / "
                                           "Cathedral)")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("mic_vol  26 (0 dB) -> 22 (-4 dB)")));
    auto at = [&](const char* name) {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(QLatin1String(name) + QStringLiteral("  "))) return i;
        }
        return -1;
    };
    EXPECT_LT(at("mic_max_vol"), at("mic_vol"));
    EXPECT_LT(at("subw_max_vol"), at("subw_vol"));

    const CtlRun json = ctl(
        {QStringLiteral("--json"), QStringLiteral("send-doc"), file, QStringLiteral("--dry-run")});
    ASSERT_EQ(json.exit, 0) << json.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("sent")).toInt(), 0);
    const QJsonArray diffs = o.value(QStringLiteral("differences")).toArray();
    EXPECT_EQ(diffs.size(), lines.size());
    EXPECT_EQ(diffs.at(0).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("eff_type"));
    EXPECT_EQ(diffs.at(0).toObject().value(QStringLiteral("document")).toInt(), 0x8E);
}

TEST_F(CtlSendDoc, TheUnitEndsHoldingTheDocument) {
    const QString file = document();
    const CtlRun r = ctl({QStringLiteral("--json"), QStringLiteral("send-doc"), file});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_GT(o.value(QStringLiteral("sent")).toInt(), 40);
    const QJsonObject s = state();
    EXPECT_EQ(s.value(QStringLiteral("mic_max_vol")).toInt(), 24);
    EXPECT_EQ(s.value(QStringLiteral("mic_vol")).toInt(), 22);
    EXPECT_EQ(s.value(QStringLiteral("music_vol")).toInt(), 9);
    EXPECT_EQ(s.value(QStringLiteral("pitch")).toInt(), 10);
    EXPECT_EQ(s.value(QStringLiteral("subw_vol")).toInt(), -11);
    EXPECT_EQ(s.value(QStringLiteral("eff_type")).toInt(), 0x8E);
    EXPECT_EQ(s.value(QStringLiteral("eff_ratio")).toInt(), 13);
    EXPECT_EQ(s.value(QStringLiteral("effsub_val")).toArray().at(33).toInt(), 44);
    // Nothing differs any more.
    sim.ClearLog();
    const CtlRun again = ctl({QStringLiteral("send-doc"), QStringLiteral("--dry-run"), file});
    ASSERT_EQ(again.exit, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.isEmpty()) << again.out.toStdString();
}

TEST_F(CtlSendDoc, AFileThatIsNoDocumentIsRefusedBeforeConnecting) {
    ASSERT_TRUE(WriteAll(path("other.dm"), QByteArray(962, 'x')));
    CtlRun r = ctl({QStringLiteral("send-doc"), path("other.dm")});
    EXPECT_EQ(r.exit, 4);
    ExpectErrorLine(r, QStringLiteral("melkaronctl: send-doc: %1: Unexpected file format. (This is "
                                      "not a document: it lacks \"ORVE\" at offset 4)\n")
                           .arg(path("other.dm")));
    r = ctl({QStringLiteral("send-doc"), path("none.dm")});
    EXPECT_EQ(r.exit, 4);
    r = ctl({QStringLiteral("--dry-run"), QStringLiteral("state")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(sim.ReceivedFrames().empty());
}

TEST_F(CtlDevice, LockAndUnlock) {
    CtlRun r = ctl({QStringLiteral("lock"), QStringLiteral("12a"), QStringLiteral("0x1f"),
                    QStringLiteral("3")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(sim.ReceivedFrames()[2], (Bytes{0x54, 0x7A, 0x1F, 0x03, '1', '2', 'a', ' '}));
    EXPECT_TRUE(sim.State().PanelLocked());
    QJsonObject s = state();
    EXPECT_EQ(s.value(QStringLiteral("panel_unlocked")).toInt(), 0);
    EXPECT_EQ(s.value(QStringLiteral("lock_mask")).toArray(), (QJsonArray{0x1F, 3}));

    r = ctl({QStringLiteral("unlock"), QStringLiteral("12b")});
    EXPECT_EQ(r.exit, 3);
    ExpectErrorLine(r);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("melkaronctl: unlock: Operation fail!")));
    EXPECT_TRUE(sim.State().PanelLocked());

    r = ctl({QStringLiteral("unlock"), QStringLiteral("12a")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_FALSE(sim.State().PanelLocked());
}

TEST_F(CtlDevice, AdministratorPassword) {
    struct Step {
        QStringList args;
        int exit;
        const char* unitPassword;  // afterwards
    };
    const Step steps[] = {
        {{QStringLiteral("admin"), QStringLiteral("0000")}, 0, "0000"},
        {{QStringLiteral("admin"), QStringLiteral("9999")}, 3, "0000"},
        {{QStringLiteral("admin-password"), QStringLiteral("9999"), QStringLiteral("1234")},
         3,
         "0000"},
        {{QStringLiteral("admin-password"), QStringLiteral("0000"), QStringLiteral("ab")},
         0,
         "ab  "},
        {{QStringLiteral("admin"), QStringLiteral("0000")}, 3, "ab  "},
        {{QStringLiteral("admin"), QStringLiteral("ab")}, 0, "ab  "},
    };
    for (const Step& step : steps) {
        const CtlRun r = ctl(step.args);
        EXPECT_EQ(r.exit, step.exit)
            << step.args.join(' ').toStdString() << ": " << r.err.toStdString();
        if (step.exit != 0) ExpectErrorLine(r);
        const auto pw = sim.State().admin_password;
        EXPECT_EQ(std::string(pw.begin(), pw.end()), step.unitPassword)
            << step.args.join(' ').toStdString();
    }
    const CtlRun r = ctl({QStringLiteral("admin"), QStringLiteral("zz")});
    EXPECT_EQ(r.err, QStringLiteral("melkaronctl: admin: Wrong password.\n"));
    bool sawChange = false;
    for (const Bytes& f : sim.ReceivedFrames()) {
        sawChange |= f == Bytes{0x56, 0x3E, 0, 0, '0', '0', '0', '0', 'a', 'b', ' ', ' '};
    }
    EXPECT_TRUE(sawChange);
}

TEST_F(CtlDevice, PowerOnEffectSaveAndLoad) {
    ASSERT_EQ(ctl({QStringLiteral("effect"), QStringLiteral("2"), QStringLiteral("3")}).exit, 0);
    CtlRun r = ctl({QStringLiteral("power-on-effect"), QStringLiteral("save")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const unitsim::UnitState saved = sim.State();
    EXPECT_TRUE(std::equal(saved.power_on.begin(), saved.power_on.end(), saved.Live()));
    EXPECT_EQ(saved.power_on[0], 0x43);

    ASSERT_EQ(ctl({QStringLiteral("effect"), QStringLiteral("1"), QStringLiteral("0")}).exit, 0);
    ASSERT_EQ(state().value(QStringLiteral("eff_type")).toInt(), 0x20);
    r = ctl({QStringLiteral("power-on-effect"), QStringLiteral("load")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(state().value(QStringLiteral("eff_type")).toInt(), 0x43);
}

unitsim::ProgramSlot SlotOf(const QByteArray& image, int k) {
    const char* block = image.constData() + kMemoryBlockSize * k;
    unitsim::ProgramSlot slot;
    slot.used = block[1] != 0;
    std::memcpy(slot.record.data(), block + 2, kProgramRecordSize);
    std::memcpy(slot.name.data(), block + 66, 10);
    return slot;
}

const QString kBackupLine = QStringLiteral("backup of the unit's memory before the load: ");

// What a half-done memory load reports: the slots the unit acknowledged, and
// the backup, which holds what the unit had before.
struct LoadReport {
    int written = -1;
    QString backup;
};

LoadReport ParseLoadReport(const QStringList& lines) {
    LoadReport r;
    static const QRegularExpression progress(
        QStringLiteral("^slots 1-(\\d+) of 30 were written; slot (\\d+) was not acknowledged; "
                       "the unit's memory is now mixed$"));
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = progress.match(line);
        if (m.hasMatch() && m.captured(2).toInt() == m.captured(1).toInt() + 1) {
            r.written = m.captured(1).toInt();
        }
        if (line.startsWith(kBackupLine)) r.backup = line.mid(kBackupLine.size());
    }
    return r;
}

class CtlTransfer : public CtlDevice {
protected:
    // The unit's memory as a memory file, and a file of FullImage() to load.
    void SetUp() override {
        CtlDevice::SetUp();
        const CtlRun r = ctl({QStringLiteral("memory"), QStringLiteral("save"), path("before")});
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
        before = ReadAll(path("before.mf"));
        ASSERT_TRUE(WriteAll(path("full.mf"), melkaron::encodeMemoryFile(FullImage())));
        sim.ClearLog();
        framesBefore = sim.GetCounters().frames_received;
        unitsim::Faults f;
        f.reply_delay_ms = 20;  // the transfers take well over half a second
        sim.SetFaults(f);
    }

    // Waits until the unit has taken `frames` more frames, then `bytes` more
    // bytes.
    void awaitTransfer(uint64_t frames, uint64_t bytes) {
        const uint64_t total = framesBefore + frames;
        ASSERT_TRUE(sim.WaitForCounters(
            [total](const unitsim::Counters& c) { return c.frames_received >= total; }, 20s));
        const uint64_t at = sim.GetCounters().bytes_received;
        ASSERT_TRUE(sim.WaitForBytes(at + bytes, 20s));
    }

    // Slots 1..written hold the loaded image, the slots after the one that
    // was not acknowledged are as before, and the backup is the memory as it
    // was.
    void expectHalfLoaded(const LoadReport& report) {
        ASSERT_GE(report.written, 1);
        const unitsim::UnitState now = sim.State();
        const QByteArray full = FullImage();
        QByteArray was;
        ASSERT_TRUE(melkaron::decodeMemoryFile(before, was));
        for (int k = 0; k < kProgramSlots; ++k) {
            if (k < report.written) {
                EXPECT_EQ(now.programs[k], SlotOf(full, k)) << k;
            } else if (k > report.written) {
                EXPECT_EQ(now.programs[k], SlotOf(was, k)) << k;
            }
        }
        EXPECT_EQ(QFileInfo(report.backup).absolutePath(), backups());
        EXPECT_EQ(ReadAll(report.backup), before);
    }

    QStringList loadArgs() const {
        return portArgs(sim) +
               QStringList{QStringLiteral("memory"), QStringLiteral("load"), path("full.mf")};
    }

    QByteArray before;
    uint64_t framesBefore = 0;
};

// The unit's end closed in the middle of a load, as a pulled cable or a
// killed simulator does it: the tool says so at once and stops.
struct LostCase {
    const char* name;
    void (*pull)(unitsim::Simulator&);
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class CtlPortLost : public CtlTransfer, public ::testing::WithParamInterface<LostCase> {};

TEST_P(CtlPortLost, SaysItWentAwayAndHowFarTheLoadGot) {
    Running run(loadArgs(), env());
    ASSERT_TRUE(run.started());
    // Disconnect, connect, the backup's two reads and the load, then three
    // blocks.
    awaitTransfer(5, 3 * 76);
    GetParam().pull(sim);
    QElapsedTimer since;
    since.start();
    const CtlRun r = run.finish();
    const auto took = std::chrono::milliseconds(since.elapsed());
    EXPECT_EQ(r.exit, 2) << r.err.toStdString();
    EXPECT_LT(took, std::chrono::milliseconds(200)) << "no reply timeout after the loss";
    const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.err.toStdString();
    EXPECT_EQ(lines[0],
              QStringLiteral("melkaronctl: the port %1 went away (hang-up)").arg(device()));
    EXPECT_TRUE(r.out.isEmpty());
    expectHalfLoaded(ParseLoadReport(lines));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CtlPortLost,
    ::testing::Values(LostCase{"Disconnected", [](unitsim::Simulator& s) { s.Disconnect(); }},
                      LostCase{"Stopped", [](unitsim::Simulator& s) { s.Stop(); }}),
    [](const ::testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); });

// SIGINT or SIGTERM in the middle of a transfer: the unit is told to cancel
// and disconnected, a save writes nothing, a load says how far it got.
struct InterruptCase {
    const char* name;
    int signal;
    bool load;
    int exit;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class CtlInterrupted : public CtlTransfer, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(CtlInterrupted, CancelsDisconnectsAndWritesNothing) {
    const InterruptCase& c = GetParam();
    const QString target = path("saved.mf");
    Running run(c.load ? loadArgs()
                       : portArgs(sim) +
                             QStringList{QStringLiteral("memory"), QStringLiteral("save"), target},
                env());
    ASSERT_TRUE(run.started());
    if (c.load) {
        awaitTransfer(5, 3 * 76);
    } else {
        awaitTransfer(3, 3);  // three memory blocks asked for
    }
    run.signal(c.signal);
    const CtlRun r = run.finish();
    EXPECT_EQ(r.exit, c.exit) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());

    const Bytes bytes = sim.ReceivedBytes();
    EXPECT_NE(std::find(bytes.begin(), bytes.end(), LINK_CANCEL), bytes.end());
    const Frames frames = sim.ReceivedFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), kDisconnect);
    const Bytes transfer = c.load ? Bytes{0x58, 0x35} : Bytes{0x58, 0x3C};
    EXPECT_LT(std::find(frames.begin(), frames.end(), transfer) - frames.begin(),
              static_cast<long>(frames.size()) - 1);

    const QString word = c.signal == SIGINT    ? QStringLiteral("interrupted")
                         : c.signal == SIGTERM ? QStringLiteral("terminated")
                         : c.signal == SIGHUP  ? QStringLiteral("hung up")
                                               : QStringLiteral("quit");
    const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    if (c.load) {
        EXPECT_EQ(lines[0], QStringLiteral("melkaronctl: memory load: ") + word);
        expectHalfLoaded(ParseLoadReport(lines));
    } else {
        EXPECT_EQ(
            r.err,
            QStringLiteral("melkaronctl: memory save: %1; %2 was not written\n").arg(word, target));
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("before.mf"), QStringLiteral("full.mf")}));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, CtlInterrupted,
                         ::testing::Values(InterruptCase{"LoadSigint", SIGINT, true, 130},
                                           InterruptCase{"LoadSigterm", SIGTERM, true, 143},
                                           InterruptCase{"LoadSighup", SIGHUP, true, 129},
                                           InterruptCase{"LoadSigquit", SIGQUIT, true, 131},
                                           InterruptCase{"SaveSigint", SIGINT, false, 130},
                                           InterruptCase{"SaveSigterm", SIGTERM, false, 143},
                                           InterruptCase{"SaveSighup", SIGHUP, false, 129}),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CtlTransfer, AFailedMemoryLoadNamesTheSlotsWrittenAndTheBackup) {
    Running run(loadArgs(), env());
    ASSERT_TRUE(run.started());
    // The unit loses a block of the load only, not of the backup's reads
    // before it.
    const uint64_t loadFrame = framesBefore + 5;
    ASSERT_TRUE(sim.WaitForCounters(
        [loadFrame](const unitsim::Counters& c) { return c.frames_received >= loadFrame; }, 20s));
    unitsim::Faults f = sim.GetFaults();
    f.skip_block = 13;
    sim.SetFaults(f);
    const CtlRun r = run.finish();
    EXPECT_EQ(r.exit, 3);
    const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.err.toStdString();
    EXPECT_EQ(lines[0],
              QStringLiteral("melkaronctl: memory load: the unit did not reply (No respond.)"));
    EXPECT_EQ(lines[1], QStringLiteral("slots 1-13 of 30 were written; slot 14 was not "
                                       "acknowledged; the unit's memory is now mixed"));
    const LoadReport report = ParseLoadReport(lines);
    EXPECT_EQ(report.written, 13);
    expectHalfLoaded(report);
}

struct PresetLoadCase {
    const char* name;
    int skipBlock;
    const char* report;
};

void PrintTo(const PresetLoadCase& c, std::ostream* os) { *os << c.name; }

class CtlFailedPresetLoad : public CtlDevice,
                            public ::testing::WithParamInterface<PresetLoadCase> {};

TEST_P(CtlFailedPresetLoad, SaysWhichPresetsWereWritten) {
    const CtlRun saved = ctl({QStringLiteral("presets"), QStringLiteral("save"), path("p")});
    ASSERT_EQ(saved.exit, 0) << saved.err.toStdString();
    const uint64_t before = sim.GetCounters().frames_received;
    unitsim::Faults f;
    f.reply_delay_ms = 20;
    sim.SetFaults(f);
    Running run(portArgs(sim) +
                    QStringList{QStringLiteral("presets"), QStringLiteral("load"), path("p.epf")},
                env());
    ASSERT_TRUE(run.started());
    // Disconnect, connect, the backup's two reads, then the write: only it
    // loses a block.
    const uint64_t write = before + 5;
    ASSERT_TRUE(sim.WaitForCounters(
        [write](const unitsim::Counters& c) { return c.frames_received >= write; }, 20s));
    f.skip_block = GetParam().skipBlock;
    sim.SetFaults(f);
    const CtlRun r = run.finish();
    EXPECT_EQ(r.exit, 3);
    const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.err.toStdString();
    EXPECT_EQ(lines[0],
              QStringLiteral("melkaronctl: presets load: the unit did not reply (No respond.)"));
    EXPECT_EQ(lines[1], QLatin1String(GetParam().report));
    const QString kept = QStringLiteral("backup of the unit's presets before the load: ");
    ASSERT_TRUE(lines[2].startsWith(kept)) << lines[2].toStdString();
    EXPECT_EQ(ReadAll(lines[2].mid(kept.size())), ReadAll(path("p.epf")));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, CtlFailedPresetLoad,
    ::testing::Values(PresetLoadCase{"Fourth", 3,
                                     "presets 1-3 of 7 were written; preset 4 was not "
                                     "acknowledged; the unit's presets are now mixed"},
                      PresetLoadCase{"Second", 1,
                                     "preset 1 of 7 was written; preset 2 was not "
                                     "acknowledged; the unit's presets are now mixed"},
                      PresetLoadCase{"First", 0,
                                     "no preset was written; preset 1 was not acknowledged; "
                                     "the unit's presets may now be mixed"}),
    [](const ::testing::TestParamInfo<PresetLoadCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(CtlDevice, EveryMemoryLoadKeepsABackupAndTheNewestTwentyStay) {
    ASSERT_TRUE(QDir().mkpath(backups()));
    QStringList old;
    for (int i = 0; i < 20; ++i) {
        old << QStringLiteral("%1/memory-20200101-0000%2.mf")
                   .arg(backups())
                   .arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(WriteAll(old.last(), "an old backup"));
    }
    ASSERT_TRUE(WriteAll(backups() + QStringLiteral("/notes.txt"), "mine"));
    CtlRun r = ctl({QStringLiteral("memory"), QStringLiteral("save"), path("before")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    QByteArray image;
    ASSERT_TRUE(melkaron::decodeMemoryFile(ReadAll(path("before.mf")), image));
    ASSERT_TRUE(WriteAll(path("full.mf"), melkaron::encodeMemoryFile(FullImage())));

    r = ctl({QStringLiteral("memory"), QStringLiteral("load"), path("full.mf")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    ASSERT_TRUE(r.out.startsWith(kBackupLine) && r.out.endsWith(QLatin1Char('\n')))
        << r.out.toStdString();
    const QString first = r.out.mid(kBackupLine.size()).chopped(1);
    EXPECT_EQ(ReadAll(first), ReadAll(path("before.mf")));
    EXPECT_EQ(sim.State().programs[29], SlotOf(FullImage(), 29));

    // Loading again keeps what the first load left, in a second backup.
    r = ctl({QStringLiteral("--json"), QStringLiteral("memory"), QStringLiteral("load"),
             path("before.mf")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QString second =
        QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("backup")).toString();
    EXPECT_EQ(ReadAll(second), melkaron::encodeMemoryFile(FullImage()));
    EXPECT_NE(second, first);

    const QStringList kept =
        QDir(backups()).entryList({QStringLiteral("memory-*.mf")}, QDir::Files, QDir::Name);
    QStringList expected;
    for (const QString& p : old.mid(2)) expected << QFileInfo(p).fileName();
    expected << QFileInfo(first).fileName() << QFileInfo(second).fileName();
    expected.sort();
    EXPECT_EQ(kept, expected);
    EXPECT_TRUE(QFile::exists(backups() + QStringLiteral("/notes.txt")));
}

// One bit flipped anywhere in a read, for every record kind a command takes
// from the unit: the result is the unit's, or the command fails naming why,
// never a wrong result with exit 0.
TEST_F(CtlDevice, AFlippedBitNeverGivesAWrongResult) {
    unitsim::UnitState state = sim.State();
    unitsim::UseEveryProgramSlot(&state);
    sim.SetState(state);
    const struct {
        const char* what;
        QStringList args;
        const char* file;  // the result, else standard output
    } kinds[] = {
        {"memory", {QStringLiteral("memory"), QStringLiteral("save"), path("r.mf")}, "r.mf"},
        {"presets", {QStringLiteral("presets"), QStringLiteral("save"), path("r.epf")}, "r.epf"},
        {"ir", {QStringLiteral("ir"), QStringLiteral("save"), path("r.icd")}, "r.icd"},
        {"rs232", {QStringLiteral("rs232"), QStringLiteral("save"), path("r.scd")}, "r.scd"},
        {"logo", {QStringLiteral("logo")}, nullptr},
        {"state", {QStringLiteral("state")}, nullptr},
        {"programs", {QStringLiteral("--json"), QStringLiteral("programs")}, nullptr},
    };
    for (const auto& k : kinds) {
        auto run = [&](const QStringList& args, QByteArray* result) {
            QFile::remove(k.file ? path(k.file) : QString());
            const CtlRun r = ctl(args);
            *result = k.file ? ReadAll(path(k.file)) : r.out.toUtf8();
            return r;
        };
        QByteArray truth;
        sim.SetFaults(unitsim::Faults{});
        ASSERT_EQ(run(QStringList{QStringLiteral("--no-verify")} + k.args, &truth).exit, 0)
            << k.what;
        ASSERT_FALSE(truth.isEmpty()) << k.what;
        const uint64_t once = sim.GetCounters().reply_bytes;
        QByteArray got;
        sim.SetFaults(unitsim::Faults{});
        ASSERT_EQ(run(k.args, &got).exit, 0) << k.what;
        ASSERT_EQ(got, truth) << k.what;
        const uint64_t perRead = sim.GetCounters().reply_bytes - once;
        // Across the first read: its replies end just before the disconnect's.
        for (const int percent : {5, 30, 55, 80, 95}) {
            unitsim::Faults f;
            f.flip_bytes = {once - 2 - perRead + perRead * static_cast<uint64_t>(percent) / 100};
            const uint64_t flipped = sim.GetCounters().bytes_flipped;
            sim.SetFaults(f);
            const CtlRun r = run(k.args, &got);
            ASSERT_EQ(sim.GetCounters().bytes_flipped, flipped + 1) << k.what << " " << percent;
            if (r.exit == 0) {
                EXPECT_EQ(got, truth) << k.what << " " << percent;
            } else {
                EXPECT_EQ(r.exit, 3) << k.what << " " << percent << ": " << r.err.toStdString();
                ExpectErrorLine(r);
                if (k.file) EXPECT_FALSE(QFile::exists(path(k.file))) << k.what;
            }
        }
    }
}

// What went wrong on the line, as the failure says it.
TEST_F(CtlDevice, AFailedReadNamesItsCause) {
    unitsim::Faults silent;
    silent.stop_after_frames = 2;  // the disconnect and connect are answered
    unitsim::Faults slow;
    slow.delay_from_frame = 2;
    slow.reply_delay_ms = 1300;  // beyond the unit's reply wait
    unitsim::Faults noisy;
    noisy.record_noise_percent = 100;
    const struct {
        const char* what;
        unitsim::Faults faults;
        QString says;
    } cases[] = {
        {"silent", silent, QStringLiteral("the unit did not reply (")},
        {"slow", slow, QStringLiteral("the unit replied too late for the wait (")},
        {"noisy", noisy, QStringLiteral("its replies were garbled (noise on the line?) (")},
    };
    for (const auto& c : cases) {
        // A unit of its own: the faults count frames from its start.
        unitsim::Simulator unit;
        ASSERT_TRUE(unit.Start()) << unit.LastError();
        unit.SetFaults(c.faults);
        const CtlRun r = ctlOn(unit, {QStringLiteral("state")});
        EXPECT_EQ(r.exit, 3) << c.what;
        ExpectErrorLine(r);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("melkaronctl: state: ") + c.says))
            << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.what;
    }
}

// A line that flips single bits (the simulator flips the lowest bit of
// chosen reply bytes): a verified save and the backup before a load are the
// unit's memory byte for byte, or nothing is written.
TEST_F(CtlDevice, VerifiedReadsOutvoteAFlippedBitOrFail) {
    unitsim::UnitState state = sim.State();
    unitsim::UseEveryProgramSlot(&state);
    sim.SetState(state);
    auto replyBytes = [this](const QStringList& args) {
        sim.SetFaults(unitsim::Faults{});
        const CtlRun r = ctl(args);
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        return sim.GetCounters().reply_bytes;
    };
    const QStringList save{QStringLiteral("--no-verify"), QStringLiteral("memory"),
                           QStringLiteral("save"), path("clean")};
    const uint64_t once = replyBytes(save);
    const QStringList verified{QStringLiteral("memory"), QStringLiteral("save"), path("checked")};
    const uint64_t perRead = replyBytes(verified) - once;
    const QByteArray clean = ReadAll(path("clean.mf"));
    ASSERT_EQ(ReadAll(path("checked.mf")), clean);
    // The middle of the first read: before it only the connect's replies.
    const uint64_t inFirst = once - perRead / 2;
    auto flip = [this](std::vector<uint64_t> bytes) {
        unitsim::Faults f;
        f.flip_bytes = std::move(bytes);
        sim.SetFaults(f);
    };

    // Unchecked, the flipped bit lands in the file.
    flip({inFirst});
    CtlRun r = ctl({QStringLiteral("memory"), QStringLiteral("save"), QStringLiteral("--no-verify"),
                    path("plain")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    ASSERT_EQ(sim.GetCounters().bytes_flipped, 1u);
    EXPECT_NE(ReadAll(path("plain.mf")), clean);

    flip({inFirst});
    r = ctl({QStringLiteral("--verify"), QStringLiteral("memory"), QStringLiteral("save"),
             path("outvoted")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(ReadAll(path("outvoted.mf")), clean);

    flip({inFirst, inFirst + perRead + 40, inFirst + 2 * perRead + 80});
    r = ctl({QStringLiteral("memory"), QStringLiteral("save"), QStringLiteral("--verify"),
             path("unsure")});
    EXPECT_EQ(r.exit, 3);
    ExpectErrorLine(r, QStringLiteral("melkaronctl: memory save: the unit's memory could not be "
                                      "read: the reads gave different data, so the line is "
                                      "unreliable; %1 was not written\n")
                           .arg(path("unsure.mf")));
    EXPECT_FALSE(QFile::exists(path("unsure.mf")));

    // The backup before a load, likewise.
    ASSERT_TRUE(WriteAll(path("full.mf"), melkaron::encodeMemoryFile(FullImage())));
    flip({inFirst});
    r = ctl({QStringLiteral("memory"), QStringLiteral("load"), path("full.mf")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(ReadAll(r.out.mid(kBackupLine.size()).chopped(1)), clean);

    flip({inFirst, inFirst + perRead + 40, inFirst + 2 * perRead + 80});
    const unitsim::UnitState was = sim.State();
    r = ctl({QStringLiteral("memory"), QStringLiteral("load"), path("clean.mf")});
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err,
              QStringLiteral("melkaronctl: memory load: the unit's memory could not be read: "
                             "the reads gave different data, so the line is unreliable, so "
                             "no backup was made\nnothing was loaded; the unit's memory is "
                             "as before\n"));
    EXPECT_EQ(sim.State(), was);

    // The presets and the code tables are read twice the same way.
    const struct {
        const char* what;
        uint8_t read;
    } tables[] = {{"presets", 0x2A}, {"ir", 0x52}, {"rs232", 0x65}};
    for (const auto& t : tables) {
        sim.SetFaults(unitsim::Faults{});
        sim.ClearLog();
        r = ctl({QLatin1String(t.what), QStringLiteral("save"), path("table")});
        EXPECT_EQ(r.exit, 0) << t.what << ": " << r.err.toStdString();
        EXPECT_EQ(sim.ReceivedFrames(), Session({{0x58, t.read}, {0x58, t.read}})) << t.what;
        sim.ClearLog();
        r = ctl({QStringLiteral("--no-verify"), QLatin1String(t.what), QStringLiteral("save"),
                 path("table")});
        EXPECT_EQ(r.exit, 0) << t.what << ": " << r.err.toStdString();
        EXPECT_EQ(sim.ReceivedFrames(), Session({{0x58, t.read}})) << t.what;
    }
}

// A state the unit reports with values outside their ranges: state prints it
// and fails naming them, a store refuses to keep it, a set goes on with a
// note.
TEST_F(CtlDevice, OutOfRangeStateIsNamed) {
    unitsim::UnitState state = sim.State();
    state.current[unitsim::cs::kCenterDelay] = 255;
    state.current[unitsim::cs::kLiveProgram + unitsim::pr::kCenterDelay] = 255;
    state.current[unitsim::cs::kPitch] = 20;
    sim.SetState(state);
    const QString line = QStringLiteral("Delay (center_delay) is 255; allowed: 0..42.");

    CtlRun r = ctl({QStringLiteral("state")});
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).object().value("center_delay").toInt(), 255);
    EXPECT_EQ(r.err, QStringLiteral("melkaronctl: state: the unit reported values outside their "
                                    "ranges:\n") +
                         line + QStringLiteral("\nPitch (pitch) is 20; allowed: 0..14.\n"));

    sim.ClearLog();
    r = ctl({QStringLiteral("store"), QStringLiteral("7"), QStringLiteral("Kept")});
    EXPECT_EQ(r.exit, 3);
    EXPECT_TRUE(
        r.err.startsWith(QStringLiteral("melkaronctl: store: the unit reported values "
                                        "outside their ranges; nothing was stored:\n")))
        << r.err.toStdString();
    EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState}));
    EXPECT_FALSE(sim.State().programs[6].used);

    r = ctl({QStringLiteral("set"), QStringLiteral("center_delay"), QStringLiteral("10")});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("melkaronctl: note: the unit reported values "
                                              "outside their ranges: ") +
                               line))
        << r.err.toStdString();
    EXPECT_EQ(sim.State().current[unitsim::cs::kCenterDelay], 10);
}

// Standard output a pipe whose reader has gone: the command runs and
// disconnects, then ends quietly with 141 (as a shell reports SIGPIPE).
TEST_F(CtlDevice, AClosedOutputEndsItQuietlyAfterTheCleanUp) {
    int out[2];
    int err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    ::close(out[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const QByteArray program(MELKARONCTL_PATH);
    const QByteArray port = device().toLocal8Bit();
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("--port"),
                    const_cast<char*>(port.constData()), const_cast<char*>("state"), nullptr};
    // The test's own handlers stay out of the child: SIGPIPE as a shell leaves it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.constData(), &actions, &attr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    ::close(err[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    char buf[256];
    const ssize_t n = ::read(err[0], buf, sizeof buf);
    ::close(err[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 141);
    EXPECT_EQ(n, 0) << std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState}));
}

// Without a backup nothing is loaded.
TEST_F(CtlDevice, NoBackupNoLoad) {
    ASSERT_TRUE(WriteAll(path("full.mf"), melkaron::encodeMemoryFile(FullImage())));
    const unitsim::UnitState was = sim.State();
    struct Case {
        const char* name;
        int skipBlock;     // of the backup read
        QString dataHome;  // empty: the test's own
        int exit;
        QString error;
    };
    ASSERT_TRUE(WriteAll(path("not-a-folder"), "x"));
    const Case cases[] = {
        {"unreadable", 5, QString(), 3,
         QStringLiteral("melkaronctl: memory load: the unit's memory could not be read for the "
                        "backup: Wrong command.")},
        {"unwritable", -1, path("not-a-folder"), 4,
         QStringLiteral("melkaronctl: memory load: the backup of the unit's memory could not be "
                        "written: ")},
    };
    for (const Case& c : cases) {
        unitsim::Faults f;
        f.skip_block = c.skipBlock;
        sim.SetFaults(f);
        sim.ClearLog();
        QProcessEnvironment e = env();
        if (!c.dataHome.isEmpty()) e.insert(QStringLiteral("XDG_DATA_HOME"), c.dataHome);
        const CtlRun r =
            RunCtl(portArgs(sim) + QStringList{QStringLiteral("memory"), QStringLiteral("load"),
                                               path("full.mf")},
                   e);
        EXPECT_EQ(r.exit, c.exit) << c.name << ": " << r.err.toStdString();
        const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(lines[0].startsWith(c.error)) << lines[0].toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("nothing was loaded; the unit's memory is as before"));
        const Frames frames = sim.ReceivedFrames();
        EXPECT_EQ(std::find(frames.begin(), frames.end(), (Bytes{0x58, 0x35})), frames.end())
            << c.name;
        EXPECT_EQ(frames.back(), kDisconnect) << c.name;
        EXPECT_EQ(sim.State().programs, was.programs) << c.name;
    }
}

// Passwords from standard input and from the environment, right and wrong:
// they reach the unit, and never any output.
TEST_F(CtlDevice, PasswordsFromStandardInputAndTheEnvironment) {
    struct Step {
        QStringList args;
        QByteArray input;
        QString password;  // MELKARON_PASSWORD, unset when empty
        QString newPassword;
        int exit;
        bool locked;  // afterwards
        const char* admin;
    };
    const QString unlock = QStringLiteral("unlock");
    const QString admin = QStringLiteral("admin");
    const QString change = QStringLiteral("admin-password");
    const Step steps[] = {
        {{QStringLiteral("lock"), QStringLiteral("-"), QStringLiteral("0x1f"), QStringLiteral("3")},
         "Q7x9\n",
         {},
         {},
         0,
         true,
         "0000"},
        {{unlock}, {}, QStringLiteral("Wr0n"), {}, 3, true, "0000"},
        {{unlock}, {}, {}, {}, 1, true, "0000"},
        {{unlock, QStringLiteral("-")}, "Q7x9\r\n", {}, {}, 0, false, "0000"},
        {{change, QStringLiteral("-"), QStringLiteral("-")},
         "0000\nZ3k8\n",
         {},
         {},
         0,
         false,
         "Z3k8"},
        {{admin, QStringLiteral("-")}, "Q7x9\n", {}, {}, 3, false, "Z3k8"},
        {{admin}, {}, QStringLiteral("Z3k8"), {}, 0, false, "Z3k8"},
        {{change}, {}, QStringLiteral("Z3k8"), QStringLiteral("K5m2"), 0, false, "K5m2"},
        {{admin, QStringLiteral("-")}, "K5m2K\n", {}, {}, 1, false, "K5m2"},
        {{admin, QStringLiteral("-")}, {}, {}, {}, 1, false, "K5m2"},
    };
    const QStringList secrets{QStringLiteral("Q7x9"), QStringLiteral("Wr0n"),
                              QStringLiteral("Z3k8"), QStringLiteral("K5m2")};
    for (const Step& step : steps) {
        const std::string what = step.args.join(' ').toStdString();
        QProcessEnvironment e = env();
        if (!step.password.isEmpty()) e.insert(QStringLiteral("MELKARON_PASSWORD"), step.password);
        if (!step.newPassword.isEmpty()) {
            e.insert(QStringLiteral("MELKARON_NEW_PASSWORD"), step.newPassword);
        }
        const size_t framesBefore = sim.ReceivedFrames().size();
        const CtlRun r = RunCtl(portArgs(sim) + step.args, e, step.input);
        EXPECT_EQ(r.exit, step.exit) << what << ": " << r.err.toStdString();
        if (step.exit != 0) ExpectErrorLine(r);
        if (step.exit == 1) {
            EXPECT_EQ(sim.ReceivedFrames().size(), framesBefore) << what;
        }
        for (const QString& secret : secrets) {
            EXPECT_FALSE(r.out.contains(secret) || r.err.contains(secret))
                << what << ": " << r.err.toStdString();
        }
        EXPECT_EQ(sim.State().PanelLocked(), step.locked) << what;
        const auto pw = sim.State().admin_password;
        EXPECT_EQ(std::string(pw.begin(), pw.end()), step.admin) << what;
    }
    bool sawLock = false;
    for (const Bytes& f : sim.ReceivedFrames()) {
        sawLock |= f == Bytes{0x54, 0x7A, 0x1F, 0x03, 'Q', '7', 'x', '9'};
    }
    EXPECT_TRUE(sawLock);

    // A unit that does not answer: the error names the step, not the password.
    unitsim::Faults f;
    f.silent = true;
    sim.SetFaults(f);
    QProcessEnvironment e = env();
    e.insert(QStringLiteral("MELKARON_PASSWORD"), QStringLiteral("K5m2"));
    const CtlRun r = RunCtl(portArgs(sim) + QStringList{admin}, e);
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err,
              QStringLiteral("melkaronctl: connect: the unit did not reply (No respond.)\n"));
}

// A pseudo-terminal as standard input: what the user types goes in at the
// master.
struct TypingTerminal {
    TypingTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        path = QString::fromLocal8Bit(ptsname(master));
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~TypingTerminal() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    bool ok() const { return master >= 0 && slave >= 0; }
    void type(const char* line) const {
        const size_t n = std::strlen(line);
        ASSERT_EQ(write(master, line, n), static_cast<ssize_t>(n));
    }

    int master = -1;
    int slave = -1;
    QString path;
};

// Reads the process's standard error until `prompt` has come; false if it
// never does.
bool AwaitPrompt(QProcess& p, QByteArray& err, const QByteArray& prompt) {
    while (!err.contains(prompt) && p.waitForReadyRead(10000)) err += p.readAllStandardError();
    return err.contains(prompt);
}

// A new panel password typed on a terminal is asked for twice: a typing
// error sends nothing, the same password twice locks the panel.
TEST_F(CtlDevice, NewPasswordOnATerminalIsTypedTwice) {
    for (const bool same : {false, true}) {
        TypingTerminal terminal;
        ASSERT_TRUE(terminal.ok());
        sim.ClearLog();
        QProcess p;
        p.setProcessEnvironment(env());
        p.setStandardInputFile(terminal.path);
        p.start(QStringLiteral(MELKARONCTL_PATH),
                portArgs(sim) + QStringList{QStringLiteral("lock"), QStringLiteral("-"),
                                            QStringLiteral("0x01"), QStringLiteral("0")});
        ASSERT_TRUE(p.waitForStarted(10000));
        p.setReadChannel(QProcess::StandardError);
        QByteArray err;
        ASSERT_TRUE(AwaitPrompt(p, err, "Panel password: ")) << err.toStdString();
        terminal.type("Ab12\n");
        ASSERT_TRUE(AwaitPrompt(p, err, "Panel password again: ")) << err.toStdString();
        terminal.type(same ? "Ab12\n" : "Ab13\n");
        ASSERT_TRUE(p.waitForFinished(20000));
        err += p.readAllStandardError();
        if (same) {
            EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
            EXPECT_TRUE(sim.State().PanelLocked());
        } else {
            EXPECT_EQ(p.exitCode(), 1);
            EXPECT_TRUE(err.endsWith(
                "melkaronctl: lock: the two passwords typed differ; nothing was sent\n"))
                << err.toStdString();
            EXPECT_TRUE(sim.ReceivedBytes().empty());
        }
    }
}

// A password typed on a terminal: not echoed while it is read, and the
// terminal's echo is back afterwards, also when the read is interrupted.
struct TerminalCase {
    const char* name;
    bool answer;  // else SIGINT at the prompt
    int exit;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class CtlTerminal : public CtlDevice, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(CtlTerminal, PasswordIsNotEchoedAndEchoComesBack) {
    const TerminalCase& c = GetParam();
    const TypingTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    const int master = terminal.master;
    const int slave = terminal.slave;
    const QString slavePath = terminal.path;
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    ASSERT_TRUE(t.c_lflag & ECHO);

    QProcess p;
    p.setProcessEnvironment(env());
    p.setStandardInputFile(slavePath);
    p.start(QStringLiteral(MELKARONCTL_PATH),
            portArgs(sim) + QStringList{QStringLiteral("admin"), QStringLiteral("-")});
    ASSERT_TRUE(p.waitForStarted(10000));
    p.setReadChannel(QProcess::StandardError);
    QByteArray err;
    ASSERT_TRUE(AwaitPrompt(p, err, "Administrator password: ")) << err.toStdString();
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_FALSE(t.c_lflag & ECHO) << "echo while the password is read";
    if (c.answer) {
        ASSERT_EQ(write(master, "0000\n", 5), 5);
    } else {
        ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    }
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), c.exit);
    err += p.readAllStandardError();
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_lflag & ECHO) << "echo back on";

    QByteArray shown;
    pollfd pfd{master, POLLIN, 0};
    char buf[256];
    while (poll(&pfd, 1, 0) > 0) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        shown.append(buf, static_cast<qsizetype>(n));
    }
    EXPECT_FALSE(shown.contains("0000")) << shown.toStdString();
    if (!c.answer) {
        EXPECT_TRUE(err.endsWith("melkaronctl: admin: interrupted; nothing was sent\n"))
            << err.toStdString();
        EXPECT_TRUE(sim.ReceivedBytes().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, CtlTerminal,
                         ::testing::Values(TerminalCase{"Typed", true, 0},
                                           TerminalCase{"Interrupted", false, 130}),
                         [](const ::testing::TestParamInfo<TerminalCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

TEST_F(CtlDevice, DeviceServersByAddressAndWhatFailsNamesTheHost) {
    unitsim::Simulator served(6);
    ASSERT_TRUE(served.StartTcp(0)) << served.LastError();
    const CtlRun r = RunCtl({QStringLiteral("--port"), QString::fromStdString(served.DevicePath()),
                             QStringLiteral("programs")},
                            env());
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("01  used  Pop Vocal\n"))) << r.out.toStdString();

    const QString nobody = QStringLiteral("tcp://127.0.0.1:%1").arg(testsupport::FreeTcpPort());
    const CtlRun refused =
        RunCtl({QStringLiteral("--port"), nobody, QStringLiteral("state")}, env());
    EXPECT_EQ(refused.exit, 2);
    EXPECT_TRUE(refused.err.contains(nobody.mid(6))) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("refused the connection")))
        << refused.err.toStdString();

    // The server goes away in the middle: the port is named as lost.
    served.Disconnect();
    const CtlRun gone =
        RunCtl({QStringLiteral("--port"), QString::fromStdString(served.DevicePath()),
                QStringLiteral("state")},
               env());
    EXPECT_EQ(gone.exit, 2);
    EXPECT_TRUE(gone.err.contains(QString::fromStdString(served.DevicePath().substr(6))))
        << gone.err.toStdString();
}
