// The two small dialogs that ask for the name under which the panel stores
// something: a program memory (223) or an effect preset (283). They only
// collect the name; the caller trims it, converts it and stores it.
#pragma once

#include <QDialog>
#include <QString>

class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;

class CDlgStoreName : public QDialog {
    Q_OBJECT

public:
    enum { IDOK = 1, IDCANCEL = 2 };

    // The line above the name, shown exactly as given.
    void setLabelText(const QString& text);
    QString labelText() const;
    // The proposed name; after OK the user's name. Cancel leaves it as set.
    void setName(const QString& name);
    QString name() const { return m_name; }

    QLabel* label() const { return m_label; }
    QLineEdit* nameEdit() const { return m_edit; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Takes the name unless it is longer than the dialog allows.
    void accept() override;

protected:
    // maxLength 0: no limit. asciiOnly: no character outside 32..127 gets
    // into the edit, whichever way it comes.
    CDlgStoreName(int captionText, int labelId, int editId, int maxLength, bool asciiOnly,
                  QWidget* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class NameRule;

    QLabel* m_label;
    QLineEdit* m_edit;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    NameRule* m_rule = nullptr;
    QString m_name;
    int m_maxLength;
    bool m_asciiOnly;
};

// Dialog 223. The unit's program names are ASCII of at most 10 characters:
// the edit takes no eleventh character and no character outside 32..127,
// neither typed, composed by an input method, pasted nor dropped.
class CDlgSaveProgram : public CDlgStoreName {
    Q_OBJECT

public:
    enum { IDD = 223, IDC_LABEL = 1103, IDC_NAME = 1104 };
    static constexpr int kMaxName = 10;

    explicit CDlgSaveProgram(QWidget* parent = nullptr);
};

// Dialog 283: any text; the caller cuts it to what the preset slot holds.
class CDlgPreset : public CDlgStoreName {
    Q_OBJECT

public:
    enum { IDD = 283, IDC_LABEL = 1252, IDC_NAME = 1251 };

    explicit CDlgPreset(QWidget* parent = nullptr);
};
