// What the melkaronctl tests share: the built program run as a child process.
#pragma once

#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

struct CtlRun {
    int exit = -1;
    QString out;
    QString err;
};

inline CtlRun RunCtl(const QStringList& args,
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                     const QByteArray& input = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(MELKARONCTL_PATH), args);
    CtlRun r;
    if (p.waitForStarted(10000)) {
        p.write(input);
        p.closeWriteChannel();
    }
    if (p.state() == QProcess::NotRunning || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = QStringLiteral("melkaronctl did not finish");
        return r;
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// melkaronctl started in the background, for what happens while it works.
class Running {
public:
    Running(const QStringList& args, const QProcessEnvironment& env) {
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(MELKARONCTL_PATH), args);
        m_started = m_process.waitForStarted(10000);
        if (m_started) m_process.closeWriteChannel();
    }
    ~Running() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool started() const { return m_started; }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    CtlRun finish() {
        CtlRun r;
        if (!m_process.waitForFinished(60000)) {
            r.err = QStringLiteral("melkaronctl did not finish");
            return r;
        }
        r.exit = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        r.out = QString::fromUtf8(m_process.readAllStandardOutput());
        r.err = QString::fromUtf8(m_process.readAllStandardError());
        return r;
    }

private:
    QProcess m_process;
    bool m_started = false;
};
