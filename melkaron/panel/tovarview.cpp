/*
 * Builds the mixer panel as one widget. Faders, spin arrows, value boxes, effect combos, the
 * effect parameter list, and the feedback, pitch, default-effect and list-tab buttons sit over a
 * background the skin paints. Every user action goes to the document's editor. Every step the
 * editor reports comes back through showStep, which puts the record's values on screen, so the
 * screen always follows the record. Controls holds the widgets, the skin, the cached EQ image and
 * the first-paint flags. The constructor must build the widgets before it sets the tab order and
 * installs the event filter, since both look the children up. initialUpdate then fills everything
 * from the record.
 */
#include "melkaron/panel/tovarview.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <array>

#include "melkaron/core/gbk.h"
#include "melkaron/core/models.h"
#include "melkaron/core/outcome.h"
#include "melkaron/core/panelrules.h"
#include "melkaron/core/portopen.h"
#include "melkaron/core/recordcheck.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/core/transfer.h"
#include "melkaron/dialogs/dlgconnect.h"
#include "melkaron/dialogs/dlgsendpanel.h"
#include "melkaron/panel/geometry.h"
#include "melkaron/panel/programlist.h"
#include "melkaron/panel/programpanel.h"
#include "melkaron/panel/skin.h"
#include "melkaron/ui/deviceop.h"
#include "melkaron/ui/edithistory.h"
#include "melkaron/ui/effectparamlist.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/panelwidgets.h"
#include "melkaron/ui/qtcore.h"
#include "melkaron/ui/qttranslations.h"
#include "melkaron/ui/settings.h"

using namespace melkaron;

namespace {

// Keys for the controls not covered by the row table. Each value is passed to geometry::rectOf for
// the control's place and becomes its object name through idName.
enum Id {
    kFeedback = 1004,
    kEffectSlider = 1016,
    kEffectList = 1057,
    kEchoCombo = 1058,
    kReverbCombo = 1059,
    kSharp = 1114,
    kNatural = 1115,
    kFlat = 1116,
};

// Entry k is the id of the default-effect button labelled k+1. It is used for both its object name
// and its rectangle.
constexpr int kDefaultEffectIds[7] = {1190, 1191, 1192, 1193, 1194, 1197, 1198};

// Object names are the decimal id, so setTabOrder can find each widget again by the same id
// through findChild.
QString idName(int id) { return QString::number(id); }

// The text a value box got from the record, kept to put back what was typed
// and never taken.
constexpr char kShownText[] = "melkaronShownText";

// Also stores the text as a property, which the FocusOut filter uses to restore the box. A plain
// setText, as in setRatioText, leaves the stored text unchanged.
void showText(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    edit->setProperty(kShownText, text);
}

// The kind names in the narrow effect boxes: every one of them whole.
QFont kindFont() {
    // Qt takes the first family in this list that is installed. The pixel size keeps the text the
    // same height in pixels whatever the screen's point scaling.
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Arial Narrow"), QStringLiteral("SimSun")});
    font.setPixelSize(11);
    return font;
}

// Used for the whole view (set in build) and for the hint label.
QFont panelFont() {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Microsoft Sans Serif"), QStringLiteral("SimSun")});
    font.setPixelSize(11);
    return font;
}

}  // namespace

// The view's private side: widget pointers, the skin and shared screen state. The widgets are
// created with q as parent, so Qt deletes them with the view.
struct CTovarView::Controls {
    // wait is built with the view and handed to the session as its observer in the view's
    // constructor.
    explicit Controls(CTovarView* view) : q(view), wait(view) {}

    CTovarView* q;
    Skin skin;
    SessionWait wait;
    // Set once by initialUpdate. Until then, recordChanged does not call reinitialise.
    bool setUp = false;
    // The EQ graph (curves and its fonts) is drawn after the first paint,
    // which the start-up waits for.
    bool painted = false;
    // Set through setGraphInFirstPaint. When on, the very first paint also draws the EQ graph
    // instead of leaving it to the follow-up repaint.
    bool graphInFirstPaint = false;
    // Which half of the program list is shown. paintEvent reads it to pick the tab picture.
    bool presetMode = false;

    // Indexed by at(c). For each row build fills either the slider or the spin slot, never both,
    // and always the edit slot.
    std::array<Fader*, kPanelControlCount> sliders{};
    std::array<SpinButtons*, kPanelControlCount> spins{};
    std::array<QLineEdit*, kPanelControlCount> edits{};
    QComboBox* echo = nullptr;
    QComboBox* reverb = nullptr;
    // The program list's USER and Preset halves, over the tab the panel paints.
    PictureButton* userTab = nullptr;
    PictureButton* presetTab = nullptr;
    // The list.first of the last fillCombo. chooseEffect gets it with the combo position, so the
    // position is read against the list as it was filled.
    int echoFirst = 0;
    int reverbFirst = 0;
    EffectParamList* effectList = nullptr;
    Fader* effectSlider = nullptr;
    PictureButton* feedback = nullptr;
    PictureButton* sharp = nullptr;
    PictureButton* natural = nullptr;
    PictureButton* flat = nullptr;
    std::array<QPushButton*, 7> defaults{};
    ProgramPanel* programs = nullptr;
    // Says what to do while the panel shows no values of the unit.
    QLabel* hint = nullptr;

    // The EQ graph as last composed, and what it was composed from.
    QImage eqImage;
    // The inputs eqImage was composed from; eqGraph compares the current record against them to
    // decide whether to compose again.
    std::array<int, kEqBands> eqGains{};
    std::array<int, kEqBands> eqFreqs{};
    bool eqLocked = false;

    // Reaches the record through the document on every call, so it always sees the current record.
    CQVDATA& d() { return q->m_doc->data(); }
    DeviceSession& session() { return q->m_doc->session(); }
    static bool english() { return isEnglish(); }
    // Turns the enum into an index for the per-control arrays.
    static size_t at(PanelControl c) { return static_cast<size_t>(c); }

    void build();
    void setTabOrder();
    void applyHints();
    Fader* makeSlider(int id, Qt::Orientation orientation);
    void installWheelFilter();

    Editor& editor() { return q->m_doc->editor(); }

    // Record to screen.
    void showValue(PanelControl c);
    void showRatio(int tick);
    void setRatioText(bool fromStringTable);
    void refreshSliders();
    void refreshMicEq();
    void fillCombo(bool echoCombo);
    void refreshCombos();
    void fillEffectList();
    void setupEffectSlider();
    void showFeedback();
    void showPitchButtons();
    void fillProgramList();
    void fullRefresh();
    void recallRefresh();
    void applyLanguageTexts();
    void redrawEqGraph();
    const QImage& eqGraph();

    void showStep(const EditStep& step);
    void showEffectValues();

    // Screen to record, through the editor.
    void onSliderMoved(PanelControl c, int position);
    void onSpinStep(PanelControl c, int delta);
    void onTyped(PanelControl c);
    void onEffectChosen(bool echoCombo, int position);
    void onEffectRowChosen(int row);
    void onEffectSliderMoved(int position);
    void onFeedback();
    void onPitch(int pitch);
    void onDefaultEffect(int k);
    void setListMode(bool preset);
};

// Single and page step are both 1, so an arrow key or a click in the groove moves one position.
// All faders share the one style from Skin::faderStyle, whose knob length matches the background's
// scale marks.
Fader* CTovarView::Controls::makeSlider(int id, Qt::Orientation orientation) {
    auto* slider = new Fader(orientation, q);
    slider->setObjectName(idName(id));
    slider->setGeometry(geometry::rectOf(id));
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::NoTicks);
    if (orientation == Qt::Vertical) {
        // Trackbar order: the lowest position at the top, and the keys
        // follow the picture.
        slider->setInvertedAppearance(true);
        slider->setInvertedControls(true);
    }
    slider->setStyle(Skin::faderStyle());
    return slider;
}

// Creates every control as a child of the view, places it from the geometry table, and connects
// its signals to the editor-facing handlers.
void CTovarView::Controls::build() {
    installPanelAccessibility();
    q->setFont(panelFont());

    for (const ControlRow& r : allRows()) {
        const PanelControl c = r.control;
        const ParamDef& p = paramOf(c);
        // A spin row shares one rectangle: the box on the left and the arrows flush with the right
        // edge. Example: a box at x 100, width 50 has right() 149, so the arrows start at 150 -
        // kWidth and end at 149, and the edit is 50 - kWidth wide.
        if (r.mapping == Mapping::Spin) {
            const QRect box = geometry::rectOf(r.editId);
            auto* edit = new QLineEdit(q);
            edit->setObjectName(idName(r.editId));
            edit->setGeometry(box.adjusted(0, 0, -SpinButtons::kWidth, 0));
            auto* spin = new SpinButtons(q);
            spin->setObjectName(idName(r.sliderId));
            spin->setGeometry(box.right() + 1 - SpinButtons::kWidth, box.top(), SpinButtons::kWidth,
                              box.height());
            spin->setMaximum(p.max);
            // The first function gives the display text, the second the number. For a spin the
            // position is the value itself, while a slider's position goes through valueAt first.
            spin->setShownScale({[c](int position) { return qtText(valueText(c, position)); },
                                 [&p](int position) { return paramNumber(p, position); }});
            QObject::connect(spin, &SpinButtons::stepRequested, q,
                             [this, c](int delta) { onSpinStep(c, delta); });
            spins[at(c)] = spin;
            edits[at(c)] = edit;
        } else {
            // Balance rows are laid out horizontally like Horizontal rows; every other non-spin
            // row gets a vertical fader.
            const bool horizontal =
                r.mapping == Mapping::Horizontal || r.mapping == Mapping::Balance;
            Fader* slider = makeSlider(r.sliderId, horizontal ? Qt::Horizontal : Qt::Vertical);
            slider->setShownScale(
                {[c](int position) { return qtText(valueText(c, valueAt(c, position))); },
                 [c, &p](int position) { return paramNumber(p, valueAt(c, position)); }});
            const Range range = positionRange(c);
            slider->setRange(range.lo, range.hi);
            slider->setTickInterval(r.tick);
            // valueChanged also fires on programmatic setValue. That is why every place that puts
            // a record value on a slider blocks its signals first, or the value would go back to
            // the editor as an edit.
            QObject::connect(slider, &QSlider::valueChanged, q,
                             [this, c](int position) { onSliderMoved(c, position); });
            sliders[at(c)] = slider;
            auto* edit = new QLineEdit(q);
            edit->setObjectName(idName(r.editId));
            edit->setGeometry(geometry::rectOf(r.editId));
            edits[at(c)] = edit;
        }
        QLineEdit* edit = edits[at(c)];
        // Ratio and Balance boxes are display only. They take no focus and get no Enter handler,
        // and the FocusOut restore skips read-only boxes.
        if (c == PanelControl::Ratio || c == PanelControl::Balance) {
            edit->setReadOnly(true);
            edit->setFocusPolicy(Qt::NoFocus);
        } else {
            QObject::connect(edit, &QLineEdit::returnPressed, q, [this, c] { onTyped(c); });
        }
    }
    edits[at(PanelControl::MicVolume)]->setMaxLength(6);
    edits[at(PanelControl::MusicVolume)]->setMaxLength(10);

    echo = new NamedComboBox(q);
    reverb = new NamedComboBox(q);
    // Both kind boxes share this setup. The view filters their events so FocusIn can refill them.
    // activated fires only on a user's pick, so fillCombo's setCurrentIndex never turns into an
    // edit.
    for (QComboBox* box : {echo, reverb}) {
        const bool isEcho = box == echo;
        const int id = isEcho ? kEchoCombo : kReverbCombo;
        box->setObjectName(idName(id));
        box->setFont(kindFont());
        box->setGeometry(geometry::rectOf(id));
        box->setMaxVisibleItems(16);
        box->installEventFilter(q);
        QObject::connect(box, qOverload<int>(&QComboBox::activated), q,
                         [this, isEcho](int position) { onEffectChosen(isEcho, position); });
    }

    effectList = new EffectParamList(q);
    effectList->setObjectName(idName(kEffectList));
    effectList->setGeometry(geometry::rectOf(kEffectList));
    QObject::connect(effectList, &EffectParamList::rowChosen, q,
                     [this](int row) { onEffectRowChosen(row); });

    effectSlider = makeSlider(kEffectSlider, Qt::Horizontal);
    effectSlider->setTickInterval(10);
    effectSlider->setShownScale(
        {[this](int position) {
             // effsub_sel is clamped to 0..kEffSubCount-1 before it picks the parameter whose text
             // the slider shows. The slider's number is its position itself.
             const int k = std::clamp(static_cast<int>(d().effsub_sel), 0, kEffSubCount - 1);
             return qtText(paramText(d(), param(effectSubParam(k)), position));
         },
         [](int position) { return static_cast<double>(position); }});
    QObject::connect(effectSlider, &QSlider::valueChanged, q,
                     [this](int position) { onEffectSliderMoved(position); });

    // Checkable so it can show on and off. Its pictures come from showFeedback, which follows the
    // record.
    feedback = new PictureButton(q);
    feedback->setCheckable(true);
    feedback->setObjectName(idName(kFeedback));
    feedback->setGeometry(geometry::rectOf(kFeedback));
    QObject::connect(feedback, &QAbstractButton::clicked, q, [this] { onFeedback(); });

    // One entry per pitch button: the member to fill, its id, and which face the skin draws for it
    // up and pressed.
    const struct {
        PictureButton** button;
        int id;
        PitchButton which;
    } pitchButtons[] = {{&sharp, kSharp, PitchButton::Sharp},
                        {&natural, kNatural, PitchButton::Natural},
                        {&flat, kFlat, PitchButton::Flat}};
    for (const auto& b : pitchButtons) {
        auto* button = new PictureButton(q);
        button->setObjectName(idName(b.id));
        button->setGeometry(geometry::rectOf(b.id));
        button->setPictures(skin.pitchButton(b.which, false), skin.pitchButton(b.which, true));
        *b.button = button;
    }
    // Sharp and flat work out the next pitch from the record's pitch at the moment of the click;
    // natural always sends kPitchNatural.
    QObject::connect(sharp, &QAbstractButton::clicked, q,
                     [this] { onPitch(pitchSharp(d().pitch)); });
    QObject::connect(natural, &QAbstractButton::clicked, q, [this] { onPitch(kPitchNatural); });
    QObject::connect(flat, &QAbstractButton::clicked, q, [this] { onPitch(pitchFlat(d().pitch)); });

    for (int k = 0; k < 7; ++k) {
        auto* button = new QPushButton(QString::number(k + 1), q);
        button->setObjectName(idName(kDefaultEffectIds[k]));
        button->setGeometry(geometry::rectOf(kDefaultEffectIds[k]));
        // Tab focus only, so a mouse click does not pull the keyboard away from the control that
        // had it.
        button->setFocusPolicy(Qt::TabFocus);
        QObject::connect(button, &QPushButton::clicked, q, [this, k] { onDefaultEffect(k); });
        defaults[static_cast<size_t>(k)] = button;
    }

    // The two halves are auto-exclusive checkable buttons under the same parent, so checking one
    // clears the other. USER starts checked.
    for (PictureButton** tab : {&userTab, &presetTab}) {
        const bool preset = tab == &presetTab;
        auto* button = new PictureButton(q);
        button->setObjectName(preset ? QStringLiteral("presetTab") : QStringLiteral("userTab"));
        button->setGeometry(preset ? geometry::kPresetTab : geometry::kUserTab);
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setChecked(!preset);
        QObject::connect(button, &QAbstractButton::clicked, q,
                         [this, preset] { setListMode(preset); });
        *tab = button;
    }

    // The program panel calls back recallRefresh after it recalls a program, and onDefaultEffect
    // for a default effect started from its side.
    programs = new ProgramPanel(
        *q->m_doc, skin, q, [this] { recallRefresh(); }, [this](int k) { onDefaultEffect(k); });
}

// Chains the widgets in the order of geometry::kTabOrder. Ids with no matching direct child are
// skipped, and the chain carries on from the last widget found. The tab buttons have text names,
// so they are never found by id and are put in by hand instead.
void CTovarView::Controls::setTabOrder() {
    QWidget* previous = nullptr;
    auto chain = [&previous](QWidget* w) {
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    };
    for (int id : geometry::kTabOrder) {
        QWidget* w = q->findChild<QWidget*>(idName(id), Qt::FindDirectChildrenOnly);
        if (!w) continue;
        // The list's halves come first: they choose what the list holds.
        if (w == programs->list()) {
            chain(userTab);
            chain(presetTab);
        }
        chain(w);
    }
}

// Tooltips and accessible names in the current language, so a screen reader
// (and a UI test) can tell every control by name.
void CTovarView::Controls::applyHints() {
    // Uses the same text for the accessible name and the tooltip unless a separate tip is given.
    auto hint = [](QWidget* w, const QString& name, const QString& tip) {
        w->setAccessibleName(name);
        w->setToolTip(tip);
    };
    for (const ControlRow& r : allRows()) {
        const QString label = qtText(paramLabel(paramOf(r.control)));
        QLineEdit* edit = edits[at(r.control)];
        if (QSlider* slider = sliders[at(r.control)]) hint(slider, label, label);
        if (SpinButtons* spin = spins[at(r.control)]) {
            hint(spin, label, uiText(kTextSpinHint).arg(label));
        }
        // Read-only boxes get just the label as their tip; the others get the typing hint built
        // around the label.
        hint(edit, label, edit->isReadOnly() ? label : uiText(kTextTypeHint).arg(label));
    }
    hint(echo, uiText(kTextEchoKind), uiText(kTextEchoKind));
    hint(reverb, uiText(kTextReverbKind), uiText(kTextReverbKind));
    hint(effectList, uiText(1176), uiText(1176));
    hint(effectSlider, uiText(kTextEffectValue), uiText(kTextEffectValue));
    hint(feedback, uiText(1192), uiText(1192));
    hint(userTab, uiText(kTextUserTab), uiText(kTextUserTab));
    hint(presetTab, uiText(kTextPresetTab), uiText(kTextPresetTab));
    hint(sharp, uiText(kTextKeyUp), uiText(kTextKeyUp));
    hint(natural, uiText(kTextKeyNatural), uiText(kTextKeyNatural));
    hint(flat, uiText(kTextKeyDown), uiText(kTextKeyDown));
    for (int k = 0; k < 7; ++k) {
        const QString name = qtText(formatText(loadText(kTextDefaultEffect), k + 1));
        hint(defaults[static_cast<size_t>(k)], name, name);
    }
    hint(programs->list(), uiText(kTextProgramList), uiText(kTextProgramList));
}

void CTovarView::Controls::installWheelFilter() {
    // Popups of the combos are created on demand; make them now so the
    // filter reaches them as well.
    echo->view();
    reverb->view();
    // findChildren searches recursively, so every descendant, including the combos' popup views
    // created just above, sends its events to the view's eventFilter. There, wheel events are
    // swallowed and key, focus-out and focus-in events are handled.
    const QList<QWidget*> children = q->findChildren<QWidget*>();
    for (QWidget* child : children) child->installEventFilter(q);
}

// Puts one control's record value on its slider or spin and its box. Ratio has its own path,
// because its slider range and text come from separate helpers.
void CTovarView::Controls::showValue(PanelControl c) {
    CQVDATA& data = d();
    if (c == PanelControl::Ratio) {
        // Keeps the ratio slider's current tick interval, so the tick chosen by the last showRatio
        // caller stays.
        showRatio(sliders[at(c)]->tickInterval());
        setRatioText(false);
        return;
    }
    const int v = shownValue(data, c);
    if (QSlider* slider = sliders[at(c)]) {
        // Blocked so this setValue does not reach onSliderMoved and come back to the editor as a
        // user edit. The range is set first, because setValue clamps to the range in force.
        const QSignalBlocker block(slider);
        const Range range = positionRange(c);
        slider->setRange(range.lo, range.hi);
        slider->setValue(positionOf(c, v));
        slider->setEnabled(controlEnabled(data, c));
    }
    if (SpinButtons* spin = spins[at(c)]) {
        spin->setMaximum(paramOf(c).max);
        spin->setPosition(v);
        spin->setEnabled(controlEnabled(data, c));
    }
    QLineEdit* edit = edits[at(c)];
    // Through showText, so the text a later FocusOut restores is this record value.
    showText(edit, qtText(valueText(c, v)));
    // The box has its own enable rule (editEnabled), separate from the slider's or spin's
    // controlEnabled.
    edit->setEnabled(editEnabled(data, c));
}

void CTovarView::Controls::showRatio(int tick) {
    QSlider* slider = sliders[at(PanelControl::Ratio)];
    const QSignalBlocker block(slider);
    // The ratio slider always spans 0..20. Only the tick interval changes between callers:
    // refreshSliders passes 3, while the full and recall refreshes and showStep pass 10.
    slider->setRange(0, 20);
    slider->setTickInterval(tick);
    slider->setValue(shownRatio(d()));
    slider->setEnabled(ratioEnabled(d()));
    edits[at(PanelControl::Ratio)]->setEnabled(ratioEnabled(d()));
}

// With fromStringTable the text comes from the string table through ratioTextRef and formatText;
// otherwise from ratioText in the current language. Only applyLanguageTexts asks for the string
// table.
void CTovarView::Controls::setRatioText(bool fromStringTable) {
    const int shown = shownRatio(d());
    QString text;
    if (fromStringTable) {
        const TextRef ref = ratioTextRef(shown);
        text = qtText(formatText(loadText(ref.id), ref.arg));
    } else {
        text = qtText(ratioText(shown, english()));
    }
    edits[at(PanelControl::Ratio)]->setText(text);
}

void CTovarView::Controls::refreshSliders() {
    using PC = PanelControl;
    showValue(PC::MicVolume);
    showValue(PC::EffectVolume);
    // Tick 3 here. fullRefresh and recallRefresh call showRatio(10) right after refreshSliders, so
    // after them the tick is 10.
    showRatio(3);
    setRatioText(false);
    for (PC c :
         {PC::Balance, PC::TrebleFreq, PC::BassFreq, PC::TrebleGain, PC::MidFreq, PC::BassGain,
          PC::MidGain, PC::Subwoofer, PC::Crossover, PC::MusicVolume, PC::Delay}) {
        showValue(c);
    }
    // A default effect changes the effect: closed while MICEFFECT holds it.
    for (QPushButton* button : defaults) button->setEnabled(!isLocked(d(), kLockMicEffect));
    // The EQ bands belong on screen whenever the record is shown: a default
    // effect or a connect changes them too.
    refreshMicEq();
}

// Shows all four EQ gains and frequencies, then schedules a repaint of the graph area.
void CTovarView::Controls::refreshMicEq() {
    using PC = PanelControl;
    for (PC c : {PC::MicEqGain1, PC::MicEqGain2, PC::MicEqGain3, PC::MicEqGain4, PC::MicEqFreq1,
                 PC::MicEqFreq2, PC::MicEqFreq3, PC::MicEqFreq4}) {
        showValue(c);
    }
    redrawEqGraph();
}

// Refills a kind box from the record's type list while its signals are blocked. A selection past
// the last name shows no item: with 5 names and selection 7 the current index is -1.
void CTovarView::Controls::fillCombo(bool echoCombo) {
    CQVDATA& data = d();
    QComboBox* box = echoCombo ? echo : reverb;
    const TypeList list = echoCombo ? echoTypeList(data) : reverbTypeList(data);
    const QStringList names =
        qtTexts(echoCombo ? echoTypeNames(data, english()) : reverbTypeNames(data, english()));
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(names);
    box->setCurrentIndex(list.selection < names.size() ? list.selection : -1);
    (echoCombo ? echoFirst : reverbFirst) = list.first;
    box->setEnabled(!isLocked(data, kLockMicEffect));
    // The drop-down may be wider than the box, never narrower.
    const QFontMetrics metrics(box->font());
    int widest = 0;
    for (const QString& name : names) widest = std::max(widest, metrics.horizontalAdvance(name));
    // Example: a 100 px box whose widest name measures 120 px gets a drop-down at least 144 px
    // wide; a 200 px box keeps 200.
    box->view()->setMinimumWidth(std::max(box->width(), widest + 24));
}

void CTovarView::Controls::refreshCombos() {
    fillCombo(true);
    fillCombo(false);
}

// Rebuilds the parameter rows. InitEffectType runs with the current eff_type before the rows are
// read from effsub_pos, then the first row's parameter is selected and the slider set up for it.
void CTovarView::Controls::fillEffectList() {
    CQVDATA& data = d();
    data.InitEffectType(data.eff_type, data.effsub_pos);
    QVector<QPair<QString, QString>> rows;
    for (int j : effectListRows(data.effsub_pos)) {
        rows.append({qtText(effectParameterName(data, j, english())),
                     qtText(effectParameterValue(data, j))});
    }
    effectList->setRows(rows);
    effectList->setEnabled(!isLocked(data, kLockMicPara));
    // The slider serves the row that is selected, whatever was current
    // before the refill.
    if (!rows.isEmpty()) editor().selectEffectParameter(data.mic_GetSubFix(data.eff_type, 0));
    setupEffectSlider();
}

// Sets the slider to the selected effect parameter's range and value, with signals blocked so
// nothing goes back to the editor.
void CTovarView::Controls::setupEffectSlider() {
    CQVDATA& data = d();
    editor().selectEffectParameter(data.effsub_sel);
    const int k = data.effsub_sel;
    const QSignalBlocker block(effectSlider);
    const int lo = data.effsub_min[k];
    // The maximum is never below the minimum: a minimum of 5 with a maximum of 0 gives the range
    // 5..5.
    effectSlider->setRange(lo, std::max(lo, static_cast<int>(data.effsub_max[k])));
    effectSlider->setSingleStep(1);
    effectSlider->setPageStep(1);
    effectSlider->setTickInterval(10);
    effectSlider->setValue(data.effsub_val[k]);
    const bool anyEffect = echoKind(data.eff_type) != 0 || reverbKind(data.eff_type) != 0;
    // Enabled only when the list is enabled, the effect type has an echo or reverb kind, and a row
    // is selected.
    effectSlider->setEnabled(effectList->isEnabled() && anyEffect &&
                             effectList->selectedRow() >= 0);
}

void CTovarView::Controls::showFeedback() {
    // The same picture is used up and pressed, because the picture itself shows the state: the
    // tick is red while mic_switch is set.
    const QPixmap picture = skin.feedbackPicture(d().mic_switch != 0);
    feedback->setPictures(picture, picture);
    feedback->setChecked(d().mic_switch != 0);
    feedback->setEnabled(!isLocked(d(), kLockMicFdbk));
}

void CTovarView::Controls::showPitchButtons() {
    const bool enabled = !isLocked(d(), kLockMusPitch);
    for (PictureButton* button : {sharp, natural, flat}) button->setEnabled(enabled);
    // The pitch display is not a widget but drawn by paintEvent, so its area has to be repainted.
    q->update(geometry::kPitchRect);
}

void CTovarView::Controls::fillProgramList() { programs->fill(); }

// Runs after a default effect has been recalled: graph, every fader and box, the ratio, both kind
// lists, and the parameter list with its first row selected.
void CTovarView::Controls::fullRefresh() {
    redrawEqGraph();
    refreshSliders();
    showRatio(10);
    refreshCombos();
    setRatioText(false);
    editor().selectEffectParameter(d().mic_GetSubFix(d().eff_type, 0));
    fillEffectList();
}

// After a program recall (a step of the history): the record's values, the
// ratio, both effect lists, the EQ graph and the parameter list.
void CTovarView::Controls::recallRefresh() {
    refreshSliders();
    showRatio(10);
    setRatioText(false);
    refreshCombos();
    redrawEqGraph();
    fillEffectList();
}

// Redraws everything that carries language text. The whole view is repainted because the
// background picture is chosen by language.
void CTovarView::Controls::applyLanguageTexts() {
    effectList->setHeaders(uiText(1176), uiText(1177));
    fillEffectList();
    setRatioText(true);
    refreshCombos();
    setupEffectSlider();
    q->update();
    programs->applyLanguage();
    applyHints();
}

// Only schedules a repaint. The image is composed on demand in eqGraph during paintEvent.
void CTovarView::Controls::redrawEqGraph() { q->update(geometry::kEqGraphRect); }

// Takes bands 1..kEqBands of the record's EQ arrays (index 0 is not read) and composes a new image
// only when those values or the lock differ from the last ones. Repainting after an unrelated
// change reuses the cached image.
const QImage& CTovarView::Controls::eqGraph() {
    CQVDATA& data = d();
    std::array<int, kEqBands> gains{};
    std::array<int, kEqBands> freqs{};
    for (int b = 0; b < kEqBands; ++b) {
        gains[static_cast<size_t>(b)] = data.mic_eq_gain[b + 1];
        freqs[static_cast<size_t>(b)] = data.mic_eq_freq[b + 1];
    }
    const bool locked = isLocked(data, kLockMicEffect);
    if (eqImage.isNull() || gains != eqGains || freqs != eqFreqs || locked != eqLocked) {
        eqImage = Skin::eqGraphImage(gains, freqs, locked);
        eqGains = gains;
        eqFreqs = freqs;
        eqLocked = locked;
    }
    return eqImage;
}

// Every value the record holds for a control goes on screen from the
// record, whoever changed it: this panel, a dialog, undo or compare.
void CTovarView::Controls::showStep(const EditStep& step) {
    // Collects flags over the primary target and every change, then does each larger refresh once
    // at the end.
    bool effectType = step.primary.kind == EditTarget::Kind::EffectType;
    bool eqGraph = false;
    bool effectValues = false;
    auto show = [&](const EditTarget& t) {
        if (t.kind == EditTarget::Kind::EffectType) {
            effectType = true;
            return;
        }
        if (!t.isParam()) return;
        const ParamId id = t.param();
        // Parameters from EffectSub0 on are effect parameter values, shown through the list's
        // value column instead of a row's control.
        if (static_cast<int>(id) >= static_cast<int>(ParamId::EffectSub0)) {
            effectValues = true;
            return;
        }
        for (const ControlRow& r : allRows()) {
            if (r.param != id) continue;
            showValue(r.control);
            eqGraph = eqGraph || r.micEq;
        }
        if (id == ParamId::MicSwitch) showFeedback();
        if (id == ParamId::Pitch) q->update(geometry::kPitchRect);
    };
    show(step.primary);
    for (const ParamChange& c : step.changes) show(c.target);
    // A new effect type changes the ratio, both kind lists, the parameter list, the effect volume
    // and the EQ bands, so all of them are shown again.
    if (effectType) {
        showRatio(10);
        setRatioText(false);
        refreshCombos();
        fillEffectList();
        showValue(PanelControl::EffectVolume);
        refreshMicEq();
    } else if (effectValues) {
        showEffectValues();
    }
    if (eqGraph) redrawEqGraph();
}

// The value column of the effect list and the slider of the selected row.
void CTovarView::Controls::showEffectValues() {
    CQVDATA& data = d();
    const std::vector<int> rows = effectListRows(data.effsub_pos);
    for (size_t r = 0; r < rows.size(); ++r) {
        effectList->setValueText(static_cast<int>(r), qtText(effectParameterValue(data, rows[r])));
    }
    const int row = effectList->selectedRow();
    if (row >= 0 && static_cast<size_t>(row) < rows.size() &&
        rows[static_cast<size_t>(row)] == data.effsub_sel) {
        const QSignalBlocker block(effectSlider);
        effectSlider->setValue(data.effsub_val[data.effsub_sel]);
    }
}

// moveSlider turns the position into the value the editor gets. The graph area is repainted for EQ
// rows and for every horizontal fader.
void CTovarView::Controls::onSliderMoved(PanelControl c, int position) {
    // The slider goes where the value is (held at its maximum) when the
    // editor's change comes back.
    editor().set(row(c).param, moveSlider(d(), c, position).value);
    if (row(c).micEq || sliders[at(c)]->orientation() == Qt::Horizontal) redrawEqGraph();
}

void CTovarView::Controls::onSpinStep(PanelControl c, int delta) {
    // The target value is worked out from the spin's current position plus delta, and the record
    // takes it through the editor.
    editor().set(row(c).param, spinTarget(c, spins[at(c)]->position(), delta));
}

// Sends the typed text, subject to this box's lock bit; text without a number counts as the bottom
// of the scale.
void CTovarView::Controls::onTyped(PanelControl c) {
    const LockBit lock = editLockOf(c);
    const EditResult r = editor().setTyped(row(c).param, coreText(edits[at(c)]->text()),
                                           NoNumber::BottomOfScale, &lock);
    // showValue first puts the record's value back in every case, so rejected text disappears. On
    // success the box then shows the typed form of the accepted value.
    showValue(c);
    if (r.ok()) showText(edits[at(c)], qtText(typedText(c, r.value)));
}

void CTovarView::Controls::onEffectChosen(bool echoCombo, int position) {
    // The combo position is passed with the first entry recorded at the last fill, so it is read
    // against the list the user saw.
    editor().chooseEffect(echoCombo, position, echoCombo ? echoFirst : reverbFirst);
}

void CTovarView::Controls::onEffectRowChosen(int row) {
    CQVDATA& data = d();
    // A row of -1 means nothing is selected: the slider is disabled and nothing is sent.
    if (row < 0) {
        effectSlider->setEnabled(false);
        return;
    }
    editor().selectEffectParameter(data.mic_GetSubFix(data.eff_type, row));
    setupEffectSlider();
}

void CTovarView::Controls::onEffectSliderMoved(int position) {
    CQVDATA& data = d();
    // The value always goes to the clamped effsub_sel. If the list's selected row maps to another
    // parameter, that one is selected afterwards and the slider is set up for it.
    const int selected = std::clamp(static_cast<int>(data.effsub_sel), 0, kEffSubCount - 1);
    editor().set(effectSubParam(selected), position);
    const int row = effectList->selectedRow();
    if (row >= 0) {
        const int index = data.mic_GetSubFix(data.eff_type, row);
        if (index != data.effsub_sel) {
            editor().selectEffectParameter(index);
            setupEffectSlider();
        }
    }
    redrawEqGraph();
}

void CTovarView::Controls::onFeedback() {
    // Toggles from the record's mic_switch, not from the button's checked state, so the button and
    // the record cannot drift apart.
    editor().set(ParamId::MicSwitch, d().mic_switch ? 0 : 1, Entry::Chosen);
    // The click turned the button over already; it shows what the record took.
    showFeedback();
}

void CTovarView::Controls::onPitch(int pitch) { editor().set(ParamId::Pitch, pitch); }

// The recall reports back through the callback. If it did not run, the lock message names the
// button (its number k+1) and the MICEFFECT lock; if it did, the whole panel is shown again.
void CTovarView::Controls::onDefaultEffect(int k) {
    q->m_doc->flows().recallDefaultEffect(k, [this, k](bool ran) {
        if (!ran) {
            showLocked(q, qtText(formatText(loadText(kTextDefaultEffect), k + 1)), kLockMicEffect);
            return;
        }
        fullRefresh();
    });
}

void CTovarView::Controls::setListMode(bool preset) {
    // Checks the matching tab so a call from code moves the tab too, then repaints the tab picture
    // and the graph and switches the program panel.
    presetMode = preset;
    (preset ? presetTab : userTab)->setChecked(true);
    q->update(geometry::kTabRect);
    redrawEqGraph();
    programs->setPresetMode(preset);
}

// build has to come before setTabOrder and installWheelFilter, since both look up the children it
// creates. WA_OpaquePaintEvent tells Qt that paintEvent covers every pixel it is given, which it
// does by filling black and then drawing the background.
CTovarView::CTovarView(CTovarDoc* doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_ui(std::make_unique<Controls>(this)) {
    setObjectName(QStringLiteral("CTovarView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(geometry::kPanelWidth, geometry::kPanelHeight);
    m_ui->build();
    m_ui->setTabOrder();
    m_ui->installWheelFilter();
    m_doc->session().setObserver(&m_ui->wait);
    // Record replacements are ignored until initialUpdate has set setUp.
    m_subscriptions.push_back(m_doc->recordChanged.subscribe([this] {
        if (m_ui->setUp) reinitialise();
    }));
    m_subscriptions.push_back(
        m_doc->editor().changed.subscribe([this](const EditStep& step) { m_ui->showStep(step); }));
    groupEditsOfControls(this, *m_doc);
    for (QLineEdit* edit : m_ui->edits) leaveUndoKeysToWindow(edit);
    m_ui->hint = new QLabel(this);
    m_ui->hint->setObjectName(QStringLiteral("panelHint"));
    m_ui->hint->setGeometry(geometry::kHintRect);
    m_ui->hint->setWordWrap(true);
    m_ui->hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_ui->hint->setFont(panelFont());
    m_ui->hint->setStyleSheet(QStringLiteral("color: #f0c060;"));
    connect(this, &CTovarView::deviceStateChanged, this, &CTovarView::updateHint);
    connect(this, &CTovarView::languageChanged, this, &CTovarView::updateHint);
    updateHint();
}

// Shows one hint while not connected, another while connected but the unit's state is not known,
// and hides the label when there is nothing to say.
void CTovarView::updateHint() {
    const CQVDATA& d = m_doc->data();
    QString text;
    if (!d.connected) {
        text = uiText(kTextNotConnectedHint);
    } else if (!m_doc->session().stateKnown()) {
        text = uiText(kTextNotReadHint);
    }
    m_ui->hint->setText(text);
    m_ui->hint->setVisible(!text.isEmpty());
}

// Clears the observer the constructor set, since wait lives in m_ui and goes with the view.
CTovarView::~CTovarView() { m_doc->session().setObserver(nullptr); }

bool CTovarView::presetMode() const { return m_ui->presetMode; }

// Column shares are set once, on the first call; every call then fills the panel again from the
// record.
void CTovarView::initialUpdate() {
    if (!m_ui->setUp) {
        m_ui->setUp = true;
        // The document holds the factory state from its creation, or a file
        // opened from the command line: no reset here.
        m_ui->effectList->setColumnShares(0.5, 0.5, 10);
        m_ui->programs->fitColumns();
    }
    reinitialise();
}

// Reads the language and model from the settings, stores the model code as set up, and tells the
// flows. It then redraws the language texts before showing every value, the feedback, the
// parameter list and the pitch buttons.
void CTovarView::reinitialise() {
    CQVDATA& data = m_doc->data();
    setEnglish(Settings::language() == QLatin1String("english"));
    applyQtTranslations(isEnglish());
    const int model = setUpModelCode(Settings::storedModelCode());
    Settings::setModelCode(model);
    m_doc->flows().setModel(model);
    emit languageChanged();
    m_ui->applyLanguageTexts();

    m_ui->refreshSliders();
    m_ui->setRatioText(false);
    m_ui->showFeedback();
    m_ui->fillEffectList();
    m_ui->showPitchButtons();
    // After fillEffectList, the first row's parameter is selected again.
    m_doc->editor().selectEffectParameter(data.mic_GetSubFix(data.eff_type, 0));
    update();
    emit deviceStateChanged();
}

melkaron::UnsavedAnswer CTovarView::askUnsaved() {
    const QMessageBox::StandardButton answer =
        askChoice(this, uiText(1109), uiText(kTextConnectQuestion),
                  {{QMessageBox::Yes, uiText(kTextTakeUnit)},
                   {QMessageBox::No, uiText(kTextSendToUnit)},
                   {QMessageBox::Cancel, uiText(1170)}});
    // Cancel cancels and No sends the panel. Any other answer, Yes included, takes the unit.
    if (answer == QMessageBox::Cancel) return UnsavedAnswer::Cancel;
    return answer == QMessageBox::No ? UnsavedAnswer::SendPanel : UnsavedAnswer::TakeUnit;
}

void CTovarView::onConnect() {
    // With more than one model the dialog runs the connect and its outcome is shown only if the
    // dialog was accepted and a connect ran. With one model the connect starts directly with the
    // stored model.
    if (kModelCount > 1) {
        // More than one model: the user picks it in the Connect dialog.
        CDlgConnect dlg(*m_doc, this, [this] { return askUnsaved(); });
        if (dlg.exec() == QDialog::Accepted && dlg.connectRan()) showConnect(dlg.connectOutcome());
        emit deviceStateChanged();
        return;
    }
    const int model = connectModelCode(Settings::storedModelCode());
    Settings::setModelCode(model);
    // Cancel in the busy window stops the connect between two transactions.
    StopOffer stop([this] { m_doc->session().requestStop(); });
    m_doc->flows().connect(
        model, [this] { return askUnsaved(); },
        [this](const ConnectOutcome& outcome) { showConnect(outcome); });
    emit deviceStateChanged();
}

// Failed ends show a message and return; only a connect that went through refills the program
// list, reinitialises the panel and reports what was not read or out of range. deviceStateChanged
// is emitted at each stage so the hint and the device state follow along.
void CTovarView::showConnect(const ConnectOutcome& outcome) {
    switch (outcome.end) {
        case ConnectOutcome::End::PortNotOpen:
            // Without an open port there is nobody to ask.
            showBox(this, uiText(1150),
                    uiText(kTextPortNotOpen).arg(qtText(portDescription(rs232_port))),
                    MessageIcon::Error);
            return;
        case ConnectOutcome::End::Cancelled:
            emit deviceStateChanged();
            showBox(this, uiText(1109), uiText(kTextConnectCancelled), MessageIcon::Information);
            return;
        case ConnectOutcome::End::NoAnswer:
            emit deviceStateChanged();
            showBox(this, uiText(1150),
                    uiText(kTextUnitDidNotAnswer).arg(qtText(portDescription(rs232_port))),
                    MessageIcon::Error);
            return;
        case ConnectOutcome::End::Declined:
            emit deviceStateChanged();
            return;
        case ConnectOutcome::End::Connected:
            break;
    }
    m_ui->fillProgramList();
    reinitialise();
    emit deviceStateChanged();
    // One word on everything that could not be read, and why.
    const QStringList unread = qtTexts(outcome.unread);
    if (!unread.isEmpty()) {
        showBox(this, uiText(1109),
                uiText(kTextConnectNotRead).arg(unread.join(QStringLiteral("\r\n"))),
                MessageIcon::Warning);
    }
    reportOutOfRange(outcome.outOfRange);
    // When the user chose to send the panel, the dialog gets the unit state the outcome carries
    // and sends the differences.
    if (outcome.sendPanel) {
        CDlgSendPanel send(*m_doc, this);
        send.setUnit(*outcome.unit);
        send.sendDifferences();
        send.exec();
    }
    emit deviceStateChanged();
}

// Loads a file into the preset half or the memory half of the program list.
void CTovarView::restoreBackup(const QString& path, bool presets) {
    if (presets) {
        m_ui->programs->loadPresetsFile(path);
    } else {
        m_ui->programs->loadMemoryFile(path);
    }
}

void CTovarView::onReadFromUnit() {
    // Only values that are not on the unit are lost by a read; what is not
    // saved to a file stays unsaved, and the caption says so.
    const auto confirm = [this] {
        // Asked by the read flow before it reads; only Yes lets it go on.
        return showBox(this, uiText(1109), uiText(kTextReadQuestion), MessageIcon::Question,
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    m_doc->flows().readFromUnit(confirm, [this](const ReadOutcome& outcome) {
        // A declined read changes nothing, so nothing is refreshed.
        if (outcome.declined) return;
        m_ui->fillProgramList();
        emit deviceStateChanged();
        const QStringList unread = qtTexts(outcome.unread);
        if (!unread.isEmpty()) {
            showBox(this, uiText(1109),
                    uiText(kTextReadNotRead).arg(unread.join(QStringLiteral("\r\n"))),
                    MessageIcon::Warning);
        }
        reportOutOfRange(outcome.outOfRange);
        emit deviceStateChanged();
    });
}

// Said once the panel shows the values brought into range.
void CTovarView::reportOutOfRange(const std::vector<FileFault>& faults) {
    // No faults, no message.
    if (faults.empty()) return;
    showBox(this, uiText(1109),
            uiText(kTextUnitOutOfRange) + QStringLiteral("\r\n\r\n") +
                qtTexts(describeFaults(faults, FileKind::None, isEnglish()))
                    .join(QStringLiteral("\r\n")),
            MessageIcon::Warning);
}

void CTovarView::loadEffectFile() { melkaron::loadEffectFile(*m_doc, this); }

void CTovarView::onDisconnect() {
    m_doc->flows().disconnect();
    emit deviceStateChanged();
}

void CTovarView::onChinese() {
    // The same language steps as reinitialise, and the choice is saved in the settings; values are
    // not shown again, only the texts.
    setEnglish(false);
    Settings::setLanguage(QStringLiteral("chinese"));
    applyQtTranslations(false);
    emit languageChanged();
    m_ui->applyLanguageTexts();
}

void CTovarView::onEnglish() {
    setEnglish(true);
    Settings::setLanguage(QStringLiteral("english"));
    applyQtTranslations(true);
    emit languageChanged();
    m_ui->applyLanguageTexts();
}

void CTovarView::setGraphInFirstPaint(bool on) { m_ui->graphInFirstPaint = on; }

// The first paint sets painted and posts a zero-delay timer. It runs after this paint, repaints
// the graph area unless the graph was already drawn, and emits firstPainted.
void CTovarView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), Qt::black);
    p.drawPixmap(0, 0, m_ui->skin.background(Controls::english()));
    const bool first = !m_ui->painted;
    if (first) {
        m_ui->painted = true;
        QTimer::singleShot(0, this, [this] {
            if (!m_ui->graphInFirstPaint) update(geometry::kEqGraphRect);
            emit firstPainted();
        });
    }
    // The graph is drawn only from the second paint on, or on the first when graphInFirstPaint is
    // set, and only when the dirty area touches the graph.
    if ((!first || m_ui->graphInFirstPaint) && event->rect().intersects(geometry::kEqGraphRect)) {
        p.drawImage(geometry::kEqGraphRect.topLeft(), m_ui->eqGraph());
    }
    // The tab and pitch pictures are drawn on every paint, over the background, from the list mode
    // and the record's pitch.
    p.drawPixmap(geometry::kTabRect.topLeft(),
                 m_ui->skin.tabPicture(m_ui->presetMode, Controls::english()));
    p.drawPixmap(geometry::kPitchPicturePos, m_ui->skin.pitchPicture(shownPitch(m_doc->data())));
}

// Accepted so a wheel over the panel's background does not reach the parent.
void CTovarView::wheelEvent(QWheelEvent* event) { event->accept(); }

bool CTovarView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Wheel:
            // Swallows every wheel event for the filtered children, so no fader, spin or combo
            // changes under the mouse wheel.
            return true;
        case QEvent::KeyPress: {
            // Up and Down in a spin's box step it, as its arrows do.
            const auto* key = static_cast<QKeyEvent*>(event);
            const int delta = key->key() == Qt::Key_Up ? 1 : key->key() == Qt::Key_Down ? -1 : 0;
            if (delta == 0 || key->modifiers() != Qt::NoModifier) break;
            for (const ControlRow& r : allRows()) {
                SpinButtons* spin = m_ui->spins[Controls::at(r.control)];
                // Only a spin's own box steps it. The key is consumed even when the spin is
                // disabled, so Up and Down never reach the box.
                if (spin && watched == m_ui->edits[Controls::at(r.control)]) {
                    if (spin->isEnabled()) spin->step(delta);
                    return true;
                }
            }
            break;
        }
        case QEvent::FocusOut:
            // A value typed without Enter was never taken: the box shows the
            // value the record (and the unit) holds again.
            if (auto* edit = qobject_cast<QLineEdit*>(watched); edit && !edit->isReadOnly()) {
                const QVariant shown = edit->property(kShownText);
                // Only boxes filled through showText carry the property, and only text that
                // differs from it is put back.
                if (shown.isValid() && edit->text() != shown.toString()) {
                    edit->setText(shown.toString());
                }
            }
            break;
        case QEvent::FocusIn:
            // Focus coming back from the combo's own drop-down is no new
            // visit; refilling then would pull the list from under the click.
            // Nor while the unit is being told a kind: the record has it only
            // once the change is through, and the step that ends it refills.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason &&
                !m_doc->session().busy()) {
                if (watched == m_ui->echo) m_ui->fillCombo(true);
                if (watched == m_ui->reverb) m_ui->fillCombo(false);
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}
