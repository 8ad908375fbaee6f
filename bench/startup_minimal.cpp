// The start-up benchmark's baseline: a minimal Qt Widgets program, one window
// of the panel's size. Like melkaron, with MELKARON_EXIT_AFTER_FIRST_PAINT=1
// (test-only) it says "first paint" on standard output once the window has
// painted, and ends. --label puts one line of text in the window.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

#include "melkaron/app/firstpaint.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    melkaron::ExitAfterFirstPaint exitAfterFirstPaint;
    exitAfterFirstPaint.installIfAsked(app);
    const bool label = argc > 1 && std::strcmp(argv[1], "--label") == 0;
    QWidget window;
    if (label) (new QLabel(QStringLiteral("Melkaron"), &window))->move(20, 20);
    window.resize(800, 600);
    window.show();
    return QApplication::exec();
}
