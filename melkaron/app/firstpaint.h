#pragma once
// Test-only (the start-up benchmark): with MELKARON_EXIT_AFTER_FIRST_PAINT=1 a
// program says "first paint" on standard output once a widget of the given
// class (any widget when none is given) has painted for the first time, and
// ends. Header-only so that the benchmark's minimal Qt program can use the
// very same switch without linking anything of ours.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>

namespace melkaron {

class ExitAfterFirstPaint : public QObject {
public:
    explicit ExitAfterFirstPaint(const char* widgetClass = nullptr) : m_widgetClass(widgetClass) {}

    void installIfAsked(QCoreApplication& app) {
        if (qgetenv("MELKARON_EXIT_AFTER_FIRST_PAINT") == "1") app.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_quitting && watched->isWidgetType() &&
            (m_widgetClass == nullptr || watched->inherits(m_widgetClass))) {
            m_quitting = true;
            // Queued: the paint under way, the children included, completes first.
            QTimer::singleShot(0, qApp, [] {
                std::fputs("first paint\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    const char* m_widgetClass;
    bool m_quitting = false;
};

}  // namespace melkaron
