// The About box (dialog 100): icon, version, company and build lines.
#pragma once

#include <QDialog>
#include <QIcon>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    enum { IDD = 100, IDC_VERSION = 1109, IDC_FIXED = 1110, IDC_COMPANY = 1197 };

    explicit CAboutDlg(QWidget* parent = nullptr);

    QString versionLine() const;
    QString companyLine() const;
    QPushButton* okButton() const { return m_ok; }

private:
    QString m_company;
    QString m_version;
    QLabel* m_versionLabel;
    QLabel* m_companyLabel;
    QPushButton* m_ok;
};

namespace melkaron {
// The program's icon, drawn rather than shipped as a file.
QIcon appIcon();
}  // namespace melkaron
