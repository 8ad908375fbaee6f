// The window as the last start showed it, shown at once by the next start
// while the panel is built behind it; the panel replaces it as soon as it is
// built, and the program keeps what it then shows for the start after.
#pragma once

#include <QImage>
#include <QInputEvent>
#include <QWidget>
#include <memory>
#include <vector>

#include "melkaron/panel/keptpicture.h"

namespace melkaron {

class StartPicture : public QWidget {
    Q_OBJECT

public:
    StartPicture(const QImage& picture, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // The presses, moves, releases and wheel turns the picture took, in the
    // window's coordinates, for the panel that replaces it.
    std::vector<std::unique_ptr<QInputEvent>> takeInput();

signals:
    // Once, after the picture's first paint.
    void painted();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    std::vector<std::unique_ptr<QInputEvent>> m_input;
    bool m_painted = false;
};

// The kept window of a start in this language, with or without the demo unit.
KeptPictureKind startPictureKind(bool english, bool demo);

// A start that opens no file shows the same window every time: the one kept
// from the last start goes on the screen while the panel is built, and what
// the panel then shows is kept for the next start.
class KeptStart {
public:
    // keeps: this start shows and keeps the window (nothing is read
    // otherwise); english and demo choose which kept window.
    KeptStart(bool keeps, bool english, bool demo);

    bool keeps() const { return m_keeps; }
    // The kept window, at the primary screen's pixel ratio; null when there
    // is none that fits this screen.
    const QImage& picture() const { return m_picture; }
    // The panel has painted: `shown` is what the window shows now (null when
    // the user already changed something, so it is not the start's look).
    // Kept when it differs; the picture read is let go either way.
    void panelPainted(const QImage& shown);

private:
    bool m_keeps;
    KeptPictureKind m_kind;
    QSize m_largest;
    QImage m_picture;
};

}  // namespace melkaron
