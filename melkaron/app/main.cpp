#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>

#include "melkaron/app/aboutdlg.h"
#include "melkaron/app/commandline.h"
#include "melkaron/app/tovarapp.h"
#include "melkaron/core/settings.h"
#include "senlink/senlink.h"

namespace {

// Test-only (the start-up benchmark): with MELKARON_EXIT_AFTER_FIRST_PAINT=1
// the program says "first paint" on standard output once the panel has
// painted for the first time, and ends.
class ExitAfterFirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->inherits("CTovarView") && !m_quitting) {
            m_quitting = true;
            // Queued: the paint under way, the panel's children included,
            // completes first.
            QTimer::singleShot(0, qApp, [] {
                std::fputs("first paint\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool m_quitting = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    // Before QApplication: it aborts without a display, and --help must not.
    int exitCode = 0;
    if (melkaron::answerCommandLine(melkaron::parseCommandLine(melkaron::argumentsOf(argc, argv)),
                                    &exitCode)) {
        return exitCode;
    }

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(melkaron::kProductName));
    QApplication::setOrganizationName(QString::fromLatin1(melkaron::kMakerName));
    // Lets Wayland match the window with melkaron.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("melkaron"));
    QApplication::setWindowIcon(melkaron::appIcon());

    ExitAfterFirstPaint exitAfterFirstPaint;
    if (qgetenv("MELKARON_EXIT_AFTER_FIRST_PAINT") == "1")
        qapp.installEventFilter(&exitAfterFirstPaint);

    CTovarApp app;
    if (!app.initInstance(QApplication::arguments())) return app.exitCode();
    const int code = QApplication::exec();
    app.exitInstance();
    return code;
}
