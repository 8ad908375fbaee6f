// The configuration page of the system settings sheet (dialog 290): the
// unit's display logo and its administrator password, behind the
// administrator gate. The password is checked by the unit alone and never
// kept: not in the record beyond the check, not in the settings, not in any
// output.
#pragma once

#include <QDialog>
#include <QWidget>

class CTovarDoc;
class QLineEdit;
class QPushButton;

// Dialog 291: asks for the administrator password.
class CDlgAdminPassword : public QDialog {
    Q_OBJECT

public:
    enum { IDD = 291, IDC_PASSWORD = 1406 };

    explicit CDlgAdminPassword(QWidget* parent = nullptr);

    // The entered password as the unit takes it; the edit is cleared.
    QByteArray takePassword();
    QLineEdit* passwordEdit() const { return m_password; }
    QPushButton* okButton() const { return m_ok; }

private:
    QLineEdit* m_password;
    QPushButton* m_ok;
};

// Dialog 292: changes the administrator password on the unit. It stays open
// while new and confirmation differ.
class CDlgAdminChange : public QDialog {
    Q_OBJECT

public:
    enum { IDD = 292, IDC_OLD = 1412, IDC_NEW = 1413, IDC_CONFIRM = 1414 };

    explicit CDlgAdminChange(CTovarDoc& doc, QWidget* parent = nullptr);

    QLineEdit* oldEdit() const { return m_old; }
    QLineEdit* newEdit() const { return m_new; }
    QLineEdit* confirmEdit() const { return m_confirm; }
    QPushButton* okButton() const { return m_ok; }

    void accept() override;
    void done(int result) override;

private:
    CTovarDoc& m_doc;
    QLineEdit* m_old;
    QLineEdit* m_new;
    QLineEdit* m_confirm;
    QPushButton* m_ok;
};

class CDlgSysConfig : public QWidget {
    Q_OBJECT

public:
    enum {
        IDD = 290,
        IDC_LINE1 = 1389,
        IDC_LINE2 = 1390,
        IDC_LOGO_GROUP = 1391,
        IDC_LINE1_LABEL = 1392,
        IDC_LINE2_LABEL = 1393,
        IDC_CHANGE_LOGO = 1395,
        IDC_READ_LOGO = 1404,
        IDC_ADMIN_GROUP = 1408,
        IDC_MODIFY = 1415,
    };
    static constexpr int kLogoWidth = 20;

    explicit CDlgSysConfig(CTovarDoc& doc, QWidget* parent = nullptr);

    // The administrator gate, on every activation: true when the page may
    // show. Until the unit accepted the password on this connection it asks
    // for it (dialog 291).
    bool admit();
    // Whether the page changed the document's record (the logo lines).
    bool changed() const { return m_changed; }

    QLineEdit* lineEdit(int line) const { return line == 0 ? m_line1 : m_line2; }
    QPushButton* readButton() const { return m_read; }
    QPushButton* changeButton() const { return m_change; }
    QPushButton* modifyButton() const { return m_modify; }

private:
    void onReadLogo();
    void onChangeLogo();
    void onModify();

    CTovarDoc& m_doc;
    QWidget* m_body;
    QLineEdit* m_line1;
    QLineEdit* m_line2;
    QPushButton* m_read;
    QPushButton* m_change;
    QPushButton* m_modify;
    bool m_changed = false;
};
