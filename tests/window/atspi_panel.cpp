// The panel as a screen reader hears it, through AT-SPI on a private session
// bus (CTest runs this check under dbus-run-session): every control named by
// its label, with the text the panel shows beside it as its value and its
// range in the same units; toggles with their state; nothing hidden exposed.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <cmath>

#include "melkaron/core/panelrules.h"
#include "melkaron/core/texts.h"
#include "melkaron/panel/geometry.h"
#include "melkaron/ui/qtcore.h"
#include "senlink/senlink.h"
#include "window_support.h"

using namespace wintest;
using melkaron::ControlRow;

namespace {

// The program's accessible objects, as atspi_walk.py sees them.
QJsonObject walk(const Program& program) {
    QProcess p;
    p.start(QStringLiteral(MELKARON_SYSTEM_PYTHON),
            {QStringLiteral(MELKARON_ATSPI_WALK), QString::number(program.pid()),
             QString::number(kTimeoutMs / 1000)});
    if (!p.waitForFinished(3 * kTimeoutMs) || p.exitCode() != 0) {
        qWarning("walk failed: %s", p.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

void collect(const QJsonObject& node, const QString& role, const QString& name,
             QList<QJsonObject>* out) {
    if ((role.isNull() || node.value("role").toString() == role) &&
        (name.isNull() || node.value("name").toString() == name)) {
        out->append(node);
    }
    for (const QJsonValue& child : node.value("children").toArray()) {
        collect(child.toObject(), role, name, out);
    }
}

QList<QJsonObject> find(const QJsonObject& tree, const QString& role,
                        const QString& name = QString()) {
    QList<QJsonObject> out;
    collect(tree, role, name, &out);
    return out;
}

bool hasState(const QJsonObject& node, const char* state) {
    return node.value("states").toArray().contains(QString::fromLatin1(state));
}

// The last text the journal saw on control `id` (lines "edit ID TEXT" or
// "combo ID TEXT").
QString shown(const QStringList& journal, const QString& kind, int id) {
    const QString prefix = QStringLiteral("%1 %2 ").arg(kind).arg(id);
    for (qsizetype i = journal.size() - 1; i >= 0; --i) {
        if (journal[i].startsWith(prefix)) return journal[i].mid(prefix.size());
    }
    return QString();
}

// True when `number` stands for the value whose text is `text`.
bool stands(melkaron::PanelControl c, double number, const QString& text) {
    const melkaron::ParamDef& p = melkaron::paramOf(c);
    for (int v = p.min; v <= p.max; ++v) {
        if (std::abs(melkaron::paramNumber(p, v) - number) < 1e-6 &&
            melkaron::qtText(melkaron::valueText(c, v)) == text) {
            return true;
        }
    }
    return false;
}

// Where what a screen reader hears differs from what the panel shows, in the
// language of the moment.
QStringList differences(const QJsonObject& tree, const QStringList& journal) {
    const bool english = melkaron::isEnglish();
    QStringList faults;
    if (tree.isEmpty()) return {QStringLiteral("no accessible tree")};
    for (const ControlRow& r : melkaron::allRows()) {
        const bool spin = r.mapping == melkaron::Mapping::Spin;
        const melkaron::ParamDef& p = melkaron::paramOf(r.control);
        const QString name = melkaron::qtText(melkaron::paramLabelIn(p, english));
        const QList<QJsonObject> nodes = find(tree, spin ? "spin button" : "slider", name);
        if (nodes.size() != 1) {
            faults << QStringLiteral("%1: %2 objects").arg(name).arg(nodes.size());
            continue;
        }
        const QJsonObject& node = nodes.front();
        const QString text = shown(journal, QStringLiteral("edit"), r.editId);
        if (node.value("text").toString() != text) {
            faults << QStringLiteral("%1 reads \"%2\", the panel shows \"%3\"")
                          .arg(name, node.value("text").toString(), text);
        }
        const QJsonArray value = node.value("value").toArray();
        const double number = value.at(0).toDouble();
        const double low = value.at(1).toDouble();
        const double high = value.at(2).toDouble();
        if (value.size() != 3 || !(low < high) || number < low || number > high) {
            faults << QStringLiteral("%1: value %2 of %3..%4")
                          .arg(name)
                          .arg(number)
                          .arg(low)
                          .arg(high);
        }
        if (!stands(r.control, number, text))
            faults << QStringLiteral("%1: %2 is not \"%3\"").arg(name).arg(number).arg(text);
        if (spin) {
            const QString actions =
                node.value("actions").toVariant().toStringList().join(' ').toLower();
            if (!actions.contains("increase") || !actions.contains("decrease")) {
                faults << name + QStringLiteral(": no step actions: ") + actions;
            }
        }
    }
    for (auto [id, label] :
         {std::pair{1058, melkaron::kTextEchoKind}, std::pair{1059, melkaron::kTextReverbKind}}) {
        const QString name = melkaron::uiTextIn(label, english);
        const QList<QJsonObject> boxes = find(tree, "combo box", name);
        const QString item = shown(journal, QStringLiteral("combo"), id);
        if (boxes.size() != 1 || boxes.front().value("text").toString() != item) {
            faults << QStringLiteral("%1 not found reading \"%2\"").arg(name, item);
        }
    }
    // A check box: its "checked" state below follows a click.
    if (find(tree, "check box", melkaron::uiTextIn(1192, english)).size() != 1) {
        faults << QStringLiteral("no Feedback check box");
    }
    const QList<QJsonObject> user =
        find(tree, "radio button", melkaron::uiTextIn(melkaron::kTextUserTab, english));
    const QList<QJsonObject> preset =
        find(tree, "radio button", melkaron::uiTextIn(melkaron::kTextPresetTab, english));
    if (user.size() != 1 || preset.size() != 1 || !hasState(user.front(), "checked") ||
        hasState(preset.front(), "checked")) {
        faults << QStringLiteral("no USER/Preset switch on USER");
    }
    for (const QJsonObject& button : find(tree, "push button")) {
        if (!hasState(button, "showing")) {
            faults << QStringLiteral("hidden button \"%1\"").arg(button.value("name").toString());
        }
    }
    return faults;
}

// Value changes the program announces, as a screen reader gets them.
class ValueListener {
public:
    // Started before the program: it asks for the listeners as it starts.
    ValueListener() {
        m_process.start(QStringLiteral(MELKARON_SYSTEM_PYTHON),
                        {QStringLiteral(MELKARON_ATSPI_WALK), QStringLiteral("--values")});
        m_ready = waitUntil([&] {
            read();
            return m_lines.contains(QStringLiteral("ready"));
        });
        m_lines.clear();
    }
    ~ValueListener() {
        m_process.terminate();
        if (!m_process.waitForFinished(kTimeoutMs)) m_process.kill();
    }
    bool ready() const { return m_ready; }

    // The announcements of `program` that came since the last call, oldest
    // first.
    QList<QJsonObject> take(const Program& program) {
        read();
        QList<QJsonObject> out;
        for (const QString& text : std::as_const(m_lines)) {
            const QJsonObject line = QJsonDocument::fromJson(text.toUtf8()).object();
            if (line.value("pid").toInteger() == program.pid()) out << line;
        }
        m_lines.clear();
        return out;
    }

private:
    void read() {
        m_process.waitForReadyRead(50);
        while (m_process.canReadLine()) {
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        }
    }

    QProcess m_process;
    QStringList m_lines;
    bool m_ready = false;
};

}  // namespace

class AtspiPanelTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Display> m_display;

private slots:
    void initTestCase() {
        QVERIFY2(!qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty(), "no session bus");
        melkaron::setEnglish(true);
        // Qt speaks AT-SPI without a screen reader running.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        m_display = std::make_unique<Display>();
        QVERIFY2(m_display->ok(), "Xvfb did not start");
    }

    // A fader tells of the user's own move, and keeps quiet when the
    // panel shows what the unit holds.
    void onlyTheUsersMovesAreAnnounced() {
        QTemporaryDir dir;
        Unit unit(dir.path(), {});
        QVERIFY(unit.ok());
        ValueListener listener;
        QVERIFY(listener.ready());
        Program program(*m_display, dir.path(), unit, QStringLiteral("english"));
        QVERIFY(program.waitForPanel());
        const QString name = melkaron::qtText(
            melkaron::paramLabelIn(melkaron::param(melkaron::ParamId::MicVol), true));
        const QRect fader = melkaron::geometry::rectOf(1001);
        // A press low on the track moves the fader down one step.
        const QPoint low = program.onScreen(QPoint(fader.center().x(), fader.bottom() - 4));

        // Heard until the announcement of the value the panel now shows.
        auto clickAndListen = [&] {
            m_display->click(low);
            QList<QJsonObject> heard;
            waitUntil([&] {
                heard += listener.take(program);
                return !heard.isEmpty() &&
                       stands(melkaron::PanelControl::MicVolume,
                              heard.back().value("value").toDouble(),
                              shown(program.journal(), QStringLiteral("edit"), 1042));
            });
            QStringList names;
            for (const QJsonObject& line : heard) names << line.value("name").toString();
            return names;
        };

        QCOMPARE(clickAndListen(), QStringList{name});

        // The connect brings the unit's values onto every control.
        const int linesNow = program.journal().size();
        program.key(QStringLiteral("alt+d"));
        m_display->key(QStringLiteral("c"));
        QVERIFY(!program.waitForLine(QStringLiteral("wait-ended")).isEmpty());
        // Where the click left the panel differing from the unit, the connect
        // asks: it takes the unit's settings.
        if (waitUntil(
                [&] {
                    return !program.journal()
                                .mid(linesNow)
                                .filter(QStringLiteral("box-shown "))
                                .isEmpty();
                },
                5000)) {
            QVERIFY(answerBox(*m_display, program, QStringLiteral("Melkaron"),
                              QStringLiteral("Return")));
        }
        QVERIFY(!program.waitForLine(QStringLiteral("edit 1042 ")).isEmpty());

        QCOMPARE(clickAndListen(), QStringList{name});
    }

    void everyControlReadsAsThePanelShowsIt_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("english") << "english";
        QTest::newRow("chinese") << "chinese";
    }
    void everyControlReadsAsThePanelShowsIt() {
        QFETCH(QString, language);
        const bool english = language == QLatin1String("english");
        // The ratio's texts follow it.
        melkaron::setEnglish(english);
        QTemporaryDir dir;
        Unit unit(dir.path(), {});
        QVERIFY(unit.ok());
        Program program(*m_display, dir.path(), unit, language);
        QVERIFY(program.waitForPanel());
        // Device > Connect by its keys: the panel then shows the unit.
        program.key(QStringLiteral("alt+d"));
        m_display->key(QStringLiteral("c"));
        QVERIFY(!program.waitForLine(QStringLiteral("wait-ended")).isEmpty());

        QJsonObject tree;
        QStringList faults;
        // The panel may still be painting what the connect read: read again
        // until the two agree.
        const bool agree = waitUntil([&] {
            tree = walk(program);
            faults = differences(tree, program.journal());
            return faults.isEmpty();
        });
        QVERIFY2(agree, qPrintable(faults.join('\n')));

        // The read check is a menu item that reads as checked (on by
        // default); its name is its text without the key mark.
        const QString check = melkaron::uiTextIn(melkaron::kTextVerifyReads, english)
                                  .remove(QStringLiteral("(&V)"))
                                  .remove(QLatin1Char('&'));
        QList<QJsonObject> checks;
        for (const QJsonObject& item : find(tree, "menu item")) {
            if (item.value("name").toString().startsWith(check)) checks << item;
        }
        QCOMPARE(checks.size(), 1);
        QVERIFY(hasState(checks.front(), "checked"));

        // A toggle's state follows a click.
        const QString feedback = melkaron::uiTextIn(1192, english);
        const QList<QJsonObject> before = find(tree, "check box", feedback);
        QCOMPARE(before.size(), 1);
        const bool wasOn = hasState(before.front(), "checked");
        m_display->click(program.onScreen(melkaron::geometry::rectOf(1004)));
        QVERIFY(waitUntil([&] {
            const QList<QJsonObject> after = find(walk(program), "check box", feedback);
            return after.size() == 1 && hasState(after.front(), "checked") != wasOn;
        }));
    }
};

QTEST_GUILESS_MAIN(AtspiPanelTest)
#include "atspi_panel.moc"
