/*
 * Installs Qt's own Chinese translation from Qt's translations folder, or removes it for English,
 * so that at most one such translator is in place at a time.
 */
#include "melkaron/ui/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace melkaron {

void applyQtTranslations(bool english) {
    // Owned by the application object, so it goes with it.
    static QPointer<QTranslator> installed;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    if (english) return;
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A failed load leaves no translator installed, because the earlier one is already
        // removed, so Qt's texts stay English.
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
}

}  // namespace melkaron
