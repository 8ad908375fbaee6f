/*
 * Draws the program's icon in code and builds the About dialog. The dialog is a fixed-size row:
 * the icon at 32 pixels, a column of four plain-text lines (version, a fixed line, company,
 * build), and an OK button that accepts the dialog. The version and company labels carry a
 * "controlId" property with the dialog's control numbers. versionLine and companyLine read the
 * shown text back from those labels.
 */
#include "melkaron/app/aboutdlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "melkaron/core/texts.h"
#include "melkaron/ui/qtcore.h"
#include "melkaron/ui/settings.h"

namespace melkaron {

namespace {

// A studio microphone on the panel's dark grey, drawn on a 64-unit grid.
QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // All drawing below uses a 64-unit grid that is scaled to the pixmap; for size 16 the factor
    // is 0.25, so the 2..62 background square ends up spanning 0.5..15.5 pixels.
    p.scale(size / 64.0, size / 64.0);

    QLinearGradient back(0, 0, 0, 64);
    back.setColorAt(0, QColor(70, 70, 78));
    back.setColorAt(1, QColor(30, 30, 34));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    const QColor metal(214, 220, 228);
    p.setPen(QPen(metal, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree, so starting at 180 and spanning 180 draws the
    // lower half of the ellipse, a cradle under the head.
    p.drawArc(QRectF(16, 16, 32, 30), 180 * 16, 180 * 16);  // holder
    p.drawLine(QPointF(32, 46), QPointF(32, 54));
    p.drawLine(QPointF(22, 55), QPointF(42, 55));

    QLinearGradient head(22, 0, 42, 0);
    head.setColorAt(0, QColor(160, 168, 178));
    head.setColorAt(0.45, QColor(245, 247, 250));
    head.setColorAt(1, QColor(130, 136, 146));
    p.setPen(Qt::NoPen);
    p.setBrush(head);
    p.drawRoundedRect(QRectF(23, 8, 18, 32), 9, 9);
    p.setPen(QPen(QColor(90, 96, 106), 1.2));
    // The grille lines sit at y 15, 19, 23, 27 and 31, five strokes across the head.
    for (qreal y = 15; y <= 31; y += 4) p.drawLine(QPointF(26, y), QPointF(38, y));

    // The red of the panel's feedback tick.
    p.setPen(QPen(QColor(220, 40, 40), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Two 160-degree arcs, one on each side of the head, mirror each other: the left starts at 100
    // degrees and the right at -80.
    p.drawArc(QRectF(8, 14, 10, 20), 100 * 16, 160 * 16);
    p.drawArc(QRectF(46, 14, 10, 20), -80 * 16, 160 * 16);
    return pixmap;
}

}  // namespace

QIcon appIcon() {
    QIcon icon;
    // One pixmap per size lets QIcon pick a drawn size instead of scaling a single image.
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(drawIcon(size));
    return icon;
}

}  // namespace melkaron

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    using melkaron::uiText;
    // Clears the title-bar help button flag.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(uiText(1165));
    m_company = QString::fromLatin1(melkaron::kMakerName);
    m_version = QString::fromLatin1(melkaron::kVersionString);

    auto* icon = new QLabel(this);
    icon->setPixmap(melkaron::appIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_versionLabel = new QLabel(m_version, this);
    m_versionLabel->setProperty("controlId", int(IDC_VERSION));
    auto* fixed = new QLabel(QStringLiteral("Copyright (C) 2010"), this);
    fixed->setProperty("controlId", int(IDC_FIXED));
    m_companyLabel = new QLabel(m_company, this);
    m_companyLabel->setProperty("controlId", int(IDC_COMPANY));
    auto* build = new QLabel(QStringLiteral("Build:2010-01-15"), this);
    // Plain text, so the maker name or version string is never interpreted as rich-text markup.
    for (QLabel* label : {m_versionLabel, fixed, m_companyLabel, build}) {
        label->setTextFormat(Qt::PlainText);
    }

    m_ok = new QPushButton(uiText(1164), this);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* lines = new QVBoxLayout;
    lines->addWidget(m_versionLabel);
    lines->addWidget(fixed);
    lines->addWidget(m_companyLabel);
    lines->addWidget(build);
    lines->addStretch(1);

    auto* okColumn = new QVBoxLayout;
    okColumn->addWidget(m_ok);
    okColumn->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(16);
    layout->addWidget(icon);
    layout->addLayout(lines, 1);
    layout->addLayout(okColumn);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Reads the label, not m_version, so it reports what the dialog actually shows.
QString CAboutDlg::versionLine() const { return m_versionLabel->text(); }

QString CAboutDlg::companyLine() const { return m_companyLabel->text(); }
