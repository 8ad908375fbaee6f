#pragma once
// Test-only (the start-up benchmark): with MELKARON_EXIT_AFTER_FIRST_PAINT=1 a
// program says "first paint: CLASS" on standard output once the first of the
// watched widget classes has painted, "panel live" once a widget of the live
// class has painted (any widget, for both, when none is given), and ends.
// Header-only so that the benchmark's minimal Qt program can use the very
// same switch without linking anything of ours.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>

namespace melkaron {

class ExitAfterFirstPaint : public QObject {
public:
    explicit ExitAfterFirstPaint(const char* liveClass = nullptr, const char* earlyClass = nullptr)
        : m_liveClass(liveClass), m_earlyClass(earlyClass) {}

    void installIfAsked(QCoreApplication& app) {
        if (qgetenv("MELKARON_EXIT_AFTER_FIRST_PAINT") == "1") app.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_quitting || !watched->isWidgetType()) return false;
        const bool live = m_liveClass == nullptr || watched->inherits(m_liveClass);
        const bool early = live || (m_earlyClass != nullptr && watched->inherits(m_earlyClass));
        if (early && !m_firstSaid) {
            m_firstSaid = true;
            const QByteArray line = QByteArray("first paint: ") +
                                    watched->metaObject()->className() + '\n';
            // Queued: the paint under way, the children included, completes first.
            QTimer::singleShot(0, qApp, [line] { say(line.constData()); });
        }
        if (live) {
            m_quitting = true;
            QTimer::singleShot(0, qApp, [] {
                say("panel live\n");
                // What the program does right after its first paint (keeping
                // pictures for the next start) is done before it ends.
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            });
        }
        return false;
    }

private:
    static void say(const char* line) {
        std::fputs(line, stdout);
        std::fflush(stdout);
    }

    const char* m_liveClass;
    const char* m_earlyClass;
    bool m_firstSaid = false;
    bool m_quitting = false;
};

}  // namespace melkaron
