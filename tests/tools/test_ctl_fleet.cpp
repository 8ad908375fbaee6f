// backup and restore of a venue: three simulated units, one of them silent,
// through the built melkaronctl.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <memory>
#include <vector>

#include "ctl_support.h"
#include "senlink/senlink.h"
#include "tools/ctl_fleet.h"
#include "tools/ctl_options.h"
#include "unitsim/simulator.h"

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A unit unlike the factory one in everything a backup holds.
unitsim::UnitState Changed(int n) {
    unitsim::UnitState s = unitsim::DefaultUnitState();
    s.programs[10 + n] = s.programs[n];
    s.presets[n][64] = static_cast<uint8_t>('A' + n);
    std::rotate(s.ir_codes.begin(), s.ir_codes.begin() + 1 + n, s.ir_codes.end());
    std::rotate(s.rs232_codes.begin() + 16, s.rs232_codes.begin() + 17 + n, s.rs232_codes.end());
    s.logo[0] = static_cast<uint8_t>('0' + n);
    return s;
}

bool SameBackedUpParts(const unitsim::UnitState& a, const unitsim::UnitState& b) {
    return a.programs == b.programs && a.presets == b.presets && a.ir_codes == b.ir_codes &&
           a.rs232_codes == b.rs232_codes && a.logo == b.logo;
}

class CtlFleet : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        for (auto& sim : sims_) ASSERT_TRUE(sim.Start()) << sim.LastError();
        sims_[0].SetState(Changed(0));
        sims_[1].SetState(Changed(1));
        unitsim::Faults silent;
        silent.silent = true;
        sims_[2].SetFaults(silent);
    }

    QString Port(int i) const { return QString::fromStdString(sims_[i].DevicePath()); }
    QStringList AllPorts() const {
        QStringList args;
        for (int i = 0; i < 3; ++i) args << QStringLiteral("--port") << Port(i);
        return args;
    }
    QString Folder(int i) const {
        return dir_.filePath(QStringLiteral("venue/") + melkaronctl::unitFolderName(Port(i)));
    }
    QProcessEnvironment Env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
        return e;
    }

    QTemporaryDir dir_;
    std::array<unitsim::Simulator, 3> sims_{unitsim::Simulator(6), unitsim::Simulator(6),
                                            unitsim::Simulator(6)};
};

}  // namespace

TEST(FleetFolders, NamesAreSafeAndTellThePortsApart) {
    EXPECT_EQ(melkaronctl::unitFolderName(QStringLiteral("/dev/ttyUSB0")),
              QStringLiteral("dev_ttyUSB0"));
    EXPECT_EQ(melkaronctl::unitFolderName(QStringLiteral("tcp://10.0.0.7:4001")),
              QStringLiteral("tcp_10.0.0.7_4001"));
    EXPECT_EQ(melkaronctl::unitFolderName(QStringLiteral("rfc2217://[fd00::7]:2217")),
              QStringLiteral("rfc2217_fd00_7_2217"));
    EXPECT_EQ(melkaronctl::unitFolderName(QStringLiteral("../..")), QStringLiteral("port.._.."));
}

TEST(FleetOptions, SeveralPortsOnlyForBackupAndRestore) {
    using melkaronctl::parseCommandLine;
    const QStringList two = {QStringLiteral("--port"), QStringLiteral("/dev/a"),
                             QStringLiteral("--port"), QStringLiteral("/dev/b")};
    EXPECT_TRUE(
        parseCommandLine(two + QStringList{QStringLiteral("backup"), QStringLiteral("d")}).ok());
    EXPECT_FALSE(parseCommandLine(two + QStringList{QStringLiteral("state")}).ok());
    EXPECT_FALSE(parseCommandLine({QStringLiteral("--port"), QStringLiteral("/dev/a"),
                                   QStringLiteral("--port"), QStringLiteral("/dev/a"),
                                   QStringLiteral("backup"), QStringLiteral("d")})
                     .ok());
    EXPECT_FALSE(parseCommandLine({QStringLiteral("--com"), QStringLiteral("1"),
                                   QStringLiteral("restore"), QStringLiteral("d")})
                     .ok());
}

TEST_F(CtlFleet, BackupAndRestoreGoOnWhereOneUnitIsSilentAndNameIt) {
    const QString venue = dir_.filePath(QStringLiteral("venue"));
    const CtlRun backup = RunCtl(AllPorts() + QStringList{QStringLiteral("backup"), venue}, Env());
    EXPECT_EQ(backup.exit, melkaronctl::kExitSomeUnitsFailed) << backup.err.toStdString();
    EXPECT_TRUE(backup.err.contains(QStringLiteral("1 of 3 units failed")))
        << backup.err.toStdString();
    EXPECT_TRUE(backup.err.contains(
        Port(2) + QStringLiteral(": connect: the unit did not reply (No respond.)")))
        << backup.err.toStdString();
    EXPECT_FALSE(QDir(Folder(2)).exists());

    // Each unit's files are the ones its own commands save, byte for byte.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const struct {
            QStringList command;
            const char* file;
        } saves[] = {
            {{QStringLiteral("memory"), QStringLiteral("save")}, melkaronctl::kMemoryFileName},
            {{QStringLiteral("presets"), QStringLiteral("save")}, melkaronctl::kPresetsFileName},
            {{QStringLiteral("ir"), QStringLiteral("save")}, melkaronctl::kInfraredFileName},
            {{QStringLiteral("rs232"), QStringLiteral("save")}, melkaronctl::kSerialFileName},
        };
        for (const auto& s : saves) {
            const QString alone = dir_.filePath(QStringLiteral("alone_") + QLatin1String(s.file));
            const CtlRun r = RunCtl(
                QStringList{QStringLiteral("--port"), Port(i)} + s.command + QStringList{alone},
                Env());
            ASSERT_EQ(r.exit, 0) << r.err.toStdString();
            EXPECT_EQ(ReadAll(QDir(Folder(i)).filePath(QLatin1String(s.file))), ReadAll(alone))
                << s.file;
        }
        const QByteArray logo = ReadAll(QDir(Folder(i)).filePath(melkaronctl::kLogoFileName));
        const auto& unit = sims_[i].State().logo;
        EXPECT_EQ(logo, QByteArray(reinterpret_cast<const char*>(unit.data()), 20) + '\n' +
                            QByteArray(reinterpret_cast<const char*>(unit.data()) + 20, 20) + '\n');
    }

    // The units change; the restore brings back what the backup holds.
    const unitsim::UnitState before[2] = {sims_[0].State(), sims_[1].State()};
    sims_[0].SetState(Changed(3));
    sims_[1].SetState(Changed(4));
    QFile list(dir_.filePath(QStringLiteral("ports")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("# the venue\n" + Port(0).toUtf8() + "\n\n" + Port(1).toUtf8() + "\n" +
               Port(2).toUtf8() + "\n");
    list.close();
    const uint64_t silentBefore = sims_[2].GetCounters().bytes_received;
    const CtlRun restore = RunCtl({QStringLiteral("--ports"), list.fileName(),
                                   QStringLiteral("--json"), QStringLiteral("restore"), venue},
                                  Env());
    EXPECT_EQ(restore.exit, melkaronctl::kExitSomeUnitsFailed) << restore.err.toStdString();
    EXPECT_TRUE(restore.err.contains(Port(2))) << restore.err.toStdString();
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(SameBackedUpParts(sims_[i].State(), before[i])) << i;

    const QJsonArray units = QJsonDocument::fromJson(restore.out.toUtf8()).array();
    ASSERT_EQ(units.size(), 3);
    EXPECT_TRUE(units[0].toObject().value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(units[1].toObject().value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(units[2].toObject().value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(units[2].toObject().value(QStringLiteral("port")).toString(), Port(2));
    // The silent unit's restore never reached it: its files were missing.
    EXPECT_TRUE(units[2]
                    .toObject()
                    .value(QStringLiteral("error"))
                    .toString()
                    .contains(QStringLiteral("nothing was sent")));
    EXPECT_EQ(sims_[2].GetCounters().bytes_received, silentBefore);
    // Each unit's memory went into a backup folder of its own first.
    for (int i = 0; i < 2; ++i) {
        const QDir backups(dir_.filePath(QStringLiteral("data/MORAVINTHELIC/Melkaron/backups/") +
                                         melkaronctl::unitFolderName(Port(i))));
        EXPECT_EQ(backups.entryList({QStringLiteral("memory-*.mf")}, QDir::Files).size(), 1) << i;
    }
}

namespace {

// Every byte the unit sent in a `--trace` run, in order.
QByteArray ReceivedInTrace(const QString& trace) {
    static const QRegularExpression rx(
        QStringLiteral("^ *\\d+\\.\\d{3} ms  RX  ((?:[0-9A-F]{2} ?)+)"));
    QByteArray bytes;
    for (const QString& line : trace.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = rx.match(line);
        if (m.hasMatch()) bytes += QByteArray::fromHex(m.captured(1).toLatin1());
    }
    return bytes;
}

const QByteArray kPartNames[] = {melkaronctl::kMemoryFileName, melkaronctl::kPresetsFileName,
                                 melkaronctl::kInfraredFileName, melkaronctl::kSerialFileName,
                                 melkaronctl::kLogoFileName};

}  // namespace

// A line that flips single bits: the logo, like every other part, is read
// until two reads agree, and a logo no two reads agree on writes no file.
TEST_F(CtlFleet, AFlippedBitInTheLogoIsOutvotedOrNoFileIsWritten) {
    unitsim::Simulator& sim = sims_[0];
    const QStringList backup{QStringLiteral("--port"), Port(0), QStringLiteral("backup"),
                             dir_.filePath(QStringLiteral("venue"))};
    auto run = [&](std::vector<uint64_t> flips) {
        unitsim::Faults f;
        f.flip_bytes = std::move(flips);
        sim.SetFaults(f);
        return RunCtl(backup, Env());
    };
    CtlRun r = run({});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const uint64_t clean = sim.GetCounters().reply_bytes;
    const QString logoFile = QDir(Folder(0)).filePath(melkaronctl::kLogoFileName);
    const QByteArray logo = ReadAll(logoFile);

    // The logo is the last read, the disconnect's answer after it; the
    // trace of `logo` shows how long that answer is.
    const auto& unitLogo = sim.State().logo;
    const QByteArray logoBytes(reinterpret_cast<const char*>(unitLogo.data()), 40);
    sim.SetFaults(unitsim::Faults{});
    const CtlRun traced = RunCtl(
        {QStringLiteral("--port"), Port(0), QStringLiteral("--trace"), QStringLiteral("logo")},
        Env());
    ASSERT_EQ(traced.exit, 0) << traced.err.toStdString();
    const QByteArray received = ReceivedInTrace(traced.err);
    const qsizetype at = received.lastIndexOf(logoBytes);
    ASSERT_GE(at, 0) << traced.err.toStdString();
    const uint64_t tail = static_cast<uint64_t>(received.size() - at - 40);
    // The middle of the second read's logo.
    const uint64_t inSecond = clean - tail - 20;

    r = run({inSecond});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    ASSERT_EQ(sim.GetCounters().bytes_flipped, 1u);
    const uint64_t perRead = sim.GetCounters().reply_bytes - clean;
    EXPECT_GE(perRead, 40u) << "a third read";
    EXPECT_EQ(ReadAll(logoFile), logo);

    // No two reads agree: the old files stay.
    QByteArray old[std::size(kPartNames)];
    for (size_t i = 0; i < std::size(kPartNames); ++i) {
        const QString path = QDir(Folder(0)).filePath(QLatin1String(kPartNames[i]));
        old[i] = "kept " + kPartNames[i];
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(old[i]);
    }
    const uint64_t flipped = sim.GetCounters().bytes_flipped;
    r = run({inSecond - perRead, inSecond + 1, inSecond + perRead + 2});
    EXPECT_EQ(r.exit, melkaronctl::kExitSomeUnitsFailed);
    EXPECT_EQ(sim.GetCounters().bytes_flipped, flipped + 3);
    EXPECT_TRUE(r.err.contains(Port(0) + QStringLiteral(": logo: could not be read: the reads gave "
                                                        "different data, so the line is "
                                                        "unreliable; no file was written")))
        << r.err.toStdString();
    for (size_t i = 0; i < std::size(kPartNames); ++i) {
        EXPECT_EQ(ReadAll(QDir(Folder(0)).filePath(QLatin1String(kPartNames[i]))), old[i]);
    }
}

// SIGINT while two units are backed up: each is told to cancel and
// disconnected, no file is written, and the error names what each did.
TEST_F(CtlFleet, AnInterruptedBackupCancelsAndDisconnectsEveryUnit) {
    unitsim::Faults slow;
    slow.reply_delay_ms = 20;  // the memory reads take well over a second
    for (int i = 0; i < 2; ++i) {
        sims_[i].SetFaults(slow);
        sims_[i].ClearLog();
    }
    const QString venue = dir_.filePath(QStringLiteral("venue"));
    Running run({QStringLiteral("--port"), Port(0), QStringLiteral("--port"), Port(1),
                 QStringLiteral("backup"), venue},
                Env());
    ASSERT_TRUE(run.started());
    // Disconnect, connect, the memory read; then three blocks asked for.
    for (int i = 0; i < 2; ++i) {
        const uint64_t frames = sims_[i].GetCounters().frames_received + 3;
        ASSERT_TRUE(sims_[i].WaitForCounters(
            [frames](const unitsim::Counters& c) { return c.frames_received >= frames; },
            std::chrono::seconds(20)));
        const uint64_t at = sims_[i].GetCounters().bytes_received;
        ASSERT_TRUE(sims_[i].WaitForBytes(at + 3, std::chrono::seconds(20)));
    }
    run.signal(SIGINT);
    const CtlRun r = run.finish();
    EXPECT_EQ(r.exit, 130) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();

    const std::vector<uint8_t> disconnect{0x30, 0x00};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> bytes = sims_[i].ReceivedBytes();
        EXPECT_NE(std::find(bytes.begin(), bytes.end(), LINK_CANCEL), bytes.end());
        const auto frames = sims_[i].ReceivedFrames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back(), disconnect);
        EXPECT_FALSE(QDir(Folder(i)).exists());
    }
    const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.err.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("melkaronctl: backup: interrupted"));
    for (int i = 0; i < 2; ++i) {
        const QRegularExpression line(
            QStringLiteral("^  %1: interrupted during [^;]+; no file was written$")
                .arg(QRegularExpression::escape(Port(i))));
        EXPECT_TRUE(line.match(lines[1 + i]).hasMatch()) << lines[1 + i].toStdString();
    }
}

// A logo.txt the unit's display cannot show is refused as `logo set`
// refuses it, before anything goes to the unit.
TEST_F(CtlFleet, ARestoreRefusesALogoTheDisplayCannotShow) {
    const QString venue = dir_.filePath(QStringLiteral("venue"));
    const CtlRun backup =
        RunCtl({QStringLiteral("--port"), Port(0), QStringLiteral("backup"), venue}, Env());
    ASSERT_EQ(backup.exit, 0) << backup.err.toStdString();
    const QString logoFile = QDir(Folder(0)).filePath(melkaronctl::kLogoFileName);
    // Two lines of 20 bytes, as a backup writes them.
    auto file = [](QByteArray line1, QByteArray line2) {
        return line1.leftJustified(20, ' ') + '\n' + line2.leftJustified(20, ' ') + '\n';
    };
    const struct {
        QByteArray logo;
        const char* why;
    } cases[] = {
        {file("\x1b[2J\x1b[31mHACKED", "x"), "line 1 holds a control character (\\x1b)"},
        {file("x", QByteArray("NUL\0inside", 10)), "line 2 holds a control character (\\x00)"},
        {file("bell\x07", "x"), "line 1 holds a control character (\\x07)"},
        {file("x", "delete\x7f"), "line 2 holds a control character (\\x7f)"},
        {file("\xff\xff", "x"), "line 1 holds characters the unit's display cannot show"},
        {file("\xd6\xd0\xce\xc4", "x"),
         "line 1 holds characters the unit's display cannot show: \xe4\xb8\xad \xe6\x96\x87"},
        {"short\n" + file("x", "x"), "must hold two lines of 20 bytes"},
    };
    const uint64_t before = sims_[0].GetCounters().bytes_received;
    const unitsim::UnitState state = sims_[0].State();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QFile f(logoFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.logo);
        f.close();
        const CtlRun r =
            RunCtl({QStringLiteral("--port"), Port(0), QStringLiteral("restore"), venue}, Env());
        EXPECT_EQ(r.exit, melkaronctl::kExitSomeUnitsFailed);
        EXPECT_TRUE(
            r.err.contains(QStringLiteral("%1: %2").arg(logoFile, QString::fromUtf8(c.why))))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("; nothing was sent"))) << r.err.toStdString();
        // Escaped, never raw, in the message too.
        EXPECT_FALSE(r.err.contains(QChar(0x1b)));
    }
    EXPECT_EQ(sims_[0].GetCounters().bytes_received, before);
    EXPECT_EQ(sims_[0].State(), state);
}
