// backup and restore of a venue: three simulated units, one of them silent,
// through the built melkaronctl.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <memory>

#include "ctl_support.h"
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
    EXPECT_TRUE(backup.err.contains(Port(2) + QStringLiteral(": connect: No respond.")))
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
