#include "melkaron/app/startpicture.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <utility>

namespace melkaron {

StartPicture::StartPicture(const QImage& picture, QWidget* parent)
    : QWidget(parent), m_picture(picture) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(sizeHint());
}

QSize StartPicture::sizeHint() const { return m_picture.deviceIndependentSize().toSize(); }

std::vector<std::unique_ptr<QInputEvent>> StartPicture::takeInput() {
    return std::exchange(m_input, {});
}

bool StartPicture::event(QEvent* event) {
    const QPointF origin = mapTo(window(), QPoint(0, 0));
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            const auto* m = static_cast<QMouseEvent*>(event);
            const QPointF at = origin + m->position();
            m_input.push_back(std::make_unique<QMouseEvent>(m->type(), at, at, m->globalPosition(),
                                                            m->button(), m->buttons(),
                                                            m->modifiers(), m->pointingDevice()));
            return true;
        }
        case QEvent::Wheel: {
            const auto* w = static_cast<QWheelEvent*>(event);
            m_input.push_back(std::make_unique<QWheelEvent>(
                origin + w->position(), w->globalPosition(), w->pixelDelta(), w->angleDelta(),
                w->buttons(), w->modifiers(), w->phase(), w->inverted(), w->source(),
                w->pointingDevice()));
            return true;
        }
        default:
            return QWidget::event(event);
    }
}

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
