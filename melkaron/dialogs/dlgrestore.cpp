/*
 * Shows the backups passed in as a read-only table with one row per entry: kind, time taken, and
 * unit model. Exactly one row can be selected. The vector is copied, and rows are filled in vector
 * order and never sorted, so a row number indexes m_backups directly. Restore and a double click
 * both go through accept(), which copies the selected entry into m_chosen. With an empty list, a
 * label shows and Restore starts disabled.
 */
#include "melkaron/dialogs/dlgrestore.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <chrono>

#include "melkaron/core/models.h"
#include "melkaron/core/texts.h"
#include "melkaron/dialogs/controlid.h"
#include "melkaron/ui/qtcore.h"
#include "melkaron/ui/settings.h"

using melkaron::BackupEntry;
using melkaron::uiText;
using melkaron::withId;

CDlgRestoreBackup::CDlgRestoreBackup(const std::vector<BackupEntry>& backups, QWidget* parent)
    : QDialog(parent), m_backups(backups) {
    setObjectName(QString::number(IDD));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(uiText(melkaron::kTextRestoreTitle));

    // An empty vector gives a table with zero rows.
    const int rows = static_cast<int>(backups.size());
    m_list = withId(new QTableWidget(rows, 3, this), IDC_LIST);
    m_list->setHorizontalHeaderLabels({uiText(melkaron::kTextBackupKind),
                                       uiText(melkaron::kTextBackupDate),
                                       uiText(melkaron::kTextBackupUnit)});
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    // The backups do not say which unit they came from: the model the
    // program speaks to.
    const QString unit = QString::fromLatin1(melkaron::modelName(0));
    for (int row = 0; row < rows; ++row) {
        const BackupEntry& b = backups[static_cast<size_t>(row)];
        const bool memory = b.kind == BackupEntry::Kind::Memory;
        // The time point becomes milliseconds since the epoch; QDateTime renders it in local time.
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(b.taken.time_since_epoch())
                .count();
        const QString taken =
            QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString cells[] = {
            uiText(memory ? melkaron::kTextBackupMemory : melkaron::kTextBackupPresets), taken,
            unit};
        for (int column = 0; column < 3; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // Every cell of a row carries the backup's file path as its tooltip.
            item->setToolTip(melkaron::qtPath(b.path));
            m_list->setItem(row, column, item);
        }
    }
    m_list->resizeColumnsToContents();
    // Preselecting the first row lets Enter restore at once.
    if (!backups.empty()) m_list->selectRow(0);

    auto* empty = withId(new QLabel(uiText(melkaron::kTextNoBackups), this), IDC_EMPTY);
    empty->setWordWrap(true);
    empty->setVisible(backups.empty());

    m_restore = withId(new QPushButton(uiText(melkaron::kTextRestore), this), IDC_RESTORE);
    m_restore->setEnabled(!backups.empty());
    m_restore->setDefault(true);
    auto* close = withId(new QPushButton(uiText(melkaron::kTextClose), this), IDC_CLOSE);
    // Close must not take Enter, which stays with the default Restore button.
    close->setAutoDefault(false);
    connect(m_restore, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
    // Keeps Restore enabled exactly while a row is selected.
    connect(m_list, &QTableWidget::itemSelectionChanged, this,
            [this] { m_restore->setEnabled(!m_list->selectionModel()->selectedRows().isEmpty()); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_restore);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(empty);
    layout->addLayout(buttons);
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    // The initial size is 36 by 24 widths of 'M' in the dialog's font.
    resize(em * 36, em * 24);
}

// With no row selected, the dialog stays open and m_chosen is left unchanged.
void CDlgRestoreBackup::accept() {
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    m_chosen = m_backups[static_cast<size_t>(rows.first().row())];
    QDialog::accept();
}
