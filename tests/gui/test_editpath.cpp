// One table over the parameter table: every parameter the panel, Device
// Settings and melkaronctl set can change gives, from each front end and
// for the same value, the same record value and the same bytes on the wire.
#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QSlider>
#include <QtTest>
#include <memory>
#include <optional>

#include "melkaron/core/panelrules.h"
#include "melkaron/dialogs/dlgconfig.h"
#include "melkaron/ui/effectparamlist.h"
#include "melkaron/ui/panelwidgets.h"
#include "panel_support.h"

using namespace melkaron;

namespace {

using Frame = std::vector<uint8_t>;

// The controls of Device Settings, by parameter (Part of the dialog's layout
// the test knows from its ids).
struct DialogControl {
    ParamId id;
    int controlId;
    // Kind picks how throughDialog drives the control: a spin is stepped, a combo is set by item
    // data, and a check box is clicked.
    enum Kind { Spin, Combo, Check } kind;
};
// Each controlId is the object name findChild looks up in the dialog; a parameter missing here
// makes throughDialog return nullopt.
constexpr DialogControl kDialog[] = {
    {ParamId::MicMaxVol, 1056, DialogControl::Spin},
    {ParamId::MicInitVol, 1054, DialogControl::Spin},
    {ParamId::EffMaxVol, 1069, DialogControl::Spin},
    {ParamId::EffInitVol, 1071, DialogControl::Spin},
    {ParamId::MicGate, 1078, DialogControl::Spin},
    {ParamId::MicHpf, 1449, DialogControl::Spin},
    {ParamId::MusicMaxVol, 1061, DialogControl::Spin},
    {ParamId::MusicInitVol, 1063, DialogControl::Spin},
    {ParamId::SubwMaxVol, 1074, DialogControl::Spin},
    {ParamId::SubwInitVol, 1076, DialogControl::Spin},
    {ParamId::MusicGate, 1080, DialogControl::Spin},
    {ParamId::MusicHpf, 1452, DialogControl::Spin},
    {ParamId::SingSubwVol, 1182, DialogControl::Spin},
    {ParamId::DiscSubwVol, 1184, DialogControl::Spin},
    {ParamId::CenterVol, 1229, DialogControl::Spin},
    {ParamId::CenterTrimB, 1238, DialogControl::Spin},
    {ParamId::CenterTrimA, 1249, DialogControl::Spin},
    {ParamId::CenterEffVol, 1455, DialogControl::Spin},
    {ParamId::ExcLevel, 1434, DialogControl::Spin},
    {ParamId::ExcSens, 1436, DialogControl::Spin},
    {ParamId::ExcGain, 1438, DialogControl::Spin},
    {ParamId::ExcAttack, 1440, DialogControl::Spin},
    {ParamId::ExcRelease, 1442, DialogControl::Spin},
    {ParamId::LineInput, 1123, DialogControl::Combo},
    {ParamId::OperMode, 1188, DialogControl::Combo},
    {ParamId::RemoteInput, 1240, DialogControl::Combo},
    {ParamId::RemoteRecall, 1242, DialogControl::Combo},
    {ParamId::AudioSpeed, 1244, DialogControl::Combo},
    {ParamId::EffectIniMode, 1246, DialogControl::Combo},
    {ParamId::ExcOn, 1427, DialogControl::Check},
    {ParamId::AutoLock, 1417, DialogControl::Check},
};

// Linear search returning the first entry for the parameter, or nullptr; used both to choose the
// data rows and to dispatch in throughDialog.
const DialogControl* dialogControl(ParamId id) {
    for (const DialogControl& c : kDialog) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// The same search over the panel's rows, matched on ControlRow::param; nullptr when the panel has
// no slider or spin row for it.
const ControlRow* panelRow(ParamId id) {
    for (const ControlRow& r : allRows()) {
        if (r.param == id) return &r;
    }
    return nullptr;
}

// A sample of the sub-parameters: the multi-tap echo with a reverb shows
// them all.
constexpr int kSubSample[] = {0, 7, 14, 22, 33, 39, 45, 50};
constexpr uint8_t kEffectType = 0x8E;

// Offset from EffectSub0: EffectSub0 + 7 gives 7, and any id outside [0, kEffSubCount) gives -1,
// so the sub-parameter ids must be contiguous from EffectSub0.
int subIndex(ParamId id) {
    const int i = static_cast<int>(id) - static_cast<int>(ParamId::EffectSub0);
    return i >= 0 && i < kEffSubCount ? i : -1;
}

}  // namespace

// Each data row moves one parameter from the same baseline through up to three front ends and
// compares what each left in the record and on the wire.
class EditPathTest : public QObject, public PanelOnUnit {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyFrontEndGivesTheSameValueAndBytes_data();
    void everyFrontEndGivesTheSameValueAndBytes();

private:
    // One front end's result; front names it in failure messages, and an empty frame means nothing
    // was sent.
    struct Reached {
        QString front;
        std::optional<int> value;  // in the record (not known for the tool)
        Frame frame;
    };

    CQVDATA& data() { return m_doc->data(); }
    void baseline(ParamId id, int value);
    std::optional<Reached> throughPanel(ParamId id, int value);
    std::optional<Reached> throughDialog(ParamId id, int value);
    std::optional<Reached> throughTool(ParamId id, int value);
    Frame lastFrame();

    std::unique_ptr<CDlgConfig> m_dialog;
    // A second unit for melkaronctl, so the tool's traffic stays out of m_sim's log.
    unitsim::Simulator m_toolUnit{6};
};

// Order matters: the panel is connected before the editor changes the effect and maxima, the view
// is reinitialised after those changes, and the dialog is built last.
void EditPathTest::initTestCase() {
    openPanel();
    // A failure recorded by openPanel ends setup here; nothing below can run without the panel.
    if (QTest::currentTestFailed()) return;
    m_view->onConnect();
    QCOMPARE(data().connected, 1);
    m_doc->editor().setEffect(echoKind(kEffectType), reverbKind(kEffectType));
    // Maxima open: every value has a range to move in.
    for (const auto& [id, v] : {std::pair{ParamId::MicMaxVol, 32},
                                {ParamId::EffMaxVol, 30},
                                {ParamId::MusicMaxVol, 30},
                                {ParamId::SubwMaxVol, 0},
                                {ParamId::CenterTrimA, 30},
                                {ParamId::ExcGain, 24}}) {
        m_doc->editor().set(id, v);
    }
    QCOMPARE(data().eff_type, kEffectType);
    m_view->reinitialise();
    m_dialog = std::make_unique<CDlgConfig>(*m_doc);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QVERIFY(m_toolUnit.Start());
    // Setup messages are dropped, because every row requires m_messages to be empty at its end.
    m_messages.clear();
}

void EditPathTest::cleanupTestCase() {
    m_dialog.reset();
    m_toolUnit.Stop();
    closePanel();
}

// Sub-parameters are taken only at the sampled indices; any other parameter is kept only if
// something beside the tool reaches it: a panel row, a dialog control, or the Pitch and MicSwitch
// buttons.
void EditPathTest::everyFrontEndGivesTheSameValueAndBytes_data() {
    QTest::addColumn<int>("param");
    for (const ParamDef& p : allParams()) {
        const int sub = subIndex(p.id);
        if (sub >= 0 &&
            std::find(std::begin(kSubSample), std::end(kSubSample), sub) == std::end(kSubSample)) {
            continue;
        }
        // Reached by a second front end beside the tool.
        if (sub < 0 && !panelRow(p.id) && !dialogControl(p.id) && p.id != ParamId::Pitch &&
            p.id != ParamId::MicSwitch) {
            continue;
        }
        QTest::newRow(p.name) << static_cast<int>(p.id);
    }
}

void EditPathTest::everyFrontEndGivesTheSameValueAndBytes() {
    QFETCH(int, param);
    const auto id = static_cast<ParamId>(param);
    const ParamDef& p = melkaron::param(id);
    // Two values the parameter may hold now, the second the one to reach.
    int from = 0;
    int to = 1;
    // Choice parameters go from the first choice to the second; ranged ones from one third to two
    // thirds, e.g. lo 0, hi 30 gives 10 then 20. A range one wide or less keeps 0 and 1.
    if (p.choiceCount > 1) {
        from = p.choices[0].value;
        to = p.choices[1].value;
    } else if (id == ParamId::Pitch) {
        from = 10;
        to = kPitchNatural;
    } else if (const Range r = valueRange(data(), p); r.hi - r.lo > 1) {
        from = r.lo + (r.hi - r.lo) / 3;
        to = r.lo + (r.hi - r.lo) * 2 / 3;
    }
    // Guards against two choices sharing a value, which would make the row prove nothing.
    QVERIFY(from != to);

    QList<Reached> reached;
    for (auto way :
         {&EditPathTest::throughPanel, &EditPathTest::throughDialog, &EditPathTest::throughTool}) {
        // Baseline is restored before each front end, so each starts at `from` and lastFrame sees
        // only that front end's frame.
        baseline(id, from);
        // nullopt means the front end cannot reach the parameter; it is left out, not failed.
        if (const std::optional<Reached> r = (this->*way)(id, to)) reached << *r;
    }
    // With fewer than two results the byte comparison would compare nothing.
    QVERIFY2(reached.size() >= 2, "fewer than two front ends reach it");
    for (const Reached& r : reached) {
        QVERIFY2(!r.frame.empty(), qPrintable(r.front + " sent nothing"));
        // Every frame is compared with the first collected, normally the panel's.
        QVERIFY2(r.frame == reached[0].frame,
                 qPrintable(r.front + " sent other bytes than " + reached[0].front));
        // The value is checked only where it is known; the tool gives none.
        if (r.value) QCOMPARE(*r.value, to);
    }
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).text));
}

// Entry::Given records the value without driving a front end; only m_sim's log is cleared, the
// tool's unit is cleared in throughTool.
void EditPathTest::baseline(ParamId id, int value) {
    m_doc->editor().set(id, value, Entry::Given);
    m_sim.ClearLog();
}

// Only the last frame counts; an empty log gives an empty frame, which the test reports as sending
// nothing.
Frame EditPathTest::lastFrame() {
    const auto frames = m_sim.ReceivedFrames();
    return frames.empty() ? Frame{} : frames.back();
}

std::optional<EditPathTest::Reached> EditPathTest::throughPanel(ParamId id, int value) {
    const int sub = subIndex(id);
    // A sub-parameter is edited by choosing its row in the effect list, found by matching
    // mic_GetSubFix for the current effect, then moving the one shared value slider.
    if (sub >= 0) {
        auto* list = m_view->findChild<EffectParamList*>(QStringLiteral("1057"));
        int row = 0;
        while (data().mic_GetSubFix(data().eff_type, row) != sub) ++row;
        list->setCurrentItem(list->topLevelItem(row));
        emit list->rowChosen(row);
        m_view->findChild<QSlider*>(QStringLiteral("1016"))->setValue(value);
    } else if (id == ParamId::Pitch) {
        m_view->findChild<QAbstractButton*>(QStringLiteral("1115"))->click();
    } else if (id == ParamId::MicSwitch) {
        m_view->findChild<QAbstractButton*>(QStringLiteral("1004"))->click();
    } else if (const ControlRow* r = panelRow(id)) {
        // A slider takes a position from positionOf; otherwise a SpinButtons gets the step
        // difference, e.g. position 10 and value 20 give a step of +10.
        if (auto* slider = m_view->findChild<QSlider*>(QString::number(r->sliderId))) {
            slider->setValue(positionOf(r->control, value));
        } else {
            auto* spin = m_view->findChild<SpinButtons*>(QString::number(r->sliderId));
            emit spin->stepRequested(value - spin->position());
        }
    } else {
        return std::nullopt;
    }
    // The record is read back through paramValue, not from the control.
    return Reached{QStringLiteral("the panel"), paramValue(data(), param(id)), lastFrame()};
}

std::optional<EditPathTest::Reached> EditPathTest::throughDialog(ParamId id, int value) {
    const DialogControl* c = dialogControl(id);
    if (!c) return std::nullopt;
    const QString name = QString::number(c->controlId);
    switch (c->kind) {
        case DialogControl::Spin: {
            auto* spin = m_dialog->findChild<SpinButtons*>(name);
            emit spin->stepRequested(value - spin->position());
            break;
        }
        case DialogControl::Combo: {
            auto* combo = m_dialog->findChild<QComboBox*>(name);
            // findData picks the item whose data equals the value, not its index.
            combo->setCurrentIndex(combo->findData(value));
            break;
        }
        case DialogControl::Check:
            // As with the panel buttons, the click reaches `to` only from the opposite baseline.
            m_dialog->findChild<QCheckBox*>(name)->click();
            break;
    }
    return Reached{QStringLiteral("Device Settings"), paramValue(data(), param(id)), lastFrame()};
}

// melkaronctl against a unit of its own holding what the panel's holds.
std::optional<EditPathTest::Reached> EditPathTest::throughTool(ParamId id, int value) {
    // The tool's unit gets the panel unit's state, so both start from the same baseline.
    m_toolUnit.SetState(m_sim.State());
    m_toolUnit.ClearLog();
    QProcess tool;
    tool.start(
        QStringLiteral(MELKARONCTL_PROGRAM),
        {QStringLiteral("--port"), QString::fromStdString(m_toolUnit.DevicePath()),
         QStringLiteral("set"), QString::fromLatin1(param(id).name), QString::number(value)});
    // A timeout after 30 s or a nonzero exit still yields a result with an empty frame, so the row
    // fails naming melkaronctl.
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0) {
        qWarning("melkaronctl: %s", tool.readAllStandardError().constData());
        return Reached{QStringLiteral("melkaronctl set"), std::nullopt, {}};
    }
    // Disconnect, connect, the state read twice, the value, disconnect.
    const auto frames = m_toolUnit.ReceivedFrames();
    // Exactly six frames are expected; the fifth, index 4, is the value write. Any other count
    // gives an empty frame.
    return Reached{QStringLiteral("melkaronctl set"), std::nullopt,
                   frames.size() == 6 ? frames[4] : Frame{}};
}

QTEST_MAIN(EditPathTest)
#include "test_editpath.moc"
