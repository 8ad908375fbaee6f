// Small controls of the panel that Qt has no exact twin for: the up-down
// buttons that sit at the right edge of a text box, and the bitmap buttons.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QPixmap>
#include <QSlider>
#include <QWidget>
#include <functional>

class QTimer;

namespace melkaron {

// What a fader or a spin stands at, for those who hear the panel: the text
// the panel shows for a position, and the position as a number in the same
// units (a higher number further up or right).
struct ShownScale {
    std::function<QString(int position)> text;
    std::function<double(int position)> number;
};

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

    void setShownScale(ShownScale scale) { m_scale = std::move(scale); }
    const ShownScale& shownScale() const { return m_scale; }
    // A step asked for from outside the mouse (a screen reader's action):
    // as a click, told to listeners when the position moved.
    void step(int delta);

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
    ShownScale m_scale;
};

// A fader: a press on the track moves it by one page, once. A trackbar
// repeats while the button is held, but the send of the first step waits for
// the unit, and a release handled inside that wait would leave the repeat
// running on its own.
//
// Keys follow the picture, whatever the position's sign: Up and Right (and
// PageUp by one tick mark) go towards the top or right end, Home to the
// bottom or left end, End to the top or right end. Only a move the user made
// here is announced to assistive technology; the panel showing the record
// again is not.
class Fader : public QSlider {
    Q_OBJECT

public:
    Fader(Qt::Orientation orientation, QWidget* parent = nullptr);

    void setShownScale(ShownScale scale) { m_scale = std::move(scale); }
    const ShownScale& shownScale() const { return m_scale; }
    // +1 when a higher position stands further up or right, else -1.
    int upward() const;
    // Moves by `steps` towards the top or right end (negative: down or left),
    // as a user's move.
    void stepUp(int steps);
    // True while this fader itself tells of a move (see above).
    bool announcing() const { return m_announcing; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void announceIfMoved(int before);

    ShownScale m_scale;
    bool m_announcing = false;
};

// A push button drawn from pictures: one while up, one while pressed; with
// the skin's focus frame while it has the keyboard. Without pictures it
// draws only that frame, over what the panel paints beneath it.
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

// A drop-down list that assistive technology knows by its accessible name.
class NamedComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit NamedComboBox(QWidget* parent = nullptr);
};

// The panel's own accessible objects: faders and spins named by their
// label, with the panel's text as their value and their range in the
// panel's units; the effect kind boxes named by their label, not by their
// item. Installed once; harmless to call again.
void installPanelAccessibility();

}  // namespace melkaron
