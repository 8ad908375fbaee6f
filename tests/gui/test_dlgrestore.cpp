// Device > Restore Backup: the list of backups in either language, what
// Restore returns, and an empty folder.
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <chrono>
#include <vector>

#include "melkaron/core/texts.h"
#include "melkaron/dialogs/dlgrestore.h"
#include "senlink/senlink.h"
#include "test_app_support.h"

using melkaron::BackupEntry;

namespace {

// When the two backups were taken.
const QDateTime kTaken[] = {QDateTime(QDate(2026, 3, 1), QTime(10, 15), Qt::UTC),
                            QDateTime(QDate(2026, 2, 1), QTime(9, 0), Qt::UTC)};

// The conversion goes through milliseconds since the epoch, so each entry's time equals its kTaken
// value exactly and the list's text can be compared with kTaken formatted.
std::chrono::system_clock::time_point timeOf(const QDateTime& when) {
    return std::chrono::system_clock::time_point(
        std::chrono::milliseconds(when.toMSecsSinceEpoch()));
}

// The memory entry comes first and the presets entry second, and the newer one leads; row r is
// expected to show entry r, so this order decides which kind each row holds.
std::vector<BackupEntry> twoBackups() {
    BackupEntry memory;
    memory.kind = BackupEntry::Kind::Memory;
    memory.path = "/backups/memory-20260301-101500.mf";
    memory.taken = timeOf(kTaken[0]);
    BackupEntry presets;
    presets.kind = BackupEntry::Kind::Presets;
    presets.path = "/backups/presets-20260201-090000.epf";
    presets.taken = timeOf(kTaken[1]);
    return {memory, presets};
}

}  // namespace

class DlgRestoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { melkaron::registerTexts(); }

    void listsKindDateAndUnit_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("kinds");
        // kinds[0] is the caption for the memory entry and kinds[1] the caption for the presets
        // entry, in the row's language.
        QTest::newRow("zh") << int(APPLANG_CHINESE) << QStringList{"类型", "日期", "设备"}
                            << QStringList{"设备程式", "效果预置"};
        QTest::newRow("en") << int(APPLANG_ENGLISH) << QStringList{"Kind", "Date", "Unit"}
                            << QStringList{"Unit programs", "Effect presets"};
    }
    void listsKindDateAndUnit() {
        QFETCH(int, language);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, kinds);
        melkaron::setEnglish(language == APPLANG_ENGLISH);
        const std::vector<BackupEntry> backups = twoBackups();
        CDlgRestoreBackup dlg(backups);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTableWidget* list = dlg.list();
        QCOMPARE(list->rowCount(), 2);
        for (int c = 0; c < 3; ++c) QCOMPARE(list->horizontalHeaderItem(c)->text(), headers[c]);
        for (int r = 0; r < 2; ++r) {
            QCOMPARE(list->item(r, 0)->text(), kinds[r]);
            // The list shows times in local time, so the expected text converts the UTC value the
            // same way and the test passes in any time zone.
            QCOMPARE(list->item(r, 1)->text(),
                     kTaken[r].toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
            // Every row names the same unit whatever its kind.
            QCOMPARE(list->item(r, 2)->text(), QStringLiteral("ZRN5.2B"));
        }
        apptest::saveScreenshot(&dlg, language ? "restore_en" : "restore_zh");

        // The newest is chosen at first; Restore returns the one selected.
        list->selectRow(1);
        // Row 1 is selected before Restore, moving away from the initial row 0, so chosen() must
        // follow the selection rather than the first entry.
        QTest::mouseClick(dlg.restoreButton(), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(dlg.chosen().path == backups[1].path);
        QVERIFY(dlg.chosen().kind == BackupEntry::Kind::Presets);
    }

    void escapeRestoresNothing() {
        melkaron::setEnglish(true);
        CDlgRestoreBackup dlg(twoBackups());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Escape closes without a choice, so the result is Rejected.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    void noBackupsSaysSo() {
        melkaron::setEnglish(true);
        CDlgRestoreBackup dlg({});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // With an empty list there is nothing to restore, so Restore is disabled.
        QVERIFY(!dlg.restoreButton()->isEnabled());
        // The empty-list label is found by the object name built from IDC_EMPTY as a number.
        auto* empty = dlg.findChild<QLabel*>(QString::number(CDlgRestoreBackup::IDC_EMPTY));
        QVERIFY(empty && empty->isVisible());
        QVERIFY(empty->text().startsWith(QStringLiteral("No backups yet.")));
        // With Restore disabled, Return does not close the dialog: it stays visible, and its
        // result keeps the Rejected value of an unclosed dialog.
        QTest::keyClick(&dlg, Qt::Key_Return);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(dlg.isVisible());
    }
};

QTEST_MAIN(DlgRestoreTest)
#include "test_dlgrestore.moc"
