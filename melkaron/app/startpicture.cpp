/*
 * StartPicture shows a kept image of the window at its device-independent size. Until the panel
 * replaces it, it swallows mouse and wheel input, recording copies in window coordinates so that
 * takeInput can hand them on. KeptStart decides whether this start uses a kept picture and reads
 * one no larger than the primary screen's available area in device pixels. After the panel's first
 * paint, it stores the panel's look when that differs. startPictureKind names the kept picture by
 * language and demo unit.
 */
#include "melkaron/app/startpicture.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <utility>

namespace melkaron {

StartPicture::StartPicture(const QImage& picture, QWidget* parent)
    : QWidget(parent), m_picture(picture) {
    // The picture covers every pixel, so Qt need not clear the background before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(sizeHint());
}

QSize StartPicture::sizeHint() const { return m_picture.deviceIndependentSize().toSize(); }

std::vector<std::unique_ptr<QInputEvent>> StartPicture::takeInput() {
    // Hands over the recorded events and leaves the list empty, so a second call returns only
    // input that arrived after the first.
    return std::exchange(m_input, {});
}

bool StartPicture::event(QEvent* event) {
    // This widget's offset in its window; adding it to each event position turns local coordinates
    // into window ones.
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
            // Returning true consumes the event, so the picture itself never reacts to it.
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
    // The source rectangle is scaled by the image's pixel ratio. At ratio 2, a dirty 10x10
    // rectangle at (5,5) reads 20x20 image pixels from (10,10).
    p.drawImage(event->rect(), m_picture,
                QRectF(QPointF(event->rect().topLeft()) * m_picture.devicePixelRatio(),
                       QSizeF(event->rect().size()) * m_picture.devicePixelRatio()));
    if (!m_painted) {
        m_painted = true;
        emit painted();
    }
}

KeptStart::KeptStart(bool keeps, bool english, bool demo)
    : m_keeps(keeps), m_kind(startPictureKind(english, demo)) {
    // The window opens on the primary screen, at its pixel ratio; a kept
    // window larger than what that screen offers is none of ours.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        m_keeps = false;
        return;
    }
    // Largest size in device pixels; for example, 1920x1040 available at ratio 1.5 gives
    // 2880x1560.
    m_largest = (QSizeF(screen->availableGeometry().size()) * screen->devicePixelRatio()).toSize();
    if (m_keeps)
        m_picture = readKeptPicture(m_kind, screen->devicePixelRatio(), QSize(), m_largest);
}

void KeptStart::panelPainted(const QImage& shown) {
    const QImage before = std::exchange(m_picture, QImage());
    // The picture read at start is released in every case. A new one is stored only when this
    // start keeps, the shown image is not null and it differs from what was read.
    if (m_keeps && !shown.isNull() && shown != before) keepPicture(m_kind, shown, m_largest);
}

KeptPictureKind startPictureKind(bool english, bool demo) {
    // English with the demo unit gives the tag "en-demo"; Chinese without it gives "zh".
    QByteArray tag = english ? QByteArrayLiteral("en") : QByteArrayLiteral("zh");
    if (demo) tag += QByteArrayLiteral("-demo");
    return {"window", tag};
}

}  // namespace melkaron
