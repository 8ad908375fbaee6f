// The system settings sheet: the infrared and RS232 code-table pages and
// the configuration page. A page starts when it first shows; the
// configuration page passes the administrator gate each time it is chosen.
#pragma once

#include <QDialog>

class CTovarDoc;
class CDlgCRS;
class CDlgIRDA;
class CDlgSysConfig;
class QPushButton;
class QTabWidget;

class CDlgSystem : public QDialog {
    Q_OBJECT

public:
    explicit CDlgSystem(CTovarDoc& doc, QWidget* parent = nullptr);

    // Whether a page changed the document's record; the caller tells the
    // document.
    bool changed() const;
    // The page started last (its codes read from the unit); -1 until the
    // sheet, once shown, has started its first page.
    int activePage() const { return m_active; }

    QTabWidget* tabs() const { return m_tabs; }
    CDlgIRDA* irdaPage() const { return m_irda; }
    CDlgCRS* crsPage() const { return m_crs; }
    CDlgSysConfig* configPage() const { return m_config; }
    QPushButton* okButton() const { return m_ok; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void activate(int index);

    QTabWidget* m_tabs;
    CDlgIRDA* m_irda;
    CDlgCRS* m_crs;
    CDlgSysConfig* m_config;
    QPushButton* m_ok;
    int m_active = -1;
    bool m_returning = false;
};
