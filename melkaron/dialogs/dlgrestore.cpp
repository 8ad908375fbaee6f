#include "melkaron/dialogs/dlgrestore.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "melkaron/core/models.h"
#include "melkaron/ui/settings.h"
#include "melkaron/core/texts.h"
#include "melkaron/dialogs/controlid.h"

using melkaron::BackupEntry;
using melkaron::loadText;
using melkaron::withId;

CDlgRestoreBackup::CDlgRestoreBackup(const QVector<BackupEntry>& backups, QWidget* parent)
    : QDialog(parent), m_backups(backups) {
    setObjectName(QString::number(IDD));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(loadText(melkaron::kTextRestoreTitle));

    m_list = withId(new QTableWidget(backups.size(), 3, this), IDC_LIST);
    m_list->setHorizontalHeaderLabels({loadText(melkaron::kTextBackupKind),
                                       loadText(melkaron::kTextBackupDate),
                                       loadText(melkaron::kTextBackupUnit)});
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    // The backups do not say which unit they came from: the model the
    // program speaks to.
    const QString unit = QString::fromLatin1(melkaron::modelName(0));
    for (int row = 0; row < backups.size(); ++row) {
        const BackupEntry& b = backups[row];
        const bool memory = b.kind == BackupEntry::Kind::Memory;
        const QString taken = b.taken.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString cells[] = {
            loadText(memory ? melkaron::kTextBackupMemory : melkaron::kTextBackupPresets), taken,
            unit};
        for (int column = 0; column < 3; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setToolTip(b.path);
            m_list->setItem(row, column, item);
        }
    }
    m_list->resizeColumnsToContents();
    if (!backups.isEmpty()) m_list->selectRow(0);

    auto* empty = withId(new QLabel(loadText(melkaron::kTextNoBackups), this), IDC_EMPTY);
    empty->setWordWrap(true);
    empty->setVisible(backups.isEmpty());

    m_restore = withId(new QPushButton(loadText(melkaron::kTextRestore), this), IDC_RESTORE);
    m_restore->setEnabled(!backups.isEmpty());
    m_restore->setDefault(true);
    auto* close = withId(new QPushButton(loadText(melkaron::kTextClose), this), IDC_CLOSE);
    close->setAutoDefault(false);
    connect(m_restore, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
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
    resize(em * 36, em * 24);
}

void CDlgRestoreBackup::accept() {
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    m_chosen = m_backups[rows.first().row()];
    QDialog::accept();
}
