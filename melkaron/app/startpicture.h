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

}  // namespace melkaron
