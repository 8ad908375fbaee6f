#include "melkaron/panel/tovarview.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVector>
#include <QWheelEvent>
#include <algorithm>
#include <array>

#include "melkaron/app/deviceop.h"
#include "melkaron/app/messages.h"
#include "melkaron/app/texts.h"
#include "melkaron/app/tovardoc.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/panelrules.h"
#include "melkaron/core/settings.h"
#include "melkaron/panel/panelwidgets.h"
#include "melkaron/panel/skin.h"

using namespace melkaron;

namespace {

// The unit needs a moment after the connect handshake before it answers
// the first read.
constexpr int kConnectSettleMs = 400;
constexpr int kComboHeight = 21;
constexpr int kDefaultModelCode = kModelCodeAt[0];

constexpr QRect kUserTab(404, 306, 55, 20);
constexpr QRect kPresetTab(459, 306, 55, 20);
constexpr QRect kPitchRect(Skin::kPitchPicturePos, Skin::kPitchPictureSize);

enum Id {
    kFeedback = 1004,
    kEffectSlider = 1016,
    kEffectList = 1057,
    kEchoCombo = 1058,
    kReverbCombo = 1059,
    kSharp = 1114,
    kNatural = 1115,
    kFlat = 1116,
    kProgramList = 1137,
};

constexpr int kDefaultEffectIds[7] = {1190, 1191, 1192, 1193, 1194, 1197, 1198};

struct Placement {
    int id;
    QRect rect;
};

// Every control at its place over the background. Spin buttons sit at the
// right edge of their text boxes and take their width from them.
constexpr Placement kLayout[] = {
    {kFeedback, {70, 3, 26, 26}},
    {1001, {33, 34, 26, 177}},
    {1002, {90, 34, 26, 177}},
    {1042, {6, 240, 52, 16}},
    {1044, {67, 240, 50, 16}},
    {kEchoCombo, {155, 63, 100, kComboHeight}},
    {kReverbCombo, {295, 63, 100, kComboHeight}},
    {1146, {175, 35, 145, 25}},
    {1126, {325, 38, 70, 18}},
    {kEffectList, {125, 85, 270, 120}},
    {kEffectSlider, {125, 210, 270, 29}},
    {1190, {173, 243, 27, 21}},
    {1191, {204, 243, 27, 21}},
    {1192, {235, 243, 27, 21}},
    {1193, {266, 243, 27, 21}},
    {1194, {297, 243, 27, 21}},
    {1197, {328, 243, 27, 21}},
    {1198, {359, 243, 27, 21}},
    {1006, {72, 453, 28, 68}},
    {1007, {169, 453, 28, 68}},
    {1009, {267, 453, 28, 68}},
    {1008, {364, 453, 28, 68}},
    {1047, {5, 476, 64, 18}},
    {1048, {102, 476, 64, 18}},
    {1050, {200, 476, 64, 18}},
    {1049, {297, 476, 64, 18}},
    {1147, {5, 500, 60, 18}},
    {1149, {102, 500, 60, 18}},
    {1153, {200, 500, 64, 18}},
    {1151, {297, 500, 60, 18}},
    {1023, {435, 32, 24, 150}},
    {1021, {495, 32, 24, 150}},
    {1022, {550, 32, 24, 150}},
    {1018, {614, 32, 24, 130}},
    {1445, {680, 32, 24, 130}},
    {1019, {750, 32, 24, 130}},
    {1043, {405, 200, 50, 18}},
    {1069, {470, 200, 44, 18}},
    {1070, {520, 200, 44, 18}},
    {1066, {580, 178, 65, 18}},
    {1446, {650, 178, 65, 18}},
    {1067, {720, 178, 65, 18}},
    {1166, {580, 200, 65, 18}},
    {1443, {650, 200, 65, 18}},
    {1164, {720, 200, 65, 18}},
    {1423, {470, 231, 80, 18}},
    {kFlat, {620, 231, 18, 18}},
    {kNatural, {650, 231, 18, 18}},
    {kSharp, {680, 231, 18, 18}},
    {1081, {460, 263, 270, 30}},
    {1111, {730, 267, 50, 18}},
    {kProgramList, {404, 328, 300, 195}},
};

QRect placeOf(int id) {
    for (const Placement& p : kLayout) {
        if (p.id == id) return p.rect;
    }
    return {};
}

QString idName(int id) { return QString::number(id); }

QFont panelFont() {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Microsoft Sans Serif"), QStringLiteral("SimSun")});
    font.setPixelSize(11);
    return font;
}

bool isInputOrClose(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::Close:
            return true;
        default:
            return false;
    }
}

// Keeps input and window closing away while the panel waits in the middle
// of the connect sequence; painting and timers go on.
class WaitFilter : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (!isInputOrClose(event->type())) return false;
        event->ignore();
        return true;
    }
};

void waitKeepingPaint(int ms) {
    WaitFilter filter;
    qApp->installEventFilter(&filter);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    qApp->removeEventFilter(&filter);
}

}  // namespace

struct CTovarView::Controls {
    explicit Controls(CTovarView* view) : q(view) {}

    CTovarView* q;
    Skin skin;
    bool setUp = false;
    bool presetMode = false;

    std::array<QSlider*, kPanelControlCount> sliders{};
    std::array<SpinButtons*, kPanelControlCount> spins{};
    std::array<QLineEdit*, kPanelControlCount> edits{};
    QComboBox* echo = nullptr;
    QComboBox* reverb = nullptr;
    int echoFirst = 0;
    int reverbFirst = 0;
    QTreeWidget* effectList = nullptr;
    QSlider* effectSlider = nullptr;
    PictureButton* feedback = nullptr;
    PictureButton* sharp = nullptr;
    PictureButton* natural = nullptr;
    PictureButton* flat = nullptr;
    std::array<QPushButton*, 7> defaults{};
    QTableWidget* programs = nullptr;

    // Sends asked for while another send waits for the unit (a timer of a
    // held control fires during the wait); they follow when it ends.
    struct PendingSend {
        int code;
        int index;
    };
    bool sending = false;
    QVector<PendingSend> pending;

    // The EQ graph as last composed, and what it was composed from.
    QImage eqImage;
    std::array<int, kEqBands> eqGains{};
    std::array<int, kEqBands> eqFreqs{};
    bool eqLocked = false;

    CQVDATA& d() { return q->m_doc->data(); }
    static bool english() { return ver_lang == APPLANG_ENGLISH; }
    static size_t at(PanelControl c) { return static_cast<size_t>(c); }

    void build();
    QSlider* makeSlider(int id, Qt::Orientation orientation);
    void setupColumns();
    void installWheelFilter();

    // Device calls.
    int send(int code, int index);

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
    void applyLanguageTexts();
    void redrawEqGraph();
    const QImage& eqGraph();

    // Screen to record.
    void onSliderMoved(PanelControl c, int position);
    void onSpinStep(PanelControl c, int delta);
    void onTyped(PanelControl c);
    void onEffectChosen(bool echoCombo, int position);
    void onEffectListClicked();
    void onEffectSliderMoved(int position);
    void onFeedback();
    void onPitch(int pitch);
    void onDefaultEffect(int k);
    void onProgramRowClicked();
    void setListMode(bool preset);
};

QSlider* CTovarView::Controls::makeSlider(int id, Qt::Orientation orientation) {
    auto* slider = new QSlider(orientation, q);
    slider->setObjectName(idName(id));
    slider->setGeometry(placeOf(id));
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::NoTicks);
    if (orientation == Qt::Vertical) {
        // Trackbar order: the lowest position at the top, and the keys
        // follow the picture.
        slider->setInvertedAppearance(true);
        slider->setInvertedControls(true);
    }
    slider->setStyleSheet(Skin::faderStyleSheet());
    return slider;
}

void CTovarView::Controls::build() {
    q->setFont(panelFont());

    for (const ControlRow& row : AllRows()) {
        const PanelControl c = row.control;
        if (row.mapping == Mapping::Spin) {
            const QRect box = placeOf(row.editId);
            auto* edit = new QLineEdit(q);
            edit->setObjectName(idName(row.editId));
            edit->setGeometry(box.adjusted(0, 0, -SpinButtons::kWidth, 0));
            auto* spin = new SpinButtons(q);
            spin->setObjectName(idName(row.sliderId));
            spin->setGeometry(box.right() + 1 - SpinButtons::kWidth, box.top(), SpinButtons::kWidth,
                              box.height());
            spin->setMaximum(row.max);
            QObject::connect(spin, &SpinButtons::stepRequested, q,
                             [this, c](int delta) { onSpinStep(c, delta); });
            spins[at(c)] = spin;
            edits[at(c)] = edit;
        } else {
            const bool horizontal =
                row.mapping == Mapping::Horizontal || row.mapping == Mapping::Balance;
            QSlider* slider = makeSlider(row.sliderId, horizontal ? Qt::Horizontal : Qt::Vertical);
            const auto [lo, hi] = PositionRange(c);
            slider->setRange(lo, hi);
            slider->setTickInterval(row.tick);
            QObject::connect(slider, &QSlider::valueChanged, q,
                             [this, c](int position) { onSliderMoved(c, position); });
            sliders[at(c)] = slider;
            auto* edit = new QLineEdit(q);
            edit->setObjectName(idName(row.editId));
            edit->setGeometry(placeOf(row.editId));
            edits[at(c)] = edit;
        }
        QLineEdit* edit = edits[at(c)];
        if (c == PanelControl::Ratio || c == PanelControl::Balance) {
            edit->setReadOnly(true);
            edit->setFocusPolicy(Qt::NoFocus);
        } else {
            QObject::connect(edit, &QLineEdit::returnPressed, q, [this, c] { onTyped(c); });
        }
    }
    edits[at(PanelControl::MicVolume)]->setMaxLength(6);
    edits[at(PanelControl::MusicVolume)]->setMaxLength(10);

    echo = new QComboBox(q);
    reverb = new QComboBox(q);
    for (QComboBox* box : {echo, reverb}) {
        const bool isEcho = box == echo;
        const int id = isEcho ? kEchoCombo : kReverbCombo;
        box->setObjectName(idName(id));
        box->setGeometry(placeOf(id));
        box->setMaxVisibleItems(16);
        box->installEventFilter(q);
        QObject::connect(box, qOverload<int>(&QComboBox::activated), q,
                         [this, isEcho](int position) { onEffectChosen(isEcho, position); });
    }

    effectList = new QTreeWidget(q);
    effectList->setObjectName(idName(kEffectList));
    effectList->setGeometry(placeOf(kEffectList));
    effectList->setColumnCount(2);
    effectList->setRootIsDecorated(false);
    effectList->setItemsExpandable(false);
    effectList->setUniformRowHeights(true);
    effectList->setAllColumnsShowFocus(true);
    effectList->setSelectionMode(QAbstractItemView::SingleSelection);
    effectList->setSelectionBehavior(QAbstractItemView::SelectRows);
    effectList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    effectList->header()->setSectionsMovable(false);
    effectList->header()->setStretchLastSection(false);
    // The columns leave room for the vertical scroll bar only roughly; a
    // horizontal one for the last few pixels would hide a row.
    effectList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    {
        QPalette palette = effectList->palette();
        palette.setColor(QPalette::Text, QColor(0, 0, 200));
        effectList->setPalette(palette);
    }
    QObject::connect(effectList, &QTreeWidget::itemSelectionChanged, q,
                     [this] { onEffectListClicked(); });
    effectList->viewport()->installEventFilter(q);

    effectSlider = makeSlider(kEffectSlider, Qt::Horizontal);
    effectSlider->setTickInterval(10);
    QObject::connect(effectSlider, &QSlider::valueChanged, q,
                     [this](int position) { onEffectSliderMoved(position); });

    feedback = new PictureButton(q);
    feedback->setObjectName(idName(kFeedback));
    feedback->setGeometry(placeOf(kFeedback));
    QObject::connect(feedback, &QAbstractButton::clicked, q, [this] { onFeedback(); });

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
        button->setGeometry(placeOf(b.id));
        button->setPictures(skin.pitchButton(b.which, false), skin.pitchButton(b.which, true));
        *b.button = button;
    }
    QObject::connect(sharp, &QAbstractButton::clicked, q,
                     [this] { onPitch(PitchSharp(d().pitch)); });
    QObject::connect(natural, &QAbstractButton::clicked, q, [this] { onPitch(kPitchNatural); });
    QObject::connect(flat, &QAbstractButton::clicked, q, [this] { onPitch(PitchFlat(d().pitch)); });

    for (int k = 0; k < 7; ++k) {
        auto* button = new QPushButton(QString::number(k + 1), q);
        button->setObjectName(idName(kDefaultEffectIds[k]));
        button->setGeometry(placeOf(kDefaultEffectIds[k]));
        button->setFocusPolicy(Qt::TabFocus);
        QObject::connect(button, &QPushButton::clicked, q, [this, k] { onDefaultEffect(k); });
        defaults[static_cast<size_t>(k)] = button;
    }

    programs = new QTableWidget(0, 2, q);
    programs->setObjectName(idName(kProgramList));
    programs->setGeometry(placeOf(kProgramList));
    programs->verticalHeader()->hide();
    programs->verticalHeader()->setDefaultSectionSize(17);
    programs->horizontalHeader()->setSectionsMovable(false);
    programs->horizontalHeader()->setStretchLastSection(false);
    programs->horizontalHeader()->setHighlightSections(false);
    programs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    programs->setShowGrid(true);
    programs->setWordWrap(false);
    programs->setIconSize(QSize(16, 16));
    programs->setSelectionMode(QAbstractItemView::SingleSelection);
    programs->setSelectionBehavior(QAbstractItemView::SelectRows);
    programs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QObject::connect(programs, &QTableWidget::itemSelectionChanged, q,
                     [this] { onProgramRowClicked(); });
}

void CTovarView::Controls::installWheelFilter() {
    // Popups of the combos are created on demand; make them now so the
    // filter reaches them as well.
    echo->view();
    reverb->view();
    const QList<QWidget*> children = q->findChildren<QWidget*>();
    for (QWidget* child : children) child->installEventFilter(q);
}

void CTovarView::Controls::setupColumns() {
    const int effectWidth = effectList->width() - 2 * effectList->frameWidth();
    effectList->setColumnWidth(0, effectWidth / 2);
    effectList->setColumnWidth(1, effectWidth / 2 - 10);
    const int programWidth = programs->width() - 2 * programs->frameWidth();
    programs->setColumnWidth(0, programWidth * 3 / 10);
    programs->setColumnWidth(1, programWidth * 7 / 10 - 10);
}

int CTovarView::Controls::send(int code, int index) {
    if (sending) {
        // The record already holds the new value; it goes out with the
        // queued send, so only one send per parameter is needed.
        const bool queued = std::any_of(pending.begin(), pending.end(), [&](const PendingSend& p) {
            return p.code == code && p.index == index;
        });
        if (!queued) pending.push_back({code, index});
        return 0;
    }
    sending = true;
    int status = 0;
    {
        DeviceOperation op(q->window(), Text(1109));
        status = d().SendParam(code, static_cast<uint8_t>(index));
    }
    while (!pending.isEmpty()) {
        const PendingSend next = pending.takeFirst();
        DeviceOperation op(q->window(), Text(1109));
        d().SendParam(next.code, static_cast<uint8_t>(next.index));
    }
    sending = false;
    return status;
}

void CTovarView::Controls::showValue(PanelControl c) {
    CQVDATA& data = d();
    if (c == PanelControl::Ratio) {
        showRatio(sliders[at(c)]->tickInterval());
        setRatioText(false);
        return;
    }
    const int v = ShownValue(data, c);
    if (QSlider* slider = sliders[at(c)]) {
        const QSignalBlocker block(slider);
        const auto [lo, hi] = PositionRange(c);
        slider->setRange(lo, hi);
        slider->setValue(PositionOf(c, v));
        slider->setEnabled(ControlEnabled(data, c));
    }
    if (SpinButtons* spin = spins[at(c)]) {
        spin->setMaximum(Row(c).max);
        spin->setPosition(v);
        spin->setEnabled(ControlEnabled(data, c));
    }
    QLineEdit* edit = edits[at(c)];
    edit->setText(ValueText(c, v));
    edit->setEnabled(EditEnabled(data, c));
}

void CTovarView::Controls::showRatio(int tick) {
    QSlider* slider = sliders[at(PanelControl::Ratio)];
    const QSignalBlocker block(slider);
    slider->setRange(0, 20);
    slider->setTickInterval(tick);
    slider->setValue(ShownRatio(d()));
    slider->setEnabled(RatioEnabled(d()));
    edits[at(PanelControl::Ratio)]->setEnabled(RatioEnabled(d()));
}

void CTovarView::Controls::setRatioText(bool fromStringTable) {
    const int shown = ShownRatio(d());
    QString text;
    if (fromStringTable) {
        const TextRef ref = RatioTextRef(shown);
        text = FormatText(Text(ref.id), ref.arg);
    } else {
        text = RatioText(shown, english());
    }
    edits[at(PanelControl::Ratio)]->setText(text);
}

void CTovarView::Controls::refreshSliders() {
    using PC = PanelControl;
    showValue(PC::MicVolume);
    showValue(PC::EffectVolume);
    showRatio(3);
    setRatioText(false);
    for (PC c :
         {PC::Balance, PC::TrebleFreq, PC::BassFreq, PC::TrebleGain, PC::MidFreq, PC::BassGain,
          PC::MidGain, PC::Subwoofer, PC::Crossover, PC::MusicVolume, PC::Delay}) {
        showValue(c);
    }
    for (QPushButton* button : defaults) button->setEnabled(true);
    // The EQ bands belong on screen whenever the record is shown: a default
    // effect or a connect changes them too.
    refreshMicEq();
}

void CTovarView::Controls::refreshMicEq() {
    using PC = PanelControl;
    for (PC c : {PC::MicEqGain1, PC::MicEqGain2, PC::MicEqGain3, PC::MicEqGain4, PC::MicEqFreq1,
                 PC::MicEqFreq2, PC::MicEqFreq3, PC::MicEqFreq4}) {
        showValue(c);
    }
    redrawEqGraph();
}

void CTovarView::Controls::fillCombo(bool echoCombo) {
    CQVDATA& data = d();
    QComboBox* box = echoCombo ? echo : reverb;
    const TypeList list = echoCombo ? EchoTypeList(data) : ReverbTypeList(data);
    const QStringList names =
        echoCombo ? EchoTypeNames(data, english()) : ReverbTypeNames(data, english());
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(names);
    box->setCurrentIndex(list.selection < names.size() ? list.selection : -1);
    (echoCombo ? echoFirst : reverbFirst) = list.first;
    box->setEnabled(!IsLocked(data, kLockMicEffect));
    // The drop-down may be wider than the box, never narrower.
    const QFontMetrics metrics(box->font());
    int widest = 0;
    for (const QString& name : names) widest = std::max(widest, metrics.horizontalAdvance(name));
    box->view()->setMinimumWidth(std::max(box->width(), widest + 24));
}

void CTovarView::Controls::refreshCombos() {
    fillCombo(true);
    fillCombo(false);
}

void CTovarView::Controls::fillEffectList() {
    CQVDATA& data = d();
    {
        const QSignalBlocker block(effectList);
        effectList->clear();
        data.InitEffectType(data.eff_type, data.effsub_pos);
        const std::vector<int> rows = EffectListRows(data.effsub_pos);
        QList<QTreeWidgetItem*> items;
        for (int j : rows) {
            auto* item = new QTreeWidgetItem;
            item->setText(0, EffectParameterName(data, j, english()));
            item->setText(1, EffectParameterValue(data, j));
            items << item;
        }
        effectList->addTopLevelItems(items);
        effectList->setEnabled(!IsLocked(data, kLockMicPara));
        if (!items.isEmpty()) {
            effectList->setCurrentItem(items.front());
            items.front()->setSelected(true);
            // The slider serves the row that is selected, whatever was
            // current before the refill.
            data.effsub_sel = data.mic_GetSubFix(data.eff_type, 0);
        }
    }
    setupEffectSlider();
}

void CTovarView::Controls::setupEffectSlider() {
    CQVDATA& data = d();
    data.effsub_sel = std::clamp(data.effsub_sel, 0, kEffSubCount - 1);
    const int k = data.effsub_sel;
    const QSignalBlocker block(effectSlider);
    const int lo = data.effsub_min[k];
    effectSlider->setRange(lo, std::max(lo, static_cast<int>(data.effsub_max[k])));
    effectSlider->setSingleStep(1);
    effectSlider->setPageStep(1);
    effectSlider->setTickInterval(10);
    effectSlider->setValue(data.effsub_val[k]);
    const bool anyEffect = EchoKind(data.eff_type) != 0 || ReverbKind(data.eff_type) != 0;
    effectSlider->setEnabled(effectList->isEnabled() && anyEffect &&
                             effectList->selectedItems().size() == 1);
}

void CTovarView::Controls::showFeedback() {
    const QPixmap picture = skin.feedbackPicture(d().mic_switch != 0);
    feedback->setPictures(picture, picture);
    feedback->setEnabled(!IsLocked(d(), kLockMicFdbk));
}

void CTovarView::Controls::showPitchButtons() {
    const bool enabled = !IsLocked(d(), kLockMusPitch);
    for (PictureButton* button : {sharp, natural, flat}) button->setEnabled(enabled);
    q->update(kPitchRect);
}

void CTovarView::Controls::fillProgramList() {
    CQVDATA& data = d();
    const QSignalBlocker block(programs);
    programs->clearContents();
    const int rows = presetMode ? 7 : kProgramSlots;
    programs->setRowCount(rows);
    const QIcon used = skin.programIconSet(true);
    const QIcon empty = skin.programIconSet(false);
    for (int i = 0; i < rows; ++i) {
        const bool inUse = presetMode || data.prog_used[i] != 0;
        auto* number = new QTableWidgetItem(inUse ? used : empty, QString::number(i + 1));
        QString name;
        if (presetMode) {
            name = fromGbk(english() ? data.eff_list[i] : data.eff_list_cn[i],
                           sizeof data.eff_list[i]);
        } else {
            name = fromGbk(data.prog_name[i], sizeof data.prog_name[i]);
        }
        programs->setItem(i, 0, number);
        programs->setItem(i, 1, new QTableWidgetItem(name));
    }
    const int selected = presetMode ? data.cur_preset : data.cur_prog;
    programs->clearSelection();
    if (selected >= 0 && selected < rows) {
        programs->setCurrentCell(selected, 0);
        programs->selectRow(selected);
    }
    programs->setEnabled(!IsLocked(data, kLockMicProg));
}

void CTovarView::Controls::fullRefresh() {
    redrawEqGraph();
    refreshSliders();
    showRatio(10);
    refreshCombos();
    setRatioText(false);
    d().effsub_sel = d().mic_GetSubFix(d().eff_type, 0);
    fillEffectList();
}

void CTovarView::Controls::applyLanguageTexts() {
    effectList->setHeaderLabels({Text(1176), Text(1177)});
    programs->setHorizontalHeaderLabels({Text(1161), Text(1162)});
    fillEffectList();
    setRatioText(true);
    refreshCombos();
    setupEffectSlider();
    q->update();
    fillProgramList();
}

void CTovarView::Controls::redrawEqGraph() { q->update(Skin::kEqGraphRect); }

const QImage& CTovarView::Controls::eqGraph() {
    CQVDATA& data = d();
    std::array<int, kEqBands> gains{};
    std::array<int, kEqBands> freqs{};
    for (int b = 0; b < kEqBands; ++b) {
        gains[static_cast<size_t>(b)] = data.mic_eq_gain[b + 1];
        freqs[static_cast<size_t>(b)] = data.mic_eq_freq[b + 1];
    }
    const bool locked = IsLocked(data, kLockMicEffect);
    if (eqImage.isNull() || gains != eqGains || freqs != eqFreqs || locked != eqLocked) {
        eqImage = Skin::eqGraphImage(gains, freqs, locked);
        eqGains = gains;
        eqFreqs = freqs;
        eqLocked = locked;
    }
    return eqImage;
}

void CTovarView::Controls::onSliderMoved(PanelControl c, int position) {
    CQVDATA& data = d();
    QSlider* slider = sliders[at(c)];
    const ControlRow& row = Row(c);
    const SliderMove move = MoveSlider(data, c, position);
    if (move.position != position) {
        const QSignalBlocker block(slider);
        slider->setValue(move.position);
    }
    Field(data, c) = move.value;
    if (c == PanelControl::MidGain) data.music_eq_gain3_copy = move.value;
    if (c == PanelControl::Ratio) {
        setRatioText(false);
    } else {
        edits[at(c)]->setText(ValueText(c, move.value));
    }
    send(row.code, row.index);
    if (row.micEq || slider->orientation() == Qt::Horizontal) redrawEqGraph();
}

void CTovarView::Controls::onSpinStep(PanelControl c, int delta) {
    SpinButtons* spin = spins[at(c)];
    const ControlRow& row = Row(c);
    const int v = SpinTarget(c, spin->position(), delta);
    Field(d(), c) = v;
    edits[at(c)]->setText(ValueText(c, v));
    send(row.code, row.index);
    if (row.micEq) redrawEqGraph();
    spin->setPosition(v);
}

void CTovarView::Controls::onTyped(PanelControl c) {
    CQVDATA& data = d();
    const ControlRow& row = Row(c);
    QLineEdit* edit = edits[at(c)];
    const int v = TypedValue(data, c, edit->text());
    Field(data, c) = v;
    if (QSlider* slider = sliders[at(c)]) {
        const QSignalBlocker block(slider);
        slider->setValue(PositionOf(c, v));
    } else {
        spins[at(c)]->setPosition(v);
    }
    send(row.code, row.index);
    edit->setText(TypedText(c, v));
    if (row.micEq) redrawEqGraph();
}

void CTovarView::Controls::onEffectChosen(bool echoCombo, int position) {
    CQVDATA& data = d();
    const EffectChoice choice =
        echoCombo ? ChooseEcho(data.eff_type, data.eff_ratio, position, echoFirst)
                  : ChooseReverb(data.eff_type, data.eff_ratio, position, reverbFirst);
    data.eff_ratio = choice.ratio;
    // The ratio goes out under the old type; the unit takes the new type
    // with the effect selection right after.
    send(0x570A, 0);
    data.eff_prev_type = data.eff_type;
    data.eff_type = choice.type;
    showRatio(10);
    setRatioText(false);
    data.effsub_sel = echoCombo ? data.mic_GetSubFix(data.eff_type, 0) : 0;
    {
        DeviceOperation op(q->window(), Text(1109));
        data.SendMICEffsel();
    }
    fillEffectList();
    // The selection reads the effect's volume and EQ back from the unit.
    showValue(PanelControl::EffectVolume);
    refreshMicEq();
}

void CTovarView::Controls::onEffectListClicked() {
    CQVDATA& data = d();
    const QList<QTreeWidgetItem*> selected = effectList->selectedItems();
    if (selected.size() != 1) {
        effectSlider->setEnabled(false);
        return;
    }
    const int row = effectList->indexOfTopLevelItem(selected.front());
    data.effsub_sel = data.mic_GetSubFix(data.eff_type, row);
    setupEffectSlider();
}

void CTovarView::Controls::onEffectSliderMoved(int position) {
    CQVDATA& data = d();
    data.effsub_sel = std::clamp(data.effsub_sel, 0, kEffSubCount - 1);
    data.effsub_val[data.effsub_sel] = position;
    send(0x57FF, 0);
    const QList<QTreeWidgetItem*> selected = effectList->selectedItems();
    if (selected.size() == 1) {
        const int row = effectList->indexOfTopLevelItem(selected.front());
        const int index = data.mic_GetSubFix(data.eff_type, row);
        if (index != data.effsub_sel) {
            data.effsub_sel = index;
            setupEffectSlider();
        }
        selected.front()->setText(1, EffectParameterValue(data, index));
    }
    redrawEqGraph();
}

void CTovarView::Controls::onFeedback() {
    CQVDATA& data = d();
    data.mic_switch = data.mic_switch ? 0 : 1;
    send(0x5319, 0);
    showFeedback();
}

void CTovarView::Controls::onPitch(int pitch) {
    d().pitch = pitch;
    q->update(kPitchRect);
    send(0x5519, 0);
}

void CTovarView::Controls::onDefaultEffect(int k) {
    CQVDATA& data = d();
    data.cur_preset = k;
    data.InitEffData(k);
    for (int b = 0; b < kEqBands; ++b) {
        data.mic_eq_freq[b + 1] = data.preset_eq_freq[k][b];
        data.mic_eq_gain[b + 1] = data.preset_eq_gain[k][b];
    }
    send(0x570A, 0);
    {
        DeviceOperation op(q->window(), Text(1109));
        data.RecallPreset();
    }
    fullRefresh();
}

void CTovarView::Controls::onProgramRowClicked() {
    const QModelIndexList rows = programs->selectionModel()->selectedRows();
    if (rows.size() != 1) return;
    if (presetMode) {
        d().cur_preset = rows.front().row();
    } else {
        d().cur_prog = rows.front().row();
    }
}

void CTovarView::Controls::setListMode(bool preset) {
    presetMode = preset;
    q->update(Skin::kTabRect);
    redrawEqGraph();
    fillProgramList();
}

CTovarView::CTovarView(CTovarDoc* doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_ui(std::make_unique<Controls>(this)) {
    setObjectName(QStringLiteral("CTovarView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(Skin::kPanelWidth, Skin::kPanelHeight);
    m_ui->build();
    m_ui->installWheelFilter();
}

CTovarView::~CTovarView() = default;

void CTovarView::initialUpdate() {
    if (!m_ui->setUp) {
        m_ui->setUp = true;
        // The document holds the factory state from its creation, or a file
        // opened from the command line: no reset here.
        m_ui->setupColumns();
    }
    reinitialise();
}

void CTovarView::reinitialise() {
    CQVDATA& data = m_doc->data();
    ver_lang = Settings::language() == QLatin1String("english") ? APPLANG_ENGLISH : APPLANG_CHINESE;
    const int model = Settings::modelCode(kDefaultModelCode);
    Settings::setModelCode(model);
    data.model = static_cast<uint8_t>(model);
    emit languageChanged();
    m_ui->applyLanguageTexts();

    m_ui->refreshSliders();
    m_ui->setRatioText(false);
    m_ui->showFeedback();
    m_ui->fillEffectList();
    m_ui->showPitchButtons();
    data.effsub_sel = data.mic_GetSubFix(data.eff_type, 0);
    update();
    emit deviceStateChanged();
}

void CTovarView::onConnect() {
    CQVDATA& data = m_doc->data();
    {
        DeviceOperation op(window(), Text(1154));
        Settings::setModelCode(kDefaultModelCode);
        data.model = static_cast<uint8_t>(kDefaultModelCode);
        data.reserved_b = 2;
        data.InitData();
        data.DisConnectDevice();
        data.ConnectDevice();
        waitKeepingPaint(kConnectSettleMs);
    }
    int status = 0;
    {
        DeviceOperation op(window(), Text(1500));
        status = data.MCUToPCSaveEffectPreset();
    }
    if (status != 0) ShowStatus(this, status);
    if (data.connected) {
        int ok = 0;
        {
            DeviceOperation op(window(), Text(1152));
            ok = data.SendCurrentFromMCU();
        }
        if (!ok) ShowErrorText(this, 1112);
        {
            DeviceOperation op(window(), Text(1159));
            ok = data.SendMemoryRefresh();
        }
        if (!ok) ShowBox(this, Text(1109), Text(1111), MessageIcon::Warning);
        m_ui->fillProgramList();
    }
    reinitialise();
    emit deviceStateChanged();
}

void CTovarView::onDisconnect() {
    CQVDATA& data = m_doc->data();
    {
        DeviceOperation op(window(), Text(1109));
        data.DisConnectDevice();
    }
    data.connected = 0;
    data.panel_unlocked = 1;
    emit deviceStateChanged();
}

void CTovarView::onChinese() {
    ver_lang = APPLANG_CHINESE;
    Settings::setLanguage(QStringLiteral("chinese"));
    emit languageChanged();
    m_ui->applyLanguageTexts();
}

void CTovarView::onEnglish() {
    ver_lang = APPLANG_ENGLISH;
    Settings::setLanguage(QStringLiteral("english"));
    emit languageChanged();
    m_ui->applyLanguageTexts();
}

void CTovarView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), Qt::black);
    p.drawPixmap(0, 0, m_ui->skin.background(Controls::english()));
    if (event->rect().intersects(Skin::kEqGraphRect)) {
        p.drawImage(Skin::kEqGraphRect.topLeft(), m_ui->eqGraph());
    }
    p.drawPixmap(Skin::kTabRect.topLeft(),
                 m_ui->skin.tabPicture(m_ui->presetMode, Controls::english()));
    p.drawPixmap(Skin::kPitchPicturePos, m_ui->skin.pitchPicture(ShownPitch(m_doc->data())));
}

void CTovarView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        if (kUserTab.contains(at)) {
            m_ui->setListMode(false);
        } else if (kPresetTab.contains(at)) {
            m_ui->setListMode(true);
        }
    }
    QWidget::mousePressEvent(event);
}

void CTovarView::wheelEvent(QWheelEvent* event) { event->accept(); }

bool CTovarView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Wheel:
            return true;
        case QEvent::FocusIn:
            // Focus coming back from the combo's own drop-down is no new
            // visit; refilling then would pull the list from under the click.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
                if (watched == m_ui->echo) m_ui->fillCombo(true);
                if (watched == m_ui->reverb) m_ui->fillCombo(false);
            }
            break;
        case QEvent::MouseButtonRelease:
            if (watched == m_ui->effectList->viewport()) m_ui->onEffectListClicked();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}
