// Real-window checks: the program in a window of its own X server, driven from
// outside with xdotool as a person would, against the simulator on a
// pseudo-terminal. Each check program starts its own Xvfb on a free display,
// so the checks run in parallel. What the program shows that a check cannot
// see from outside (the panel's place on the screen, message boxes, the busy
// window) comes from its test journal (melkaron/app/testjournal.h); what the
// unit holds afterwards comes from the simulator's state file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <string>

#include "unitsim/unit_state.h"

namespace wintest {

inline const QString kProgram = QStringLiteral(MELKARON_PROGRAM);
inline const QString kUnitsim = QStringLiteral(MELKARON_UNITSIM_PROGRAM);

// Long enough for a slow CI machine; a check that passes never waits it out.
constexpr int kTimeoutMs = 20000;

// Polls `done` until it holds or the time is up; true when it held.
template <typename F>
bool waitUntil(F done, int timeoutMs = kTimeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QThread::msleep(20);
    }
    return true;
}

// A private X server: Xvfb on the first free display, told by -displayfd.
class Display {
public:
    Display() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 3);
            if (fds[1] != 3) ::close(fds[1]);
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten",
                     "tcp", "-nolisten", "unix", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (m_pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) m_name = QStringLiteral(":") + QString::fromStdString(number);
    }
    ~Display() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool ok() const { return !m_name.isEmpty(); }
    QString name() const { return m_name; }

    // Runs an X client on this display; its standard output, trimmed.
    QString run(const QString& program, const QStringList& arguments, bool* ok = nullptr) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        const bool done = p.waitForStarted(kTimeoutMs) && p.waitForFinished(kTimeoutMs);
        if (!done) p.kill();
        if (ok) *ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    QString xdotool(const QStringList& arguments, bool* ok = nullptr) const {
        return run(QStringLiteral("xdotool"), arguments, ok);
    }

    // The first window whose name matches `pattern` (a regular expression),
    // waited for; empty when none came.
    QString findWindow(const QString& pattern, int timeoutMs = kTimeoutMs) const {
        QString id;
        waitUntil(
            [&] {
                id = xdotool({"search", "--onlyvisible", "--name", pattern}).section('\n', 0, 0);
                return !id.isEmpty();
            },
            timeoutMs);
        return id;
    }

    void key(const QString& keys) const { xdotool({"key", "--clearmodifiers", keys}); }
    void moveTo(QPoint at) const {
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
    }
    void click(QPoint at) const {
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }
    // Points the keyboard at a window (no window manager runs here).
    void focus(const QString& window) const { xdotool({"windowfocus", "--sync", window}); }
    // The middle of a window, on the screen.
    QPoint centre(const QString& window) const {
        const QString out = xdotool({"getwindowgeometry", "--shell", window});
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString& line : out.split('\n')) {
            const QString value = line.section('=', 1);
            if (line.startsWith("X=")) x = value.toInt();
            if (line.startsWith("Y=")) y = value.toInt();
            if (line.startsWith("WIDTH=")) w = value.toInt();
            if (line.startsWith("HEIGHT=")) h = value.toInt();
        }
        return QPoint(x + w / 2, y + h / 2);
    }

    // A picture of the whole screen, to look at: NAME.png in the build's
    // screenshot folder.
    void screenshot(const QString& name) const {
        const QDir shots(QStringLiteral(MELKARON_SCREENSHOT_DIR));
        shots.mkpath(QStringLiteral("."));
        run(QStringLiteral("import"),
            {"-window", "root", shots.filePath(name + QStringLiteral(".png"))});
    }

private:
    pid_t m_pid = -1;
    QString m_name;
};

// The unit's state file in `dir`, for a Unit started there to begin from.
inline bool saveUnitState(const QString& dir, const unitsim::UnitState& state) {
    std::string error;
    return unitsim::SaveStateFile(QDir(dir).filePath(QStringLiteral("unit.state")).toStdString(),
                                  state, &error);
}

// The simulator on a pseudo-terminal, keeping its state in a file.
class Unit {
public:
    Unit(const QString& dir, const QStringList& switches)
        : m_statePath(QDir(dir).filePath(QStringLiteral("unit.state"))) {
        m_process.setProgram(kUnitsim);
        m_process.setArguments(QStringList{"--state", m_statePath} + switches);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (m_process.waitForStarted(kTimeoutMs) && m_process.waitForReadyRead(kTimeoutMs)) {
            waitUntil([&] { return m_process.canReadLine() || !m_process.waitForReadyRead(100); });
            m_device = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        }
    }
    ~Unit() {
        m_process.terminate();
        if (!m_process.waitForFinished(kTimeoutMs)) m_process.kill();
    }

    QString device() const { return m_device; }
    bool ok() const { return m_device.startsWith(QLatin1Char('/')); }

    // What the unit holds now (the simulator writes the file on each change).
    unitsim::UnitState state() const {
        unitsim::UnitState s;
        std::string error;
        unitsim::LoadStateFile(QFile::encodeName(m_statePath).toStdString(), &s, &error);
        return s;
    }

private:
    QString m_statePath;
    QProcess m_process;
    QString m_device;
};

// The program in a real window, with settings of its own.
class Program {
public:
    // language: "english" or "chinese".
    // moreSettings: lines added to the settings file (sections of their own).
    Program(const Display& display, const QString& dir, const Unit& unit, const QString& language,
            const QStringList& arguments = {}, const QByteArray& moreSettings = {})
        : m_display(display), m_journalPath(QDir(dir).filePath(QStringLiteral("journal.txt"))) {
        QDir(dir).mkpath(QStringLiteral("config/MORAVINTHELIC"));
        QDir(dir).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(QDir(dir).filePath("runtime"), QFileDevice::ReadOwner |
                                                                 QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner);
        QFile conf(QDir(dir).filePath(QStringLiteral("config/MORAVINTHELIC/Melkaron.conf")));
        if (conf.open(QIODevice::WriteOnly)) {
            conf.write("[Settings]\nLanguage=" + language.toLatin1() + "\nRS232Port=1\n" +
                       moreSettings);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), dir);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(dir).filePath("config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(dir).filePath("cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(dir).filePath("data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(dir).filePath("runtime"));
        env.insert(QStringLiteral("MELKARON_TEST_JOURNAL"), m_journalPath);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(dir);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(kProgram, QStringList{"--port", unit.device()} + arguments);
        m_process.waitForStarted(kTimeoutMs);
    }
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kTimeoutMs);
        }
    }

    bool running() const { return m_process.state() == QProcess::Running; }
    // The main window's caption as the window system has it.
    QString caption() const { return m_display.xdotool({"getwindowname", m_window}); }
    qint64 pid() const { return m_process.processId(); }
    // Waits for the program to end by itself; its exit code, or -1.
    int waitForExit(int timeoutMs = kTimeoutMs) {
        if (!m_process.waitForFinished(timeoutMs)) return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // Journal lines not taken yet, up to and including the first that starts
    // with `prefix`, waited for; that line, or empty when none came.
    QString waitForLine(const QString& prefix, int timeoutMs = kTimeoutMs) {
        QString found;
        waitUntil(
            [&] {
                const QStringList lines = journal();
                while (m_taken < lines.size()) {
                    const QString line = lines[m_taken++];
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                }
                return !running();
            },
            timeoutMs);
        return found;
    }
    // Every journal line so far.
    QStringList journal() const {
        QFile file(m_journalPath);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Waits for the main window and the panel; false when they did not come.
    bool waitForPanel() {
        const QString line = waitForLine(QStringLiteral("panel "));
        if (line.isEmpty()) return false;
        m_panel = QPoint(line.section(' ', 1, 1).toInt(), line.section(' ', 2, 2).toInt());
        m_window = m_display.findWindow(QStringLiteral("^Melkaron - "));
        return !m_window.isEmpty();
    }
    QString window() const { return m_window; }
    // A point of the panel (its own coordinates) on the screen.
    QPoint onScreen(QPoint panelPoint) const { return m_panel + panelPoint; }
    QPoint onScreen(const QRect& panelRect) const { return m_panel + panelRect.center(); }

    // Keys to the main window.
    void key(const QString& keys) const {
        m_display.focus(m_window);
        m_display.key(keys);
    }
    // A menu item from the keyboard: the menu's key with Alt, then the item's.
    void command(const QString& menu, const QString& item) const {
        key(QStringLiteral("alt+") + menu);
        m_display.key(item);
    }
    // Device > Connect; true once its wait has ended.
    bool connectToUnit(int timeoutMs = 60000) {
        command(QStringLiteral("d"), QStringLiteral("c"));
        return !waitForLine(QStringLiteral("wait-ended"), timeoutMs).isEmpty();
    }

private:
    const Display& m_display;
    QString m_journalPath;
    QProcess m_process;
    int m_taken = 0;
    QPoint m_panel;
    QString m_window;
};

// Answers the message box that opened last (journal line "box-shown") with
// a key or a click on its default button, and waits until it has closed.
inline bool answerBox(const Display& display, Program& program, const QString& title,
                      const QString& how) {
    const QString window = display.findWindow(QStringLiteral("^%1$").arg(title));
    if (window.isEmpty()) return false;
    if (how == QLatin1String("click")) {
        // The default button sits at the bottom right of a box.
        const QString shell = display.xdotool({"getwindowgeometry", "--shell", window});
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString& line : shell.split('\n')) {
            const int value = line.section('=', 1).toInt();
            if (line.startsWith("X=")) x = value;
            if (line.startsWith("Y=")) y = value;
            if (line.startsWith("WIDTH=")) w = value;
            if (line.startsWith("HEIGHT=")) h = value;
        }
        display.click(QPoint(x + w - 50, y + h - 25));
    } else {
        display.focus(window);
        display.key(how);
    }
    return !program.waitForLine(QStringLiteral("box-closed ")).isEmpty();
}

}  // namespace wintest
