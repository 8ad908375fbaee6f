/*
 * Provides the panel's custom controls. SpinButtons is a pair of up/down halves drawn with the
 * style, stepping on a press and repeating while held. Fader is a QSlider whose keyboard steps go
 * through stepUp(). NamedComboBox and PictureButton are the other two. Every constructor installs
 * the panel accessibility. Positions are announced only for moves the user made. SpinButtons never
 * moves itself: a step changes its position only if a receiver of stepRequested calls
 * setPosition() during the emit.
 */
#include "melkaron/ui/panelwidgets.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <algorithm>

#include "melkaron/panel/skin.h"
#include "melkaron/ui/deviceop.h"

namespace melkaron {

namespace {

// The first repeat comes after 400 ms. repeat() then shortens the interval to 80 ms.
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 80;

// A step the user took: the position as it now reads, when it moved.
void announcePosition(QObject* control, const ShownScale& scale, int position) {
    // The value sent is the scale's number for the position when the scale has a number function,
    // else the raw position.
    QAccessibleValueChangeEvent event(control,
                                      scale.number ? scale.number(position) : double(position));
    QAccessible::updateAccessibility(&event);
}

}  // namespace

SpinButtons::SpinButtons(QWidget* parent) : QWidget(parent), m_repeat(new QTimer(this)) {
    installPanelAccessibility();
    // The buttons never take keyboard focus, so paintEvent also strips the focus state.
    setFocusPolicy(Qt::NoFocus);
    connect(m_repeat, &QTimer::timeout, this, &SpinButtons::repeat);
}

void SpinButtons::setMaximum(int max) { setRange(m_min, max); }

void SpinButtons::setRange(int min, int max) {
    m_min = min;
    // The maximum is never below the minimum: setRange(5, 3) gives 5..5. The current position is
    // left unchanged.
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

void SpinButtons::step(int delta) {
    const int before = m_position;
    // A receiver connected to stepRequested may call setPosition() during the emit. The
    // announcement follows only if the position actually changed.
    emit stepRequested(delta);
    if (m_position != before) announcePosition(this, m_scale, m_position);
}

void SpinButtons::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int half = height() / 2;
    // The lower half takes any odd pixel: with a height of 21, the top half is 10 pixels and the
    // bottom half 11.
    const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        // The upper half is +1 and the lower half -1, the same values m_pressed holds.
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
        // The arrow moves by one pixel while pressed, so it looks sunken.
        if (m_pressed == direction) arrow.rect.translate(1, 1);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                               &arrow, &p, this);
    }
}

void SpinButtons::mousePressEvent(QMouseEvent* event) {
    // An ignored press passes on to the parent.
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    // A press above the middle steps up (+1); a press below it steps down (-1).
    m_pressed = event->position().y() < height() / 2 ? 1 : -1;
    update();
    step(m_pressed);
    // The step waited for the unit; a release handled meanwhile ended the
    // press already.
    if (m_pressed != 0 && (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        m_repeat->start(kFirstRepeatMs);
    } else {
        m_pressed = 0;
        update();
    }
}

Fader::Fader(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    installPanelAccessibility();
}

// With an inverted appearance, a higher position reads as a lower number, so steps are negated.
int Fader::upward() const { return invertedAppearance() ? -1 : 1; }

void Fader::stepUp(int steps) {
    const int before = value();
    // The new position is clamped: at a maximum of 100, stepUp(5) leaves the value unchanged, and
    // nothing is announced.
    setSliderPosition(std::clamp(sliderPosition() + upward() * steps, minimum(), maximum()));
    announceIfMoved(before);
}

void Fader::announceIfMoved(int before) {
    if (value() == before) return;
    // The accessibility update filter passes a fader's ValueChanged only while this flag is set.
    // Updates caused by setValue elsewhere are dropped.
    m_announcing = true;
    announcePosition(this, m_scale, value());
    m_announcing = false;
}

void Fader::mousePressEvent(QMouseEvent* event) {
    const int before = value();
    QSlider::mousePressEvent(event);
    // This stops the repeat QSlider starts for a press beside the handle, so a held press moves
    // only once.
    setRepeatAction(QAbstractSlider::SliderNoAction);
    announceIfMoved(before);
}

void Fader::mouseMoveEvent(QMouseEvent* event) {
    const int before = value();
    QSlider::mouseMoveEvent(event);
    announceIfMoved(before);
}

void Fader::mouseReleaseEvent(QMouseEvent* event) {
    const int before = value();
    QSlider::mouseReleaseEvent(event);
    announceIfMoved(before);
}

void Fader::keyPressEvent(QKeyEvent* event) {
    // Keys pressed with modifiers keep the slider's default handling.
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier) {
        QSlider::keyPressEvent(event);
        return;
    }
    // A page is the tick interval, with a minimum of 1: a tick interval of 0 gives a page of 1.
    const int page = std::max(1, tickInterval());
    const int span = maximum() - minimum();
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Right:
            stepUp(1);
            break;
        case Qt::Key_Down:
        case Qt::Key_Left:
            stepUp(-1);
            break;
        case Qt::Key_PageUp:
            stepUp(page);
            break;
        case Qt::Key_PageDown:
            stepUp(-page);
            break;
        case Qt::Key_Home:
            // Stepping by the full span, with clamping, reaches the lowest-reading end even on an
            // inverted fader.
            stepUp(-span);
            break;
        case Qt::Key_End:
            stepUp(span);
            break;
        default:
            QSlider::keyPressEvent(event);
            return;
    }
    // The key is accepted so it does not travel to the parent.
    event->accept();
}

void Fader::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (hasFocus()) {
        QPainter p(this);
        Skin::drawFocusFrame(p, rect());
    }
}

void SpinButtons::mouseReleaseEvent(QMouseEvent* event) {
    // Releases of other buttons do not end the press.
    if (event->button() != Qt::LeftButton) return;
    m_pressed = 0;
    m_repeat->stop();
    update();
}

void SpinButtons::changeEvent(QEvent* event) {
    // Disabling the widget during a press clears the press and stops the repeat.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_pressed = 0;
        m_repeat->stop();
    }
    QWidget::changeEvent(event);
}

void SpinButtons::repeat() {
    // The release may have been swallowed while the unit was busy.
    const bool held = QGuiApplication::mouseButtons() & Qt::LeftButton;
    // The repeat stops once the press has ended, the widget is disabled, or the button is no
    // longer held.
    if (m_pressed == 0 || !isEnabled() || !held) {
        m_pressed = 0;
        update();
        m_repeat->stop();
        return;
    }
    m_repeat->setInterval(kRepeatMs);
    // No step from inside the unit's wait: the next tick after it comes soon.
    if (deviceOperationRunning()) return;
    step(m_pressed);
}

NamedComboBox::NamedComboBox(QWidget* parent) : QComboBox(parent) { installPanelAccessibility(); }

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    installPanelAccessibility();
    setFocusPolicy(Qt::TabFocus);
}

void PictureButton::setPictures(const QPixmap& up, const QPixmap& pressed) {
    m_up = up;
    m_pressed = pressed;
    update();
}

// With no picture set, the button defaults to 18 by 18.
QSize PictureButton::sizeHint() const { return m_up.isNull() ? QSize(18, 18) : m_up.size(); }

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The pressed face is used only while the button is down and a pressed picture exists.
    const QPixmap& face = isDown() && !m_pressed.isNull() ? m_pressed : m_up;
    if (!face.isNull()) {
        // The picture is centred. One larger than the widget gets a negative offset and is
        // clipped.
        const QPoint at((width() - face.width()) / 2, (height() - face.height()) / 2);
        if (isEnabled()) {
            p.drawPixmap(at, face);
        } else {
            QStyleOption opt;
            opt.initFrom(this);
            // A disabled button draws the style's disabled version of the same picture.
            p.drawPixmap(at, style()->generatedIconPixmap(QIcon::Disabled, face, &opt));
        }
    }
    if (hasFocus()) Skin::drawFocusFrame(p, rect());
}

}  // namespace melkaron
