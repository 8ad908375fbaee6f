/*
 * The effect editor dialog. It builds its controls, shows one of the five preset slots of the
 * document's record at a time, and sends every change through the document's editor. Choosing a
 * slot selects that preset in the editor and calls showSlot, which refills the parameter list,
 * value slider, equaliser, kind boxes and ratio from the record. A subscription to the editor's
 * steps sets the changed flag and repaints the slot when undo or redo touch it. Unit reads and
 * preset files refill the names and go back to slot 0, and done() puts back the caller's
 * cur_preset that the slots borrow.
 */
#include "melkaron/dialogs/dlgeffect.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "melkaron/core/gbk.h"
#include "melkaron/core/panelrules.h"
#include "melkaron/core/presetfile.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/core/unitloads.h"
#include "melkaron/ui/edithistory.h"
#include "melkaron/ui/effectparamlist.h"
#include "melkaron/ui/filechooser.h"
#include "melkaron/ui/loadreport.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/panelwidgets.h"
#include "melkaron/ui/qtcore.h"

using namespace melkaron;

namespace {

// The chooser filter and default suffix, shared by the preset file load and save.
const char kFileFilter[] = "Effect Presets File(*.epf)";
const char kFileSuffix[] = "epf";

QString idName(int id) { return QString::number(id); }

bool english() { return isEnglish(); }

using NameList = decltype(CQVDATA::eff_list);

// Both lists have the same type, so a caller indexes the English or the Chinese names the same
// way; isEnglish decides which one is used.
NameList& effectList(CQVDATA& d) { return english() ? d.eff_list : d.eff_list_cn; }

// A button caption as a window title: "File &Save" -> "File Save",
// "保存文件(&S)" -> "保存文件".
QString plainCaption(QString text) {
    // Strips a trailing "(&X)" group first, then any '&' left anywhere: "&Load" becomes "Load",
    // and a caption with both loses both.
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)$"));
    text.remove(mnemonic);
    return text.remove(QLatin1Char('&'));
}

// Wide enough for every text the combo box will hold, whatever it holds now.
void fitComboTo(QComboBox* box, const QStringList& texts) {
    const QFontMetrics metrics(box->font());
    int widest = 0;
    // Only the widest text counts; the style's sizeFromContents adds the frame, arrow and margins,
    // so the minimum width holds that text in the current style.
    for (const QString& t : texts) widest = std::max(widest, metrics.horizontalAdvance(t));
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    const QSize size = box->style()->sizeFromContents(QStyle::CT_ComboBox, &option,
                                                      QSize(widest, metrics.height()), box);
    box->setMinimumWidth(size.width());
}

// Wide enough for the widest of texts.
void fitEditTo(QLineEdit* edit, const QStringList& texts) {
    const QFontMetrics metrics(edit->font());
    int widest = 0;
    for (const QString& t : texts) widest = std::max(widest, metrics.horizontalAdvance(t));
    const QMargins margins = edit->textMargins();
    QStyleOptionFrame option;
    option.initFrom(edit);
    // The frame width goes into the option so that sizeFromContents also counts the edit's frame.
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    // 2: the line edit's own margin on either side of the text.
    const QSize text(widest + 2 * 2 + margins.left() + margins.right(), metrics.height());
    edit->setMinimumWidth(
        edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, edit).width());
}

// The name column gets 40% and the value column 50% of the list width. fitParamList divides the
// widest name by kNameShare, so the 40% still holds it: a 120-pixel name plus 20 pixels of padding
// asks for 140 / 0.4 = 350 pixels, plus the frames.
constexpr double kNameShare = 0.4;
constexpr double kValueShare = 0.5;

// Wide enough that the name column holds every name of the catalogue, and a
// dozen rows high.
void fitParamList(EffectParamList* list, const CQVDATA& d) {
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < kEffSubCount; ++i) {
        widest = std::max(widest,
                          metrics.horizontalAdvance(qtText(effectParameterName(d, i, english()))));
    }
    // Focus frame margin on both sides, plus 16 pixels, around the widest name.
    const int padding = 2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 16;
    list->setMinimumWidth(static_cast<int>((widest + padding) / kNameShare) +
                          2 * list->frameWidth());
    // Twelve rows, each the font height plus 4 pixels, plus the header's height.
    list->setMinimumHeight(12 * (metrics.height() + 4) + list->header()->sizeHint().height());
}

}  // namespace

// Indices 0 to 2 are the L, M and H frequencies and 3 to 5 the gains, which matches the rows
// buildEq gives them. Each band takes four ids, and a gain sits 2 above its frequency: index 4 (M
// gain) gives 1207 + 4 * 1 + 2 = 1213.
int CDlgEffect::eqEditId(PresetEq which) {
    const int i = static_cast<int>(which);
    return IDC_EQ_FIRST + 4 * (i % 3) + (i >= 3 ? 2 : 0);
}

// A spin's id is always its edit's id plus one.
int CDlgEffect::eqSpinId(PresetEq which) { return eqEditId(which) + 1; }

CDlgEffect::CDlgEffect(CTovarDoc& doc, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_callerPreset(doc.data().cur_preset) {
    setObjectName(idName(IDD));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(uiText(1500));
    // The order matters: applyHints needs the controls from build, and fillNames must fill m_name
    // before selectSlot sets its current index.
    build();
    applyHints();
    fillNames();
    selectSlot(0);
    // Subscribed after the first display. The Subscription member is dropped before the controls
    // go, so showStep never touches a deleted widget.
    m_steps = m_doc.editor().changed.subscribe([this](const EditStep& step) { showStep(step); });
    groupEditsOfControls(this, m_doc);
    for (EqControl& c : m_eq) leaveUndoKeysToWindow(c.edit);
}

CDlgEffect::~CDlgEffect() = default;

void CDlgEffect::done(int result) {
    // Runs for every way out (Close, Escape, accept or reject), before the base class ends the
    // dialog.
    m_doc.editor().selectPreset(m_callerPreset);
    QDialog::done(result);
}

CQVDATA& CDlgEffect::data() { return m_doc.data(); }

QLabel* CDlgEffect::makeLabel(int textId, int id) {
    auto* label = new QLabel(uiText(textId), this);
    label->setObjectName(idName(id));
    return label;
}

QLayout* CDlgEffect::buildNameRow() {
    m_slotLabel = new QLabel(this);
    m_slotLabel->setObjectName(idName(IDC_SLOT_LABEL));
    m_name = new QComboBox(this);
    m_name->setObjectName(idName(IDC_NAME));
    m_name->setEditable(true);
    // NoInsert: a typed name never becomes a new list entry.
    m_name->setInsertPolicy(QComboBox::NoInsert);
    // A typed name only ever goes in by "&Rename". Left to itself the combo
    // box would take it on Enter, or switch to another slot of that name
    // when the edit loses focus (to "&Rename", say).
    disconnect(m_name->lineEdit(), &QLineEdit::editingFinished, m_name, nullptr);
    // The filter turns Enter in the name edit into a rename (see eventFilter).
    m_name->lineEdit()->installEventFilter(this);
    // Completing from the other names would rewrite what is being typed.
    m_name->setCompleter(nullptr);
    m_name->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Sized by kNameBytes characters rather than by the names it holds now.
    m_name->setMinimumContentsLength(kNameBytes);
    m_rename = new QPushButton(uiText(1512), this);
    m_rename->setObjectName(idName(IDC_RENAME));
    // activated fires only on a user's choice, so the blocked setCurrentIndex calls in fillNames
    // and selectSlot do not choose a slot again.
    connect(m_name, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { selectSlot(index); });
    connect(m_rename, &QPushButton::clicked, this, [this] { onRename(); });

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_slotLabel);
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(m_rename);
    return nameRow;
}

QLayout* CDlgEffect::buildEffect() {
    const CQVDATA& d = data();
    m_echo = new QComboBox(this);
    m_echo->setObjectName(idName(IDC_ECHO));
    m_reverb = new QComboBox(this);
    m_reverb->setObjectName(idName(IDC_REVERB));
    // With the other kind on, a list holds every kind.
    fitComboTo(m_echo, qtTexts(echoTypeNames(d, makeEffectType(0, 1), english())));
    fitComboTo(m_reverb, qtTexts(reverbTypeNames(d, makeEffectType(1, 0), english())));
    // One connection per box; the lambda captures which box it serves, so a single handler serves
    // both.
    for (QComboBox* box : {m_echo, m_reverb}) {
        box->setMaxVisibleItems(16);
        const bool echo = box == m_echo;
        connect(box, qOverload<int>(&QComboBox::activated), this,
                [this, echo](int position) { onKindChosen(echo, position); });
    }
    QLabel* echoLabel = makeLabel(1513, IDC_ECHO_LABEL);
    QLabel* reverbLabel = makeLabel(1514, IDC_REVERB_LABEL);
    QLabel* ratioLabel = makeLabel(1515, IDC_RATIO_LABEL);
    echoLabel->setBuddy(m_echo);
    reverbLabel->setBuddy(m_reverb);

    const ParamDef& ratio = param(ParamId::EffRatio);
    m_ratio = new QSlider(Qt::Horizontal, this);
    m_ratio->setObjectName(idName(IDC_RATIO));
    // Range from the ratio's parameter definition; a page step of 1 makes a click on the groove
    // move one step only.
    m_ratio->setRange(ratio.min, ratio.max);
    m_ratio->setSingleStep(1);
    m_ratio->setPageStep(1);
    m_ratio->setTickInterval(3);
    m_ratio->setTickPosition(QSlider::TicksBelow);
    connect(m_ratio, &QSlider::valueChanged, this,
            [this](int position) { onRatioMoved(position); });
    ratioLabel->setBuddy(m_ratio);
    m_ratioText = new QLineEdit(this);
    m_ratioText->setObjectName(idName(IDC_RATIO_TEXT));
    // Read-only and without focus: it only echoes the slider, and onRatioMoved and showRatio keep
    // it current.
    m_ratioText->setReadOnly(true);
    m_ratioText->setFocusPolicy(Qt::NoFocus);
    QStringList ratioTexts;
    for (int r = ratio.min; r <= ratio.max; ++r) ratioTexts << qtText(ratioText(r, english()));
    fitEditTo(m_ratioText, ratioTexts);
    m_ratioText->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Fixed at the width of the widest ratio text, so the layout does not shift as the ratio
    // changes.
    m_ratioText->setFixedWidth(m_ratioText->minimumWidth());

    auto* kinds = new QGridLayout;
    kinds->addWidget(echoLabel, 0, 0);
    kinds->addWidget(m_echo, 0, 1, 1, 2);
    kinds->addWidget(reverbLabel, 1, 0);
    kinds->addWidget(m_reverb, 1, 1, 1, 2);
    kinds->addWidget(ratioLabel, 2, 0);
    kinds->addWidget(m_ratio, 2, 1);
    kinds->addWidget(m_ratioText, 2, 2);
    kinds->setColumnStretch(1, 1);

    m_list = new EffectParamList(this);
    m_list->setObjectName(idName(IDC_PARAM_LIST));
    m_list->setHeaders(uiText(1176), uiText(1177));
    // The third share is 0: only the name and value columns get width.
    m_list->setColumnShares(kNameShare, kValueShare, 0);
    fitParamList(m_list, d);
    connect(m_list, &EffectParamList::rowChosen, this, [this](int row) { onRowChosen(row); });

    // No range is set here; setupValueSlider gives it the range of whichever sub-parameter the
    // list has selected.
    m_value = new QSlider(Qt::Horizontal, this);
    m_value->setObjectName(idName(IDC_VALUE_SLIDER));
    m_value->setSingleStep(1);
    m_value->setPageStep(1);
    m_value->setTickInterval(10);
    m_value->setTickPosition(QSlider::TicksBelow);
    connect(m_value, &QSlider::valueChanged, this,
            [this](int position) { onValueMoved(position); });

    auto* effect = new QVBoxLayout;
    effect->addLayout(kinds);
    effect->addWidget(m_list, 1);
    effect->addWidget(m_value);
    return effect;
}

QLayout* CDlgEffect::buildEq() {
    auto* eq = new QGridLayout;
    eq->setHorizontalSpacing(8);
    const int bandLabels[3][2] = {
        {1516, IDC_EQ_L_LABEL}, {1517, IDC_EQ_M_LABEL}, {1518, IDC_EQ_H_LABEL}};
    // Band headings on row 0, columns 1 to 3, above their frequency and gain cells.
    for (int b = 0; b < 3; ++b) {
        QLabel* label = makeLabel(bandLabels[b][0], bandLabels[b][1]);
        label->setAlignment(Qt::AlignCenter);
        eq->addWidget(label, 0, 1 + b);
    }
    eq->addWidget(makeLabel(1519, IDC_FREQ_LABEL), 1, 0);
    eq->addWidget(makeLabel(1520, IDC_GAIN_LABEL), 2, 0);
    // Row 1 + i / 3 puts frequencies on row 1 and gains on row 2; column 1 + i % 3 picks the band.
    for (int i = 0; i < kPresetEqCount; ++i) {
        EqControl& c = m_eq[static_cast<size_t>(i)];
        c.which = static_cast<PresetEq>(i);
        eq->addWidget(makeEqCell(c), 1 + i / 3, 1 + i % 3);
    }
    return eq;
}

QLayout* CDlgEffect::buildButtons() {
    m_load = new QPushButton(uiText(1504), this);
    m_load->setObjectName(idName(IDC_LOAD));
    m_download = new QPushButton(uiText(1521), this);
    m_download->setObjectName(idName(IDC_DOWNLOAD));
    m_fileLoad = new QPushButton(uiText(1501), this);
    m_fileLoad->setObjectName(idName(IDC_FILE_LOAD));
    m_fileSave = new QPushButton(uiText(1502), this);
    m_fileSave->setObjectName(idName(IDC_FILE_SAVE));
    connect(m_load, &QPushButton::clicked, this, [this] { onLoad(); });
    connect(m_download, &QPushButton::clicked, this, [this] { onDownload(); });
    connect(m_fileLoad, &QPushButton::clicked, this, [this] { onFileLoad(); });
    connect(m_fileSave, &QPushButton::clicked, this, [this] { onFileSave(); });
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_load);
    buttons->addWidget(m_download);
    buttons->addSpacing(12);
    buttons->addWidget(m_fileLoad);
    buttons->addWidget(m_fileSave);
    buttons->addStretch(1);
    return buttons;
}

void CDlgEffect::build() {
    QLayout* nameRow = buildNameRow();
    QLayout* effect = buildEffect();
    QLayout* eq = buildEq();
    QLayout* buttons = buildButtons();

    // A sunken line between the effect section and the equaliser.
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    auto* left = new QVBoxLayout;
    left->addLayout(nameRow);
    left->addSpacing(4);
    left->addLayout(effect, 1);
    left->addWidget(rule);
    left->addLayout(eq);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    // The resource's hidden Exit, shown as Close: Escape is not the only
    // way out.
    m_exit = new QPushButton(uiText(kTextClose), this);
    m_exit->setObjectName(idName(IDC_EXIT));
    m_exit->setAutoDefault(false);
    // Added after the stretch, so Close sits at the foot of the button column.
    static_cast<QBoxLayout*>(buttons)->addWidget(m_exit);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);

    // With no default or auto-default button, Enter in a line edit never presses a button.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    QWidget* order[] = {m_name,       m_rename,     m_echo,       m_reverb,     m_ratio,
                        m_list,       m_value,      m_eq[0].edit, m_eq[1].edit, m_eq[2].edit,
                        m_eq[3].edit, m_eq[4].edit, m_eq[5].edit, m_load,       m_download,
                        m_fileLoad,   m_fileSave,   m_exit};
    // Each control tabs to the next in the array: name row, effect controls, the six equaliser
    // edits, then the buttons.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

QWidget* CDlgEffect::makeEqCell(EqControl& eq) {
    const ParamDef& p = presetEqParam(eq.which);
    auto* cell = new QWidget(this);
    eq.edit = new QLineEdit(cell);
    eq.edit->setObjectName(idName(eqEditId(eq.which)));
    QStringList texts;
    // Every value text from min to max, so the edit is wide enough for any value of the band.
    for (int v = p.min; v <= p.max; ++v) texts << qtText(paramText(p, v));
    fitEditTo(eq.edit, texts);
    // Ignored horizontally: the edit takes the width of its grid cell instead of insisting on its
    // size hint.
    eq.edit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    eq.edit->installEventFilter(this);
    eq.spin = new SpinButtons(cell);
    eq.spin->setObjectName(idName(eqSpinId(eq.which)));
    eq.spin->setFixedWidth(SpinButtons::kWidth);
    eq.spin->setMaximum(p.max);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(eq.edit, 1);
    row->addWidget(eq.spin);
    // Points into the member array m_eq, which stays in place as long as the dialog lives, so the
    // lambdas below can hold it.
    EqControl* c = &eq;
    // Return commits the typed text; arrow keys go through eventFilter.
    connect(eq.edit, &QLineEdit::returnPressed, this, [this, c] { onEqTyped(*c); });
    connect(eq.spin, &SpinButtons::stepRequested, this,
            [this, c](int delta) { onEqStep(*c, delta); });
    return cell;
}

void CDlgEffect::applyHints() {
    auto hint = [](QWidget* w, const QString& name, const QString& tip) {
        w->setAccessibleName(name);
        w->setToolTip(tip);
    };
    hint(m_name, uiText(kTextPresetName), uiText(kTextPresetNameHint));
    hint(m_echo, uiText(kTextEchoKind), uiText(kTextEchoKind));
    hint(m_reverb, uiText(kTextReverbKind), uiText(kTextReverbKind));
    const QString ratio = qtText(paramLabel(param(ParamId::EffRatio)));
    hint(m_ratio, ratio, ratio);
    hint(m_ratioText, ratio, ratio);
    hint(m_list, uiText(1176), uiText(1176));
    hint(m_value, uiText(kTextEffectValue), uiText(kTextEffectValue));
    for (EqControl& c : m_eq) {
        const QString label = qtText(paramLabel(presetEqParam(c.which)));
        hint(c.edit, label, uiText(kTextTypeHint).arg(label));
        const QString step = uiText(kTextSpinHint).arg(label);
        hint(c.spin, step, step);
    }
}

void CDlgEffect::fillNames() {
    const auto& names = effectList(data());
    // The blocker stops clear, addItem and setCurrentIndex from emitting signals while the list is
    // rebuilt.
    const QSignalBlocker block(m_name);
    m_name->clear();
    for (int s = 0; s < kSlots; ++s) {
        // The unit pads its names with blanks to 16 bytes.
        QString name = qtText(fromGbk(names[s], sizeof names[s]));
        while (name.endsWith(QLatin1Char(' '))) name.chop(1);
        m_name->addItem(name);
    }
    // Keeps the current slot selected after a rename or reload.
    m_name->setCurrentIndex(m_slot);
}

void CDlgEffect::selectSlot(int s) {
    // Indices outside 0 to kSlots - 1 are ignored and leave the dialog as it was.
    if (s < 0 || s >= kSlots) return;
    m_slot = s;
    m_doc.editor().selectPreset(s);
    // The label counts slots from 1: slot 0 is shown with 1.
    m_slotLabel->setText(qtText(formatText(loadText(1510), s + 1)));
    {
        const QSignalBlocker block(m_name);
        m_name->setCurrentIndex(s);
    }
    showSlot();
}

void CDlgEffect::showSlot() {
    CQVDATA& d = data();
    // Selects m_slot in the editor again, because showSlot is also reached from onKindChosen and
    // showStep, and not only from selectSlot.
    m_doc.editor().selectPreset(m_slot);
    // Fills preset_effsub_pos for the slot's type. The rows below and the lookup in onValueMoved
    // read that table.
    d.InitEffectType(d.preset_type[m_slot], d.preset_effsub_pos);
    QVector<QPair<QString, QString>> rows;
    for (int j : effectListRows(d.preset_effsub_pos)) {
        rows.append(
            {qtText(effectParameterName(d, j, english())), qtText(presetParameterValue(d, j))});
    }
    // The rows must be set before setupValueSlider, which reads the list's selected row.
    m_list->setRows(rows);
    setupValueSlider();
    showEq();
    fillKinds();
    showRatio();
}

void CDlgEffect::fillKinds() {
    const CQVDATA& d = data();
    const uint8_t type = d.preset_type[m_slot];
    for (QComboBox* box : {m_echo, m_reverb}) {
        const bool echo = box == m_echo;
        const TypeList list =
            echo ? echoTypeList(type, d.echo_count) : reverbTypeList(type, d.rev_count);
        const QStringList names =
            qtTexts(echo ? echoTypeNames(d, type, english()) : reverbTypeNames(d, type, english()));
        const QSignalBlocker block(box);
        box->clear();
        box->addItems(names);
        // A selection past the end of the names shows no entry (-1) rather than a wrong one.
        box->setCurrentIndex(list.selection < names.size() ? list.selection : -1);
        (echo ? m_echoFirst : m_reverbFirst) = list.first;
    }
}

void CDlgEffect::showRatio() {
    const CQVDATA& d = data();
    const uint8_t type = d.preset_type[m_slot];
    const int r = d.preset_ratio[m_slot];
    {
        const QSignalBlocker block(m_ratio);
        // Blocked so that showing the stored ratio does not go back to the editor as an edit.
        m_ratio->setValue(r);
    }
    // The ratio is enabled only when the type has both a nonzero echo kind and a nonzero reverb
    // kind.
    m_ratio->setEnabled(echoKind(type) != 0 && reverbKind(type) != 0);
    m_ratioText->setText(qtText(ratioText(r, english())));
}

void CDlgEffect::showEq() {
    const CQVDATA& d = data();
    for (EqControl& c : m_eq) {
        const ParamDef& p = presetEqParam(c.which);
        const int v = presetEqValue(d, m_slot, c.which);
        // The maximum is set before the position, so a previous band's smaller maximum cannot cut
        // the new position short.
        c.spin->setMaximum(p.max);
        c.spin->setPosition(v);
        c.edit->setText(qtText(paramText(d, p, v)));
    }
}

void CDlgEffect::setupValueSlider() {
    CQVDATA& d = data();
    const int row = m_list->selectedRow();
    // Maps the list row to a sub-parameter index; with no row selected the index is -1.
    m_valueIndex = row >= 0 ? d.mic_GetPresetSubFix(0, row) : -1;
    const QSignalBlocker block(m_value);
    // A negative or too large index disables the slider, leaving its range and value unchanged.
    if (m_valueIndex < 0 || m_valueIndex >= kEffSubCount) {
        m_valueIndex = -1;
        m_value->setEnabled(false);
        return;
    }
    const Range range = valueRange(d, param(effectSubParam(m_valueIndex)));
    // std::max keeps the range from being inverted when hi is below lo.
    m_value->setRange(range.lo, std::max(range.lo, range.hi));
    // Set under the blocker, so loading the stored value does not count as an edit.
    m_value->setValue(d.preset_val[m_slot][m_valueIndex]);
    m_value->setEnabled(true);
}

void CDlgEffect::onRename() {
    // As many bytes as the unit counts characters, never half a Chinese one.
    m_doc.editor().renamePreset(m_slot, coreText(m_name->currentText()), english(), kNameBytes);
    m_changed = true;
    fillNames();
}

void CDlgEffect::onKindChosen(bool echo, int position) {
    m_doc.editor().choosePresetKind(m_slot, echo, position, echo ? m_echoFirst : m_reverbFirst);
    // A new kind changes the type's sub-parameters, so the whole slot is shown again.
    showSlot();
}

void CDlgEffect::onRatioMoved(int position) {
    m_doc.editor().setPreset(EditTarget::presetRatio(m_slot), position);
    // The text comes from the stored ratio, not from the slider position, so it shows what the
    // editor kept.
    m_ratioText->setText(qtText(ratioText(data().preset_ratio[m_slot], english())));
}

void CDlgEffect::onRowChosen(int row) {
    // A negative row means nothing is selected; the slider is disabled until a row is chosen.
    if (row < 0) {
        m_valueIndex = -1;
        m_value->setEnabled(false);
        return;
    }
    setupValueSlider();
}

void CDlgEffect::onValueMoved(int position) {
    // Ignored while no sub-parameter is under the slider.
    if (m_valueIndex < 0) return;
    CQVDATA& d = data();
    m_doc.editor().setPreset(EditTarget::presetValue(m_slot, m_valueIndex), position);
    // preset_effsub_pos maps the sub-parameter back to its row, so only that row's value text is
    // redrawn.
    const int row = d.preset_effsub_pos[m_valueIndex];
    m_list->setValueText(row, qtText(presetParameterValue(d, m_valueIndex)));
}

void CDlgEffect::onEqStep(EqControl& eq, int delta) {
    // Steps from the stored value by delta (+1 or -1), then shows whatever value the editor
    // reports back.
    const int v = presetEqValue(data(), m_slot, eq.which) + delta;
    showEqValue(eq, m_doc.editor().setPreset(EditTarget::presetEq(m_slot, eq.which), v).value);
}

void CDlgEffect::onEqTyped(EqControl& eq) {
    // The editor parses the typed text, and the value it reports replaces what was typed.
    showEqValue(eq,
                m_doc.editor().setPresetEqTyped(m_slot, eq.which, coreText(eq.edit->text())).value);
}

void CDlgEffect::showEqValue(EqControl& eq, int value) {
    // Shows the reported value in the Typed text form and moves the spin to match, so edit and
    // spin agree.
    eq.edit->setText(qtText(paramText(data(), presetEqParam(eq.which), value, TextForm::Typed)));
    eq.spin->setPosition(value);
}

// Slot values changed elsewhere (undo, redo) show here too.
void CDlgEffect::showStep(const EditStep& step) {
    bool mine = false;
    for (const ParamChange& c : step.changes) {
        // Any slot change that differs, in any slot and from any origin, marks the dialog changed;
        // live parameters are not counted.
        if (!c.target.isLive()) m_changed = m_changed || c.before != c.after;
        if (!c.target.isLive() && c.target.slot == m_slot) mine = true;
    }
    // Only steps that touch the shown slot and did not come from Edit repaint it; for an Edit step
    // the handler has already updated its own control.
    if (mine && step.origin != Origin::Edit) showSlot();
}

bool CDlgEffect::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter renames in the name box, and nowhere presses a button.
        if (watched == m_name->lineEdit() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            onRename();
            return true;
        }
        // The arrow keys step a band as its spin does.
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            for (EqControl& c : m_eq) {
                if (watched == c.edit) {
                    // Up adds 1 and Down subtracts 1, the same as clicking the spin.
                    onEqStep(c, key == Qt::Key_Up ? 1 : -1);
                    return true;
                }
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CDlgEffect::onLoad() {
    // The callback may run after the dialog is gone; the QPointer then reads null and the callback
    // does nothing.
    QPointer<CDlgEffect> self(this);
    m_doc.flows().readPresets([self](int status, ReadFault fault) {
        if (!self) return;
        // On failure only the status is shown; names and slot are not refilled.
        if (status != LINK_OK) {
            showStatus(self, status, fault);
            return;
        }
        // After a good read the names are refilled and slot 0 is shown.
        self->m_changed = true;
        self->fillNames();
        self->selectSlot(0);
    });
}

void CDlgEffect::onDownload() {
    QPointer<CDlgEffect> self(this);
    // The unit's presets as they were are kept first.
    m_doc.flows().downloadPresets([self](const UnitLoad& load) {
        if (!self) return;
        // The report is shown under the presets backup kind, with text 1522 as its title.
        showUnitLoad(self, load, BackupKind::Presets, uiText(1522));
    });
}

void CDlgEffect::onFileSave() {
    FileRequest request;
    request.save = true;
    request.title = plainCaption(uiText(1502));
    request.filter = QString::fromLatin1(kFileFilter);
    request.suffix = QString::fromLatin1(kFileSuffix);
    const QString path = chooseFile(this, request);
    if (path.isEmpty()) return;
    // The whole record is written in the editor's preset format, tagged with ver_lang.
    const FileResult result = saveEditorPresetFile(corePath(path), data(), ver_lang);
    if (!result) {
        // A file that was not written must not look saved.
        showBox(this, uiText(1150),
                uiText(kTextFileNotWritten) + QStringLiteral("\r\n") + path +
                    QStringLiteral("\r\n") + qtText(result.detail),
                MessageIcon::Error);
    }
}

void CDlgEffect::onFileLoad() {
    FileRequest request;
    request.title = plainCaption(uiText(1501));
    request.filter = QString::fromLatin1(kFileFilter);
    request.suffix = QString::fromLatin1(kFileSuffix);
    const QString path = chooseFile(this, request);
    if (path.isEmpty()) return;
    const FileResult result = loadEditorPresetFile(corePath(path), data(), ver_lang);
    if (!result) {
        // A format fault gets its own message with the fault's text; any other failure names the
        // path and the detail.
        if (result.error == FileResult::Error::Format) {
            showBox(this, QStringLiteral("Error"),
                    uiText(1511) + qtText(faultText(result, isEnglish())), MessageIcon::Error);
        } else {
            showBox(this, uiText(1150),
                    uiText(1207) + QStringLiteral("\r\n") + path + QStringLiteral("\r\n") +
                        qtText(result.detail),
                    MessageIcon::Error);
        }
        // A failed load leaves the names and the shown slot as they were.
        return;
    }
    // A successful load marks the dialog changed, refills the names and goes back to slot 0.
    m_changed = true;
    fillNames();
    selectSlot(0);
}
