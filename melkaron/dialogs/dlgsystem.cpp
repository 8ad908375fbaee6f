#include "melkaron/dialogs/dlgsystem.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "melkaron/core/texts.h"
#include "melkaron/dialogs/controlid.h"
#include "melkaron/dialogs/dlgcodes.h"
#include "melkaron/dialogs/dlgsysconfig.h"
#include "melkaron/ui/qtcore.h"

using melkaron::uiText;

CDlgSystem::CDlgSystem(CTovarDoc& doc, QWidget* parent) : QDialog(parent) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(uiText(1524));

    m_tabs = new QTabWidget(this);
    m_irda = melkaron::withId(new CDlgIRDA(doc, m_tabs), CDlgIRDA::IDD);
    m_crs = melkaron::withId(new CDlgCRS(doc, m_tabs), CDlgCRS::IDD);
    m_config = melkaron::withId(new CDlgSysConfig(doc, m_tabs), CDlgSysConfig::IDD);
    m_tabs->addTab(m_irda, uiText(melkaron::kTextIrdaPage));
    m_tabs->addTab(m_crs, uiText(1534));
    m_tabs->addTab(m_config, uiText(melkaron::kTextConfigPage));
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (!m_returning && isVisible()) activate(index);
    });

    // No default button: Enter in a code edit must not close the sheet and
    // drop what was typed.
    m_ok = melkaron::withId(new QPushButton(uiText(1164), this), 1);
    auto* cancel = melkaron::withId(new QPushButton(uiText(1170), this), 2);
    for (QPushButton* b : {m_ok, cancel}) b->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool CDlgSystem::changed() const {
    return m_irda->changed() || m_crs->changed() || m_config->changed();
}

void CDlgSystem::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first page reads from the unit once the sheet stands on the screen:
    // a wait inside the show itself leaves the window unsized on X11.
    if (m_active < 0 && !event->spontaneous()) {
        QTimer::singleShot(0, this, [this] {
            if (m_active < 0 && isVisible()) activate(m_tabs->currentIndex());
        });
    }
}

void CDlgSystem::activate(int index) {
    QWidget* page = m_tabs->widget(index);
    if (page == m_config && !m_config->admit()) {
        // The page stays closed: back to the one shown before.
        m_returning = true;
        m_tabs->setCurrentIndex(m_active >= 0 && m_active != index ? m_active : 0);
        m_returning = false;
        if (m_active < 0) activate(m_tabs->currentIndex());
        return;
    }
    if (auto* codes = qobject_cast<CCodePage*>(page)) codes->start();
    m_active = m_tabs->currentIndex();
}
