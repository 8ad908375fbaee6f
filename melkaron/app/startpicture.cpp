#include "melkaron/app/startpicture.h"

#include <QPaintEvent>
#include <QPainter>

namespace melkaron {

StartPicture::StartPicture(const QImage& picture, QWidget* parent)
    : QWidget(parent), m_picture(picture) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(sizeHint());
}

QSize StartPicture::sizeHint() const { return m_picture.deviceIndependentSize().toSize(); }

void StartPicture::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.drawImage(event->rect(), m_picture,
                QRectF(QPointF(event->rect().topLeft()) * m_picture.devicePixelRatio(),
                       QSizeF(event->rect().size()) * m_picture.devicePixelRatio()));
    if (!m_painted) {
        m_painted = true;
        emit painted();
    }
}

KeptPictureKind startPictureKind(bool english, bool demo) {
    QByteArray tag = english ? QByteArrayLiteral("en") : QByteArrayLiteral("zh");
    if (demo) tag += QByteArrayLiteral("-demo");
    return {"window", tag};
}

}  // namespace melkaron
