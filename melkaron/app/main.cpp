#include <QApplication>

#include "melkaron/app/aboutdlg.h"
#include "melkaron/app/tovarapp.h"
#include "melkaron/core/settings.h"

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(melkaron::kProductName));
    QApplication::setOrganizationName(QString::fromLatin1(melkaron::kMakerName));
    QApplication::setWindowIcon(melkaron::appIcon());

    CTovarApp app;
    if (!app.initInstance(QApplication::arguments())) return app.exitCode();
    const int code = QApplication::exec();
    app.exitInstance();
    return code;
}
