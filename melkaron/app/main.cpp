#include <QApplication>
#include <QTimer>

#include "melkaron/app/aboutdlg.h"
#include "melkaron/app/commandline.h"
#include "melkaron/app/testhooks.h"
#include "melkaron/app/tovarapp.h"
#include "melkaron/ui/settings.h"
#include "senlink/senlink.h"

int main(int argc, char* argv[]) {
    // Before QApplication: it aborts without a display, and --help must not.
    int exitCode = 0;
    if (melkaron::answerCommandLine(melkaron::parseCommandLine(melkaron::argumentsOf(argc, argv)),
                                    &exitCode)) {
        return exitCode;
    }

    // The menu lives inside the fixed frame (never a global menu bar): no
    // platform menu bar is looked for at start.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(melkaron::kProductName));
    QApplication::setOrganizationName(QString::fromLatin1(melkaron::kMakerName));
    // Lets Wayland match the window with melkaron.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("melkaron"));
    melkaron::installTestHooks(qapp);

    CTovarApp app;
    // The frame sets the icon after its first paint; a message before the
    // frame exists gets it from here.
    QTimer::singleShot(0, &qapp, [&app] {
        if (!app.mainFrame()) QApplication::setWindowIcon(melkaron::appIcon());
    });
    if (!app.initInstance(QApplication::arguments(), CTovarApp::StartMode::KeptWindowFirst)) {
        return app.exitCode();
    }
    const int code = QApplication::exec();
    app.exitInstance();
    return code;
}
