// Small controls of the panel that Qt has no exact twin for: the up-down
// buttons that sit at the right edge of a text box, and the bitmap buttons.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QSlider>
#include <QWidget>

class QTimer;

namespace melkaron {

// An up-down control with a position in min..max. A click asks for a step
// (stepRequested) before the position moves; the owner decides the new
// position and sets it. Held down, it repeats.
class SpinButtons : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 13;

    explicit SpinButtons(QWidget* parent = nullptr);

    void setMaximum(int max);
    // A maximum below the minimum leaves only the minimum.
    void setRange(int min, int max);
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    int position() const { return m_position; }
    void setPosition(int position);

signals:
    void stepRequested(int delta);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void repeat();

    int m_min = 0;
    int m_max = 0;
    int m_position = 0;
    int m_pressed = 0;  // +1 up, -1 down, 0 none
    QTimer* m_repeat;
};

// A fader: a press on the track moves it by one page, once. A trackbar
// repeats while the button is held, but the send of the first step waits for
// the unit, and a release handled inside that wait would leave the repeat
// running on its own.
class Fader : public QSlider {
    Q_OBJECT

public:
    using QSlider::QSlider;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A push button drawn from pictures: one while up, one while pressed.
class PictureButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PictureButton(QWidget* parent = nullptr);

    void setPictures(const QPixmap& up, const QPixmap& pressed);
    QPixmap picture() const { return m_up; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_up;
    QPixmap m_pressed;
};

}  // namespace melkaron
