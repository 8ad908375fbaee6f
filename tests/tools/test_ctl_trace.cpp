// melkaronctl --trace against the simulated unit: the exchange on standard
// error, named, with the command's own output and exit status unchanged.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include "senlink/senlink.h"
#include "tools/ctl_options.h"
#include "unitsim/simulator.h"

namespace {

struct TraceRun {
    int exit = -1;
    QString out;
    QString err;
};

TraceRun ctl(const unitsim::Simulator& sim, const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(MELKARONCTL_PATH),
            QStringList{QStringLiteral("--port"), QString::fromStdString(sim.DevicePath())} + args);
    TraceRun r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// "    12.345 ms  TX  53 77 ...  name"
const QRegularExpression kLine(
    QStringLiteral("^ *(\\d+\\.\\d{3}) ms  (TX|RX)  ((?:[0-9A-F]{2} ?)+) +(\\S.*)$"));

struct Line {
    double ms;
    QString dir;
    QString hex;
    QString name;
};

std::vector<Line> traceLines(const QString& err) {
    std::vector<Line> lines;
    for (const QString& text : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = kLine.match(text);
        EXPECT_TRUE(m.hasMatch()) << text.toStdString();
        if (!m.hasMatch()) continue;
        lines.push_back(
            {m.captured(1).toDouble(), m.captured(2), m.captured(3).trimmed(), m.captured(4)});
    }
    return lines;
}

bool has(const std::vector<Line>& lines, const char* dir, const QString& name) {
    for (const Line& l : lines) {
        if (l.dir == QLatin1String(dir) && l.name.startsWith(name)) return true;
    }
    return false;
}

class CtlTrace : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.Start()) << sim.LastError(); }
    unitsim::Simulator sim;
};

TEST_F(CtlTrace, StatePrintsTheExchangeOnStandardError) {
    const TraceRun r = ctl(sim, {QStringLiteral("--trace"), QStringLiteral("state")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(r.out.toUtf8()).isObject()) << r.out.toStdString();

    const std::vector<Line> lines = traceLines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().ms, 0.0);
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i].ms, lines[i - 1].ms);
    EXPECT_EQ(lines.front().dir, QStringLiteral("TX"));
    EXPECT_EQ(lines.front().name, QStringLiteral("connection attention"));
    EXPECT_TRUE(has(lines, "TX", QStringLiteral("ConnectDevice")));
    EXPECT_TRUE(has(lines, "RX", QStringLiteral("connect status")));
    EXPECT_TRUE(has(lines, "TX", QStringLiteral("SendCurrentFromMCU")));
    EXPECT_TRUE(has(lines, "RX", QStringLiteral("ready")));
    EXPECT_TRUE(has(lines, "RX", QStringLiteral("acknowledge")));
    EXPECT_TRUE(has(lines, "TX", QStringLiteral("execute")));
    EXPECT_TRUE(has(lines, "TX", QStringLiteral("DisConnectDevice")));

    // The whole 150-byte record on one line, after its request.
    size_t request = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].name == QStringLiteral("SendCurrentFromMCU")) request = i;
        if (lines[i].name == QStringLiteral("current-state record")) {
            EXPECT_LT(request, i);
            EXPECT_EQ(lines[i].hex.split(QLatin1Char(' ')).size(), kCurrentStateSize);
        }
    }
    EXPECT_LT(request, lines.size());
}

TEST_F(CtlTrace, SetNamesTheParameterItSends) {
    const TraceRun r = ctl(sim, {QStringLiteral("--trace"), QStringLiteral("set"),
                                 QStringLiteral("mic_vol"), QStringLiteral("26")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const std::vector<Line> lines = traceLines(r.err);
    bool sent = false;
    for (const Line& l : lines) {
        if (l.name.startsWith(QStringLiteral("SendParam 53 D9 mic_vol = 0x1A"))) {
            sent = true;
            EXPECT_EQ(l.hex, QStringLiteral("53 77 C0 14 03 53 D9 1A 46 53 77 C0 A5"));
        }
    }
    EXPECT_TRUE(sent) << r.err.toStdString();
}

TEST_F(CtlTrace, WithoutTheOptionNothingIsTraced) {
    const TraceRun r = ctl(sim, {QStringLiteral("state")});
    ASSERT_EQ(r.exit, 0);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

TEST_F(CtlTrace, ASilentUnitShowsTheAttemptsAndTheError) {
    unitsim::Faults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    const TraceRun r = ctl(sim, {QStringLiteral("--trace"), QStringLiteral("state")});
    EXPECT_EQ(r.exit, melkaronctl::kExitDevice);
    const std::vector<Line> lines = traceLines(r.err.section(QStringLiteral("melkaronctl:"), 0, 0));
    EXPECT_TRUE(has(lines, "TX", QStringLiteral("connection attention")));
    EXPECT_TRUE(has(lines, "TX", QStringLiteral("cancel")));
    EXPECT_FALSE(has(lines, "RX", QString()));
    // The error line comes after the trace.
    EXPECT_TRUE(r.err.endsWith(
        QStringLiteral("melkaronctl: connect: the unit did not reply (No respond.)\n")))
        << r.err.toStdString();
}

TEST(CtlTraceHelp, NamesTheOption) {
    EXPECT_TRUE(melkaronctl::helpText().contains(QStringLiteral("--trace")));
    const melkaronctl::ParseResult p =
        melkaronctl::parseCommandLine({QStringLiteral("--port"), QStringLiteral("/dev/null"),
                                       QStringLiteral("--trace"), QStringLiteral("state")});
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(p.invocation.trace);
}

}  // namespace
