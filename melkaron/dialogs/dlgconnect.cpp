/*
 * Shows the connect dialog: a model combo, Connect and Cancel buttons, and an animation of a
 * computer and the unit joined by a cable, with pulses running along it while the connection job
 * runs. Choosing a model stores it in the settings and hands it to the document's flows. Connect
 * does the same, then disables the controls, starts the animation and starts the connect flow. The
 * flow's callback stops the animation, keeps the outcome and accepts the dialog, and a QPointer
 * skips that callback if the dialog is already gone.
 */
#include "melkaron/dialogs/dlgconnect.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "melkaron/core/models.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/dialogs/controlid.h"
#include "melkaron/ui/qtcore.h"
#include "melkaron/ui/settings.h"

using melkaron::loadText;
using melkaron::uiText;
using melkaron::withId;

namespace {

// At 70 ms a frame, one crossing of 24 frames takes 1.68 s, and a round trip takes 3.36 s.
constexpr int kFrameMs = 70;
constexpr int kPulses = 3;
constexpr int kFramesPerCrossing = 24;

}  // namespace

// Each timer tick advances m_frame and schedules a repaint; paintEvent derives every pulse
// position from m_frame alone.
CConnectAnimation::CConnectAnimation(QWidget* parent) : QWidget(parent) {
    m_timer = new QTimer(this);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        ++m_frame;
        update();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Resetting the frame starts the first pulse at the computer's end of the cable.
void CConnectAnimation::start() {
    m_frame = 0;
    m_timer->start();
    update();
}

void CConnectAnimation::stop() {
    m_timer->stop();
    update();
}

bool CConnectAnimation::running() const { return m_timer->isActive(); }

// The vertical size policy is Fixed, so the height stays at 72, while the width expands; the unit
// is placed from the right edge, so it follows the width.
QSize CConnectAnimation::sizeHint() const { return {280, 72}; }

void CConnectAnimation::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const QColor ink = pal.color(QPalette::WindowText);
    const QColor screen = pal.color(QPalette::Base);
    const QColor accent = pal.color(QPalette::Highlight);
    const int midY = height() / 2;

    // The computer on the left.
    const QRectF monitor(10, midY - 24, 52, 36);
    p.setPen(QPen(ink, 1.5));
    p.setBrush(screen);
    p.drawRoundedRect(monitor, 3, 3);
    // The screen is lit in a light accent colour only while the animation runs.
    p.fillRect(monitor.adjusted(5, 5, -5, -5),
               running() ? accent.lighter(160) : screen.darker(105));
    p.drawLine(QPointF(monitor.center().x(), monitor.bottom()),
               QPointF(monitor.center().x(), monitor.bottom() + 7));
    p.drawLine(QPointF(monitor.center().x() - 14, monitor.bottom() + 7),
               QPointF(monitor.center().x() + 14, monitor.bottom() + 7));

    // The unit on the right: a rack box with its two-line display.
    const QRectF unit(width() - 96, midY - 14, 86, 30);
    p.setBrush(pal.color(QPalette::Button));
    p.drawRoundedRect(unit, 3, 3);
    const QRectF display(unit.left() + 6, unit.top() + 6, 40, 18);
    p.fillRect(display, QColor(40, 70, 40));
    p.setPen(QPen(QColor(140, 230, 140), 1));
    for (int line = 0; line < 2; ++line) {
        const qreal y = display.top() + 5 + line * 8;
        // Each display line is 12 px shorter than the one above it.
        p.drawLine(QPointF(display.left() + 4, y), QPointF(display.right() - 4 - line * 12, y));
    }
    p.setPen(QPen(ink, 1.2));
    p.setBrush(pal.color(QPalette::Mid));
    for (int knob = 0; knob < 2; ++knob)
        p.drawEllipse(QPointF(unit.right() - 30 + knob * 14, unit.center().y()), 5, 5);

    // The cable.
    const QPointF from(monitor.right() + 4, midY - 6);
    const QPointF to(unit.left() - 4, midY);
    QPainterPath cable(from);
    // The two control points bend the cable below the straight line between its ends.
    cable.cubicTo(from + QPointF(40, 26), to - QPointF(40, -22), to);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 2));
    p.drawPath(cable);

    // The cable is drawn at all times, and the pulses only while the timer is active.
    if (!running()) return;
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    for (int i = 0; i < kPulses; ++i) {
        // Out to the unit and back, the pulses a third of the way apart.
        const int step = (m_frame + i * kFramesPerCrossing / kPulses) % (2 * kFramesPerCrossing);
        const qreal t = step < kFramesPerCrossing ? step / qreal(kFramesPerCrossing)
                                                  : 2.0 - step / qreal(kFramesPerCrossing);
        // pointAtPercent measures t along the path's length: 0 is the computer's end and 1 is the
        // unit's end.
        p.drawEllipse(cable.pointAtPercent(t), 4, 4);
    }
}

// askUnsaved is kept only to be handed on to the connect flow in onConnect.
CDlgConnect::CDlgConnect(CTovarDoc& doc, QWidget* parent,
                         std::function<melkaron::UnsavedAnswer()> askUnsaved)
    : QDialog(parent), m_doc(doc), m_askUnsaved(std::move(askUnsaved)) {
    using melkaron::kModelCount;
    using melkaron::Settings;
    setObjectName(QString::number(IDD));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(uiText(1154));

    m_animation = withId(new CConnectAnimation(this), IDC_ANIMATION);
    m_animation->setAccessibleName(uiText(melkaron::kTextConnecting));
    auto* prompt = new QLabel(uiText(melkaron::kTextConnectPrompt), this);
    prompt->setWordWrap(true);

    auto* modelLabel = new QLabel(uiText(melkaron::kTextConfigModel), this);
    m_model = withId(new QComboBox(this), IDC_MODEL);
    for (int i = 0; i < kModelCount; ++i)
        m_model->addItem(QString::fromLatin1(melkaron::modelName(i)), melkaron::modelCodeAt(i));
    m_model->setCurrentIndex(melkaron::modelPosition(Settings::storedModelCode()));
    // The unit on the line already is some model.
    m_model->setEnabled(!doc.data().connected);
    modelLabel->setBuddy(m_model);
    auto* modelRow = new QHBoxLayout;
    modelRow->addWidget(modelLabel);
    modelRow->addWidget(m_model, 1);

    // Connect is the default button, so Enter starts the connection.
    m_connect = withId(new QPushButton(uiText(1151), this), IDC_CONNECT);
    m_connect->setDefault(true);
    m_cancel = withId(new QPushButton(uiText(1170), this), IDCANCEL);
    // Present in the dialog's design, never offered.
    auto* read = withId(new QPushButton(uiText(1152), this), IDC_READ);
    auto* write = withId(new QPushButton(uiText(1153), this), IDC_WRITE);
    read->hide();
    write->hide();

    auto* left = new QVBoxLayout;
    left->addWidget(m_animation);
    left->addWidget(prompt);
    left->addSpacing(4);
    left->addLayout(modelRow);
    left->addStretch(1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_connect);
    buttons->addWidget(m_cancel);
    buttons->addWidget(read);
    buttons->addWidget(write);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Tab runs from the model combo to Connect and then to Cancel.
    setTabOrder(m_model, m_connect);
    setTabOrder(m_connect, m_cancel);

    // activated fires only on a user's choice, not on setCurrentIndex, so building the dialog
    // stores nothing.
    connect(m_model, &QComboBox::activated, this, [this] { storeModel(); });
    connect(m_connect, &QPushButton::clicked, this, &CDlgConnect::onConnect);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    (m_model->isEnabled() ? static_cast<QWidget*>(m_model) : m_connect)->setFocus();
}

// Maps the combo's position back to a model code.
int CDlgConnect::modelCode() const { return melkaron::modelCodeAt(m_model->currentIndex()); }

void CDlgConnect::storeModel() {
    const int code = modelCode();
    melkaron::Settings::setModelCode(code);
    m_doc.flows().setModel(code);
}

void CDlgConnect::onConnect() {
    // The model is stored here as well, so the flows have the shown model even if the combo was
    // never touched.
    storeModel();
    const int code = modelCode();
    m_animation->start();
    // Cancel is disabled too, so none of the dialog's buttons can act while the job runs.
    for (QWidget* w : {static_cast<QWidget*>(m_model), static_cast<QWidget*>(m_connect),
                       static_cast<QWidget*>(m_cancel)})
        w->setEnabled(false);
    // The job may have to wait for one already running; the dialog may be
    // gone by then.
    QPointer<CDlgConnect> self(this);
    // m_ran records that m_outcome now holds the flow's result, and accept closes the dialog only
    // after the job has finished.
    m_doc.flows().connect(code, m_askUnsaved, [self](const melkaron::ConnectOutcome& outcome) {
        if (!self) return;
        self->m_outcome = outcome;
        self->m_ran = true;
        self->m_animation->stop();
        self->accept();
    });
}
