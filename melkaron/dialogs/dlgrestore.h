// Device › Restore Backup: the dated backups the program keeps before each
// load into the unit (kind, date, unit); the chosen one goes back to the
// unit through the same load as a file the user opens.
#pragma once

#include <QDialog>
#include <vector>

#include "melkaron/core/backuplist.h"

class QPushButton;
class QTableWidget;

class CDlgRestoreBackup : public QDialog {
    Q_OBJECT

public:
    enum { IDD = 1760, IDC_LIST = 1761, IDC_RESTORE = 1762, IDC_CLOSE = 1763, IDC_EMPTY = 1764 };

    CDlgRestoreBackup(const std::vector<melkaron::BackupEntry>& backups, QWidget* parent = nullptr);

    QTableWidget* list() const { return m_list; }
    QPushButton* restoreButton() const { return m_restore; }
    // The backup chosen with Restore (valid after Accepted).
    melkaron::BackupEntry chosen() const { return m_chosen; }

    void accept() override;

private:
    std::vector<melkaron::BackupEntry> m_backups;
    QTableWidget* m_list;
    QPushButton* m_restore;
    melkaron::BackupEntry m_chosen;
};
