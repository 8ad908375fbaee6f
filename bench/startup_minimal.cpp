// The start-up benchmark's baseline: a minimal Qt Widgets program, one window
// of the panel's size. Like melkaron, with MELKARON_EXIT_AFTER_FIRST_PAINT=1
// (test-only) it says "first paint" on standard output once the window has
// painted, and ends. --label puts one line of text in the window.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

class ExitAfterFirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !m_quitting) {
            m_quitting = true;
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
    QApplication app(argc, argv);
    ExitAfterFirstPaint exitAfterFirstPaint;
    if (qgetenv("MELKARON_EXIT_AFTER_FIRST_PAINT") == "1")
        app.installEventFilter(&exitAfterFirstPaint);
    const bool label = argc > 1 && std::strcmp(argv[1], "--label") == 0;
    QWidget window;
    if (label) (new QLabel(QStringLiteral("Melkaron"), &window))->move(20, 20);
    window.resize(800, 600);
    window.show();
    return QApplication::exec();
}
