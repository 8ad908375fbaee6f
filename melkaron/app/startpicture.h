// The window as the last start showed it, shown at once by the next start
// while the panel is built behind it; the panel replaces it as soon as it is
// built, and the program keeps what it then shows for the start after.
#pragma once

#include <QImage>
#include <QWidget>

#include "melkaron/panel/keptpicture.h"

namespace melkaron {

class StartPicture : public QWidget {
    Q_OBJECT

public:
    StartPicture(const QImage& picture, QWidget* parent = nullptr);

    QSize sizeHint() const override;

signals:
    // Once, after the picture's first paint.
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    bool m_painted = false;
};

// The kept window of a start in this language, with or without the demo unit.
KeptPictureKind startPictureKind(bool english, bool demo);

}  // namespace melkaron
