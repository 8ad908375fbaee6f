/*
 * Chooses exactly one message box for a load into the unit. If the load never ran, the first
 * failing backup step is reported: the read status, then read agreement, then the backup file. A
 * load that ran reports its own failure or the success text. Either of those gets a note of where
 * the backup file was kept.
 */
#include "melkaron/ui/loadreport.h"

#include "melkaron/core/outcome.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/unitloads.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/qtcore.h"

namespace melkaron {

namespace {

// Separates paragraphs. The "\r\n" breaks are turned into "\n" by showBox().
const QString kBreak = QStringLiteral("\r\n\r\n");

}  // namespace

void showUnitLoad(QWidget* parent, const UnitLoad& load, BackupKind kind,
                  const QString& successText) {
    const bool presets = kind == BackupKind::Presets;
    const UnitBackup& backup = load.backup;
    // The steps are checked in order: read, then agreement, then file. If none of them failed, no
    // box is shown at all.
    if (!load.ran) {
        if (backup.read.status != LINK_OK) {
            showBox(
                parent, uiText(1150),
                qtText(causedText(loadText(statusTextId(backup.read.status)), backup.read.fault)) +
                    kBreak + uiText(kTextNothingLoaded),
                MessageIcon::Error);
        } else if (!backup.read.agreed) {
            showBox(parent, uiText(1150),
                    uiText(kTextReadUnreliable)
                        .arg(uiText(presets ? kTextWhatPresets : kTextWhatPrograms)),
                    MessageIcon::Error);
        } else if (!backup.file.ok()) {
            showBox(parent, uiText(1150),
                    uiText(presets ? kTextPresetsBackupFailed : kTextBackupFailed) + kBreak +
                        qtText(backup.file.file.message()),
                    MessageIcon::Error);
        }
        return;
    }
    // The note is present only when a backup file path exists. It is appended to both the failure
    // box and the success box.
    const QString kept = backup.file.path.empty()
                             ? QString()
                             : kBreak + uiText(presets ? kTextPresetsBackupKept : kTextBackupKept)
                                            .arg(qtPath(backup.file.path));
    if (load.status != LINK_OK) {
        showBox(parent, uiText(1150),
                qtText(causedText(loadText(statusTextId(load.status)), load.fault)) + kept,
                MessageIcon::Error);
        return;
    }
    showInfo(parent, successText + kept);
}

}  // namespace melkaron
