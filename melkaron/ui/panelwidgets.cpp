#include "melkaron/ui/panelwidgets.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <algorithm>

#include "melkaron/ui/deviceop.h"

namespace melkaron {

namespace {

constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 80;

}  // namespace

SpinButtons::SpinButtons(QWidget* parent) : QWidget(parent), m_repeat(new QTimer(this)) {
    setFocusPolicy(Qt::NoFocus);
    connect(m_repeat, &QTimer::timeout, this, &SpinButtons::repeat);
}

void SpinButtons::setMaximum(int max) { setRange(m_min, max); }

void SpinButtons::setRange(int min, int max) {
    m_min = min;
    m_max = std::max(min, max);
    update();
}

// Kept as given, like the field it mirrors, even outside a range a lowered
// maximum narrowed: the step clamps, so a value above a new maximum steps to
// that maximum, not to one step below where the range was cut.
void SpinButtons::setPosition(int position) {
    m_position = position;
    update();
}

void SpinButtons::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int half = height() / 2;
    const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        const int direction = i == 0 ? 1 : -1;
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = halves[i];
        button.state &= ~QStyle::State_HasFocus;
        button.state |= m_pressed == direction ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &p, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = halves[i].adjusted(2, 1, -2, -1);
        if (m_pressed == direction) arrow.rect.translate(1, 1);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                               &arrow, &p, this);
    }
}

void SpinButtons::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    m_pressed = event->position().y() < height() / 2 ? 1 : -1;
    update();
    emit stepRequested(m_pressed);
    // The step waited for the unit; a release handled meanwhile ended the
    // press already.
    if (m_pressed != 0 && (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        m_repeat->start(kFirstRepeatMs);
    } else {
        m_pressed = 0;
        update();
    }
}

void Fader::mousePressEvent(QMouseEvent* event) {
    QSlider::mousePressEvent(event);
    setRepeatAction(QAbstractSlider::SliderNoAction);
}

void SpinButtons::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_pressed = 0;
    m_repeat->stop();
    update();
}

void SpinButtons::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_pressed = 0;
        m_repeat->stop();
    }
    QWidget::changeEvent(event);
}

void SpinButtons::repeat() {
    // The release may have been swallowed while the unit was busy.
    const bool held = QGuiApplication::mouseButtons() & Qt::LeftButton;
    if (m_pressed == 0 || !isEnabled() || !held) {
        m_pressed = 0;
        update();
        m_repeat->stop();
        return;
    }
    m_repeat->setInterval(kRepeatMs);
    // No step from inside the unit's wait: the next tick after it comes soon.
    if (deviceOperationRunning()) return;
    emit stepRequested(m_pressed);
}

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
}

void PictureButton::setPictures(const QPixmap& up, const QPixmap& pressed) {
    m_up = up;
    m_pressed = pressed;
    update();
}

QSize PictureButton::sizeHint() const { return m_up.isNull() ? QSize(18, 18) : m_up.size(); }

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap& face = isDown() && !m_pressed.isNull() ? m_pressed : m_up;
    if (face.isNull()) return;
    const QRect target(QPoint((width() - face.width()) / 2, (height() - face.height()) / 2),
                       face.size());
    if (isEnabled()) {
        p.drawPixmap(target.topLeft(), face);
    } else {
        QStyleOption opt;
        opt.initFrom(this);
        p.drawPixmap(target.topLeft(), style()->generatedIconPixmap(QIcon::Disabled, face, &opt));
    }
}

}  // namespace melkaron
