// The panel by keyboard alone: Tab visits the controls in reading order,
// through the program list and on to its buttons, and Shift+Tab goes back
// the same way; Tab never moves about inside the list.
#include <QtTest>
#include <algorithm>

#include "melkaron/panel/geometry.h"
#include "window_support.h"

using namespace wintest;

namespace {

// The panel's reading order by object name: the list's USER and Preset
// halves stand just before the list.
QStringList readingOrder() {
    QStringList names;
    for (int id : melkaron::geometry::kTabOrder) {
        if (id == 1137) names << QStringLiteral("userTab") << QStringLiteral("presetTab");
        names << QString::number(id);
    }
    return names;
}

}  // namespace

class WindowTabOrderTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Display> m_display;

    // Presses `key` and returns the name of the control that took the focus
    // by it.
    static QString press(Program& program, const QString& key) {
        program.key(key);
        const QString how = key.startsWith(QLatin1String("shift")) ? QStringLiteral(" backtab")
                                                                   : QStringLiteral(" tab");
        for (;;) {
            const QString line = program.waitForLine(QStringLiteral("focus "));
            if (line.isEmpty() || line.endsWith(how)) return line.section(' ', 1, 1);
        }
    }

    // The controls `key` visits from `first` until it comes back there.
    static QStringList round(Program& program, const QString& key, const QString& first) {
        QStringList visited{first};
        for (int i = 0; i < 200; ++i) {
            const QString name = press(program, key);
            if (name.isEmpty() || name == first) break;
            visited << name;
        }
        return visited;
    }

private slots:
    void initTestCase() {
        m_display = std::make_unique<Display>();
        QVERIFY2(m_display->ok(), "Xvfb did not start");
    }

    void tabFollowsTheReadingOrderBothWays() {
        QTemporaryDir dir;
        Unit unit(dir.path(), {});
        QVERIFY(unit.ok());
        Program program(*m_display, dir.path(), unit, QStringLiteral("english"));
        QVERIFY(program.waitForPanel());
        // Connected, with a program chosen, every control is open.
        program.key(QStringLiteral("alt+d"));
        m_display->key(QStringLiteral("c"));
        QVERIFY(!program.waitForLine(QStringLiteral("wait-ended")).isEmpty());

        const QStringList order = readingOrder();
        const QString first = order.front();
        QString name;
        for (int i = 0; i < 200 && name != first; ++i) name = press(program, QStringLiteral("Tab"));
        QCOMPARE(name, first);

        const QStringList forward = round(program, QStringLiteral("Tab"), first);
        // USER and Preset are one stop, the chosen one; the arrows switch.
        // The ratio opens only while both kinds are on, which the unit's
        // effect is not.
        QStringList expected = order;
        expected.removeAll(QStringLiteral("presetTab"));
        expected.removeAll(QStringLiteral("1146"));
        QVERIFY2(forward == expected, qPrintable(forward.join(' ')));

        QStringList backward = round(program, QStringLiteral("shift+Tab"), first);
        std::reverse(backward.begin() + 1, backward.end());
        QCOMPARE(backward, forward);
    }
};

QTEST_GUILESS_MAIN(WindowTabOrderTest)
#include "window_tab_order.moc"
