/*
 * Builds the configuration dialog from two tables: value rows, each a text box with a spin pair,
 * and choice rows, each a combo box. It then fills every control from the document's record and
 * from the lock masks read once at opening. Every user action goes to the document's editor
 * through set or setTyped, never straight into the record. The editor's changed notification comes
 * back through showStep, which redraws only the rows whose parameter, or whose cap parameter, the
 * step touched. Combo refreshes run under a signal blocker, so showing a value never sends it
 * again.
 */
#include "melkaron/dialogs/dlgconfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <vector>

#include "melkaron/core/devicesession.h"
#include "melkaron/core/models.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/ui/edithistory.h"
#include "melkaron/ui/panelwidgets.h"
#include "melkaron/ui/qtcore.h"
#include "melkaron/ui/settings.h"

using namespace melkaron;

namespace {

// Which group box a value row goes into; addValueRows picks rows by this, so a row's group decides
// its box, and its place in kRows only decides its order inside that box.
enum class Group { Mic, Center, Music, Sub, Exciter };

// One parameter shown as a text box with a spin pair beside it; the three ids become the object
// names of the caption, the edit and the spin.
struct ValueRow {
    ParamId id;
    Group group;
    int labelId;  // 0: the caption has no control id of its own
    int editId;
    int spinId;
    LockBit editLock;  // mask 0: as the parameter's lock
};

// In layout order, each group from the top.
constexpr ValueRow kRows[] = {
    {ParamId::MicMaxVol, Group::Mic, 0, 1055, 1056, kNoLock},
    {ParamId::MicInitVol, Group::Mic, 0, 1053, 1054, kNoLock},
    {ParamId::EffMaxVol, Group::Mic, 0, 1068, 1069, kNoLock},
    {ParamId::EffInitVol, Group::Mic, 0, 1070, 1071, kNoLock},
    {ParamId::MicGate, Group::Mic, 0, 1077, 1078, kNoLock},
    {ParamId::MicHpf, Group::Mic, 1447, 1448, 1449, kNoLock},
    // Outside the centre group: it stays when the group is hidden.
    {ParamId::CenterEffVol, Group::Mic, 1453, 1454, 1455, kNoLock},
    {ParamId::CenterVol, Group::Center, 1227, 1228, 1229, kNoLock},
    {ParamId::CenterTrimB, Group::Center, 1236, 1237, 1238, kNoLock},
    {ParamId::CenterTrimA, Group::Center, 1247, 1248, 1249, kNoLock},
    {ParamId::MusicMaxVol, Group::Music, 0, 1060, 1061, kNoLock},
    {ParamId::MusicInitVol, Group::Music, 0, 1062, 1063, kNoLock},
    {ParamId::MusicGate, Group::Music, 0, 1079, 1080, kNoLock},
    {ParamId::MusicHpf, Group::Music, 1450, 1451, 1452, kNoLock},
    {ParamId::SubwMaxVol, Group::Sub, 0, 1073, 1074, kNoLock},
    {ParamId::SubwInitVol, Group::Sub, 0, 1075, 1076, kNoLock},
    // The spin follows the microphone lock, the text box the music lock.
    {ParamId::SingSubwVol, Group::Sub, 1179, 1181, 1182, kLockMusPara},
    {ParamId::DiscSubwVol, Group::Sub, 1180, 1183, 1184, kLockMusPara},
    {ParamId::ExcLevel, Group::Exciter, 1428, 1433, 1434, kNoLock},
    {ParamId::ExcSens, Group::Exciter, 1429, 1435, 1436, kNoLock},
    {ParamId::ExcGain, Group::Exciter, 1430, 1437, 1438, kNoLock},
    {ParamId::ExcAttack, Group::Exciter, 1431, 1439, 1440, kNoLock},
    {ParamId::ExcRelease, Group::Exciter, 1432, 1441, 1442, kNoLock},
};
// A row is addressed by its index into kRows, and the same index selects its widgets in
// m_ui->edits and m_ui->spins, which build sizes to this count.
constexpr int kRowCount = static_cast<int>(std::size(kRows));

// A parameter picked from a combo box whose items are the parameter's choices, each item carrying
// its code as item data.
struct ChoiceRow {
    ParamId id;
    int labelId;
    int comboId;
};

// The operation mode is added to the subwoofer group; the other choices go to the setup group in
// this order.
constexpr ChoiceRow kOperation{ParamId::OperMode, 1185, CDlgConfig::IDC_OPER_MODE};
constexpr ChoiceRow kSetupChoices[] = {
    {ParamId::RemoteInput, 1239, CDlgConfig::IDC_REMOTE_INPUT},
    {ParamId::RemoteRecall, 1241, CDlgConfig::IDC_REMOTE_RECALL},
    {ParamId::AudioSpeed, 1243, CDlgConfig::IDC_AUDIO_SPEED},
    {ParamId::EffectIniMode, 1245, CDlgConfig::IDC_EFFECT_INI_MODE},
};

// inputMethods cuts its entry to this many characters.
constexpr int kMaxInputMethodText = 80;

// Control ids become object names as decimal text, e.g. 1055 gives "1055".
QString idName(int id) { return QString::number(id); }

// The groups of one column line up their value columns.
void alignCaptions(std::initializer_list<QGridLayout*> grids) {
    int width = 0;
    for (QGridLayout* grid : grids) {
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            // Only items in column 0 that span one column are measured; the checkboxes and button
            // rows span both columns and would otherwise widen every caption column.
            if (column == 0 && columns == 1)
                width = std::max(width, grid->itemAt(i)->sizeHint().width());
        }
    }
    // The width is applied in a second pass because the common width is known only after every
    // grid has been measured.
    for (QGridLayout* grid : grids) grid->setColumnMinimumWidth(0, width);
}

// A caption with its control id as object name; id 0 leaves the object name unset.
QLabel* makeLabel(QWidget* parent, int id, const QString& text) {
    auto* label = new QLabel(text, parent);
    if (id) label->setObjectName(idName(id));
    return label;
}

// The platform's input methods as far as it tells: the one in use, named by
// its module and the language it writes. A plain keyboard of English or of no
// known language is "English" (1205).
QStringList inputMethods() {
    // QT_IM_MODULE names the platform input method module; an empty value, "none" and "compose"
    // are all treated as a plain keyboard.
    const QString module = qEnvironmentVariable("QT_IM_MODULE").trimmed();
    const bool isInputMethod =
        !module.isEmpty() && module != QLatin1String("none") && module != QLatin1String("compose");
    // Starts from the C locale, which counts as unknown, so without an input method object the
    // entry falls back to the module alone or to the default text.
    QLocale locale = QLocale::c();
    if (QInputMethod* method = QGuiApplication::inputMethod()) locale = method->locale();
    const bool known = locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage;
    QString entry;
    if (isInputMethod) {
        entry = module;
        // Example: module "ibus" with a German locale gives "ibus (Deutsch)".
        if (known) entry += QStringLiteral(" (%1)").arg(locale.nativeLanguageName());
    } else if (known && locale.language() != QLocale::English) {
        entry = locale.nativeLanguageName();
    } else {
        entry = uiText(1205);
    }
    // A list of one entry, so it can go straight to addItems in load.
    return {entry.left(kMaxInputMethodText)};
}

}  // namespace

// The widgets read back after build. edits and spins are indexed like kRows, and choices pairs
// each combo with its parameter for the change handlers and the refreshes.
struct CDlgConfig::Ui {
    std::vector<QLineEdit*> edits;
    std::vector<SpinButtons*> spins;
    std::vector<std::pair<ParamId, QComboBox*>> choices;
    QComboBox* model = nullptr;
    QComboBox* ime = nullptr;
    QComboBox* lineInput = nullptr;
    QCheckBox* exciter = nullptr;
    QCheckBox* autoLock = nullptr;
    QPushButton* load = nullptr;
    QPushButton* save = nullptr;
    QGroupBox* center = nullptr;
};

// The order matters: showStep reads every row's spin and edit, so the editor is subscribed only
// after build has made the widgets and load has filled them.
CDlgConfig::CDlgConfig(CTovarDoc& doc, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_ui(std::make_unique<Ui>()) {
    setObjectName(idName(IDD));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    build();
    load();
    m_steps = m_doc.editor().changed.subscribe([this](const EditStep& step) { showStep(step); });
    groupEditsOfControls(this, m_doc);
    for (QLineEdit* edit : m_ui->edits) leaveUndoKeysToWindow(edit);
}

CDlgConfig::~CDlgConfig() = default;

// The document's live record, returned by reference, so every read here sees the current values.
CQVDATA& CDlgConfig::d() { return m_doc.data(); }

void CDlgConfig::build() {
    setWindowTitle(uiText(kTextConfigTitle));
    // Sized before any row exists because addValueRows stores each widget at its kRows index.
    m_ui->edits.resize(kRowCount);
    m_ui->spins.resize(kRowCount);

    // Widgets are made in layout order, which is the Tab order.
    auto* imeRow = new QHBoxLayout;
    m_ui->model = new QComboBox(this);
    m_ui->model->setObjectName(idName(IDC_MODEL));
    m_ui->model->setAccessibleName(uiText(kTextConfigModel));
    auto* imeLabel = makeLabel(this, 1189, uiText(1204));
    m_ui->ime = new QComboBox(this);
    m_ui->ime->setObjectName(idName(IDC_IME));
    m_ui->ime->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    imeLabel->setBuddy(m_ui->ime);
    imeRow->addWidget(m_ui->model);
    imeRow->addWidget(imeLabel);
    imeRow->addWidget(m_ui->ime);
    imeRow->addStretch(1);

    // Each group is a titled box with a two-column grid: captions in column 0 and values in column
    // 1, which takes the spare width.
    auto group = [this](int id, const QString& title) {
        auto* box = new QGroupBox(title, this);
        if (id) box->setObjectName(idName(id));
        auto* grid = new QGridLayout(box);
        grid->setColumnStretch(1, 1);
        return std::make_pair(box, grid);
    };
    auto addValueRows = [this](Group g, QGroupBox* box, QGridLayout* grid) {
        // Every text box gets the width of "-000 dB" in the box's font, plus a 12 pixel margin.
        const int editWidth = box->fontMetrics().horizontalAdvance(QStringLiteral("-000 dB")) + 12;
        for (int r = 0; r < kRowCount; ++r) {
            // Walks all of kRows and keeps the rows of group g; r stays the kRows index that the
            // handlers below capture.
            if (kRows[r].group != g) continue;
            const ValueRow& row = kRows[r];
            const QString caption = qtText(paramLabel(param(row.id)));
            auto* label = makeLabel(box, row.labelId, caption);
            auto* edit = new QLineEdit(box);
            edit->setObjectName(idName(row.editId));
            edit->setFixedWidth(editWidth);
            edit->setToolTip(uiText(kTextTypeHint).arg(caption));
            // The dialog filters this edit's key presses so that Up and Down step its spin (see
            // eventFilter).
            edit->installEventFilter(this);
            label->setBuddy(edit);
            auto* spin = new SpinButtons(box);
            spin->setObjectName(idName(row.spinId));
            // The spin is made as tall as the edit so that the pair lines up in its row.
            spin->setFixedSize(SpinButtons::kWidth, edit->sizeHint().height());
            spin->setAccessibleName(uiText(kTextSpinHint).arg(caption));
            spin->setToolTip(spin->accessibleName());
            auto* pair = new QHBoxLayout;
            pair->setSpacing(0);
            pair->addWidget(edit);
            pair->addWidget(spin);
            pair->addStretch(1);
            // rowCount gives the next free grid row, after anything already placed there, such as
            // the exciter checkbox in row 0.
            const int at = grid->rowCount();
            grid->addWidget(label, at, 0);
            grid->addLayout(pair, at, 1);
            m_ui->edits[r] = edit;
            m_ui->spins[r] = spin;
            // A spin step only asks the editor for the new value and does not move the spin
            // itself; showStep moves it when the step comes back.
            connect(spin, &SpinButtons::stepRequested, this,
                    [this, r](int delta) { onSpinStep(r, delta); });
            connect(edit, &QLineEdit::returnPressed, this, [this, r] { onTyped(r); });
        }
    };
    auto addChoice = [this](const ChoiceRow& choice, QGroupBox* box, QGridLayout* grid) {
        const ParamDef& p = param(choice.id);
        auto* label = makeLabel(box, choice.labelId, qtText(paramLabel(p)));
        auto* combo = new QComboBox(box);
        combo->setObjectName(idName(choice.comboId));
        // Items hold the choice's code as data; onChoice sends that code, not the list position.
        for (int i = 0; i < p.choiceCount; ++i)
            combo->addItem(qtText(choiceText(p.choices[i])), p.choices[i].value);
        label->setBuddy(combo);
        const int at = grid->rowCount();
        grid->addWidget(label, at, 0);
        grid->addWidget(combo, at, 1);
        m_ui->choices.emplace_back(choice.id, combo);
        return combo;
    };

    auto [mic, micGrid] = group(1050, uiText(kTextConfigMic));
    addValueRows(Group::Mic, mic, micGrid);
    auto [center, centerGrid] = group(IDC_CENTER_GROUP, uiText(1253));
    addValueRows(Group::Center, center, centerGrid);
    m_ui->center = center;
    // The centre's treble and bass are never offered.
    makeLabel(center, 1230, uiText(1255))->hide();
    makeLabel(center, 1233, uiText(1256))->hide();

    auto [music, musicGrid] = group(1064, uiText(kTextConfigMusic));
    addValueRows(Group::Music, music, musicGrid);
    {
        const ParamDef& p = param(ParamId::LineInput);
        auto* label = makeLabel(music, 1122, qtText(paramLabel(p)));
        m_ui->lineInput = new QComboBox(music);
        m_ui->lineInput->setObjectName(idName(IDC_LINE_INPUT));
        for (int i = 0; i < p.choiceCount; ++i) {
            m_ui->lineInput->addItem(qtText(choiceText(p.choices[i])), p.choices[i].value);
        }
        label->setBuddy(m_ui->lineInput);
        const int at = musicGrid->rowCount();
        musicGrid->addWidget(label, at, 0);
        musicGrid->addWidget(m_ui->lineInput, at, 1);
    }
    auto [sub, subGrid] = group(1416, uiText(kTextConfigSub));
    addValueRows(Group::Sub, sub, subGrid);
    addChoice(kOperation, sub, subGrid);

    auto [exciter, exciterGrid] = group(0, uiText(kTextConfigExciter));
    m_ui->exciter = new QCheckBox(qtText(paramLabel(param(ParamId::ExcOn))), exciter);
    m_ui->exciter->setObjectName(idName(IDC_EXCITER));
    // Spanning both columns keeps the checkbox out of alignCaptions' measure and puts it in row 0,
    // above the exciter's value rows.
    exciterGrid->addWidget(m_ui->exciter, 0, 0, 1, 2);
    addValueRows(Group::Exciter, exciter, exciterGrid);

    auto [setup, setupGrid] = group(1250, uiText(1271));
    for (const ChoiceRow& choice : kSetupChoices) addChoice(choice, setup, setupGrid);
    m_ui->autoLock = new QCheckBox(qtText(paramLabel(param(ParamId::AutoLock))), setup);
    m_ui->autoLock->setObjectName(idName(IDC_AUTO_LOCK));
    setupGrid->addWidget(m_ui->autoLock, setupGrid->rowCount(), 0, 1, 2);
    m_ui->load = new QPushButton(uiText(1272), setup);
    m_ui->load->setObjectName(idName(IDC_LOAD_EFFECT));
    m_ui->save = new QPushButton(uiText(1273), setup);
    m_ui->save->setObjectName(idName(IDC_SAVE_EFFECT));
    auto* effectButtons = new QHBoxLayout;
    effectButtons->addWidget(m_ui->load);
    effectButtons->addWidget(m_ui->save);
    setupGrid->addLayout(effectButtons, setupGrid->rowCount(), 0, 1, 2);

    auto* ok = new QPushButton(uiText(1164), this);
    ok->setObjectName(QStringLiteral("1"));
    // Kept for the template's sake; Escape cancels and every change is
    // already on the unit.
    auto* cancel = new QPushButton(uiText(1170), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->hide();
    auto* apply = new QPushButton(uiText(kTextConfigApply), this);
    apply->setObjectName(idName(IDC_APPLY));
    apply->hide();
    // Enter never presses a button here.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);

    // Each call covers the two groups stacked in one column, so their caption widths match.
    alignCaptions({micGrid, centerGrid});
    alignCaptions({musicGrid, subGrid});
    alignCaptions({exciterGrid, setupGrid});
    auto column = [](QWidget* top, QWidget* bottom) {
        auto* c = new QVBoxLayout;
        c->addWidget(top);
        c->addWidget(bottom);
        c->addStretch(1);
        return c;
    };
    auto* columns = new QHBoxLayout;
    columns->addLayout(column(mic, center));
    columns->addLayout(column(music, sub));
    columns->addLayout(column(exciter, setup));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(imeRow);
    layout->addLayout(columns);
    layout->addLayout(buttons);
    // The dialog takes its size from the layout, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // currentIndexChanged also fires on programmatic changes, which is why load and showStep block
    // this combo's signals while they set it.
    connect(m_ui->lineInput, &QComboBox::currentIndexChanged, this, &CDlgConfig::onLineInput);
    for (const auto& [id, combo] : m_ui->choices) {
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this, id = id, combo = combo](int position) { onChoice(id, combo, position); });
    }
    // The handler is tied to clicked rather than toggled, so setChecked in load and showStep sends
    // nothing back to the editor.
    connect(m_ui->exciter, &QCheckBox::clicked, this,
            [this](bool checked) { onCheck(ParamId::ExcOn, checked); });
    connect(m_ui->autoLock, &QCheckBox::clicked, this,
            [this](bool checked) { onCheck(ParamId::AutoLock, checked); });
    // The same handler serves both buttons: true means load, false means save.
    connect(m_ui->load, &QPushButton::clicked, this, [this] { onPowerOnEffect(true); });
    connect(m_ui->save, &QPushButton::clicked, this, [this] { onPowerOnEffect(false); });
}

// A control is enabled unless its lock bit is set in the masks read at opening. A mask of 0, or a
// byte outside 0..1, counts as unlocked. Example: byte 1 and mask 0x04 with m_locks[1] = 0x05
// gives 0x04, so the control is locked.
bool CDlgConfig::enabledBy(LockBit bit) const {
    if (bit.mask == 0 || bit.byte < 0 || bit.byte > 1) return true;
    return (m_locks[static_cast<size_t>(bit.byte)] & bit.mask) == 0;
}

void CDlgConfig::load() {
    CQVDATA& data = d();
    // The masks are copied once; enabled states are set only here, so lock changes made while the
    // dialog is open do not change which controls are enabled.
    m_locks = {data.lock_mask[0], data.lock_mask[1]};

    m_ui->autoLock->setChecked(paramValue(data, param(ParamId::AutoLock)) != 0);

    // The stored code goes through connectModelCode, and the result is written back and given to
    // the flows, while the combo shows the position of the stored value.
    const std::optional<int> stored = Settings::storedModelCode();
    const int code = connectModelCode(stored);
    Settings::setModelCode(code);
    m_doc.flows().setModel(code);
    for (int i = 0; i < kModelCount; ++i) {
        m_ui->model->addItem(QString::fromLatin1(modelName(i)), modelCodeAt(i));
    }
    m_ui->model->setCurrentIndex(modelPosition(stored));
    m_ui->model->setEnabled(!data.connected);
    // The combo is hidden when there is only one model to choose from.
    m_ui->model->setHidden(kModelCount == 1);

    {
        const ParamDef& p = param(ParamId::LineInput);
        const QSignalBlocker block(m_ui->lineInput);
        // A code without an entry (the unit also reports 7) shows the first.
        const int position = choicePosition(p, paramValue(data, p));
        m_ui->lineInput->setCurrentIndex(position >= 0 ? position : 0);
        m_ui->lineInput->setEnabled(enabledBy(p.lock));
    }

    for (int r = 0; r < kRowCount; ++r) {
        const ValueRow& row = kRows[r];
        const ParamDef& p = param(row.id);
        const Range range = valueRange(data, p);
        const int v = paramValue(data, p);
        m_ui->spins[r]->setRange(range.lo, range.hi);
        m_ui->spins[r]->setPosition(v);
        m_ui->spins[r]->setEnabled(enabledBy(p.lock));
        // Texts use the Opening form here, the Typed form after a typed entry and the default form
        // after a step.
        m_ui->edits[r]->setText(qtText(paramText(data, p, v, TextForm::Opening)));
        // The text box may follow a different lock from the spin: row.editLock when its mask is
        // set, otherwise the parameter's own lock. For example, SingSubwVol's edit follows
        // kLockMusPara.
        m_ui->edits[r]->setEnabled(enabledBy(row.editLock.mask ? row.editLock : p.lock));
    }

    m_ui->exciter->setChecked(paramValue(data, param(ParamId::ExcOn)) != 0);
    m_ui->exciter->setEnabled(enabledBy(param(ParamId::ExcOn).lock));
    for (const auto& [id, combo] : m_ui->choices) {
        const ParamDef& p = param(id);
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(choicePosition(p, paramValue(data, p)));
        combo->setEnabled(enabledBy(p.lock));
    }
    // Loading and saving the power-on effect both follow kLockMicProg.
    m_ui->load->setEnabled(enabledBy(kLockMicProg));
    m_ui->save->setEnabled(enabledBy(kLockMicProg));
    m_ui->center->setHidden(data.model != 6);

    m_ui->ime->addItems(inputMethods());
    m_ui->ime->setCurrentIndex(0);
}

void CDlgConfig::onSpinStep(int r, int delta) {
    // The value position + delta goes to the editor unchecked; this handler does not move the spin
    // or compare the value with the spin's range.
    m_doc.editor().set(kRows[r].id, m_ui->spins[static_cast<size_t>(r)]->position() + delta);
}

void CDlgConfig::onTyped(int r) {
    const ValueRow& row = kRows[r];
    const ParamDef& p = param(row.id);
    QLineEdit* edit = m_ui->edits[static_cast<size_t>(r)];
    // This is the same lock choice load used for the text box, passed so that the editor checks
    // the lock that governs this box.
    const LockBit lock = row.editLock.mask ? row.editLock : p.lock;
    const EditResult result =
        m_doc.editor().setTyped(row.id, coreText(edit->text()), NoNumber::TypedZero, &lock);
    // On success the box shows the stored value in Typed form; on failure the typed text is left
    // as it is.
    if (result.ok()) edit->setText(qtText(paramText(d(), p, result.value, TextForm::Typed)));
}

// Whatever changed the record (these controls, undo, compare), the controls
// show it. A row a new maximum caps takes the new range unless its value
// stays above it (a typed maximum leaves the live levels alone): such a spin
// keeps its range, and its step clamps.
void CDlgConfig::showStep(const EditStep& step) {
    CQVDATA& data = d();
    // A parameter counts as touched when it is the step's primary target or appears among the
    // step's other targets.
    auto touched = [&step](ParamId id) {
        return step.primary == EditTarget::of(id) || step.find(EditTarget::of(id)) != nullptr;
    };
    for (int r = 0; r < kRowCount; ++r) {
        const ParamDef& p = param(kRows[r].id);
        const bool changed = touched(p.id);
        // The parameter's cap changed, so its range may change even though its value did not.
        const bool capChanged = p.limit != Limit::None && touched(limitParam(p.limit));
        if (!changed && !capChanged) continue;
        const int v = paramValue(data, p);
        const Range range = valueRange(data, p);
        SpinButtons* spin = m_ui->spins[static_cast<size_t>(r)];
        // Example: a row at 10 whose cap drops to 8 keeps its old range, since 10 > 8, and also
        // keeps its position. A row at 6 takes the new range.
        if (changed || v <= range.hi) spin->setRange(range.lo, range.hi);
        if (!changed) continue;
        spin->setPosition(v);
        // After a step the text uses the default form.
        m_ui->edits[static_cast<size_t>(r)]->setText(qtText(paramText(data, p, v)));
    }
    for (const auto& [id, combo] : m_ui->choices) {
        if (!touched(id)) continue;
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(choicePosition(param(id), paramValue(data, param(id))));
    }
    if (touched(ParamId::LineInput)) {
        const ParamDef& p = param(ParamId::LineInput);
        const QSignalBlocker block(m_ui->lineInput);
        const int position = choicePosition(p, paramValue(data, p));
        // An unlisted code shows the first entry, as in load.
        m_ui->lineInput->setCurrentIndex(position >= 0 ? position : 0);
    }
    if (touched(ParamId::ExcOn)) {
        m_ui->exciter->setChecked(paramValue(data, param(ParamId::ExcOn)) != 0);
    }
    if (touched(ParamId::AutoLock)) {
        m_ui->autoLock->setChecked(paramValue(data, param(ParamId::AutoLock)) != 0);
    }
}

void CDlgConfig::onChoice(ParamId id, QComboBox* box, int position) {
    // A position of -1 comes when the combo is cleared, and there is nothing to send.
    if (position < 0) return;
    m_doc.editor().set(id, box->itemData(position).toInt(), Entry::Chosen);
}

void CDlgConfig::onLineInput(int position) {
    if (position < 0) return;
    const int code = m_ui->lineInput->itemData(position).toInt();
    // The settings keep both the list position and the code.
    Settings::setMusicLine(position, code);
    m_doc.editor().set(ParamId::LineInput, code, Entry::Chosen);
}

void CDlgConfig::onCheck(ParamId id, bool checked) {
    m_doc.editor().set(id, checked ? 1 : 0, Entry::Chosen);
}

void CDlgConfig::onPowerOnEffect(bool load) {
    // The finish callback ignores its result. A load closes the dialog right after the flow
    // starts, while a save leaves it open.
    m_doc.flows().powerOnEffect(load, [](int) {});
    if (load) accept();
}

void CDlgConfig::keyPressEvent(QKeyEvent* event) {
    // Enter takes a typed value (the text box did that already) and never
    // closes the dialog nor presses a button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CDlgConfig::eventFilter(QObject* watched, QEvent* event) {
    // The arrow keys in a text box step its spin, as the up-down control's
    // buddy does.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Up gives +1 and Down gives -1; any other key falls through to QDialog.
        const int delta = key->key() == Qt::Key_Up ? 1 : key->key() == Qt::Key_Down ? -1 : 0;
        // Keypad arrows count too because KeypadModifier is masked off; any other modifier, such
        // as Shift, leaves the key to the edit.
        if (delta != 0 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            for (int r = 0; r < kRowCount; ++r) {
                if (m_ui->edits[static_cast<size_t>(r)] != watched) continue;
                // The key is consumed even when the spin is disabled, so a locked row's text box
                // never receives Up or Down.
                if (m_ui->spins[static_cast<size_t>(r)]->isEnabled()) onSpinStep(r, delta);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
