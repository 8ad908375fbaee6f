/*
 * Fills the panel's program table and reports what the user picks in it. fill rebuilds every row
 * from the record: seven rows in preset mode, kProgramSlots rows otherwise, with the mode's own
 * current index selected. Mouse presses and key releases report the selection that results through
 * rowChosen. Tab moves on to the next control, and Ctrl+Tab does too, while the arrows stay inside
 * the list.
 */
#include "melkaron/panel/programlist.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "melkaron/core/gbk.h"
#include "melkaron/panel/skin.h"
#include "melkaron/ui/qtcore.h"

namespace melkaron {

namespace {
// In preset mode fill reads exactly this many entries from eff_list or eff_list_cn.
constexpr int kUnitPresets = 7;
}

ProgramList::ProgramList(Skin& skin, QWidget* parent) : QTableWidget(0, 2, parent), m_skin(skin) {
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(17);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setShowGrid(true);
    setWordWrap(false);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next control; the arrows move inside it.
    setTabKeyNavigation(false);
}

void ProgramList::setHeaders(const QString& number, const QString& name) {
    setHorizontalHeaderLabels({number, name});
}

void ProgramList::fitColumns() {
    // The columns share the width inside the frame. For example, a 300-pixel list with a 1-pixel
    // frame gives 298, which is split into 89 and 198 (208 less 10), leaving 11 pixels unassigned.
    const int width = this->width() - 2 * frameWidth();
    setColumnWidth(0, width * 3 / 10);
    setColumnWidth(1, width * 7 / 10 - 10);
}

void ProgramList::fill(const CQVDATA& d, bool presetMode, bool english) {
    // The table's own signals stay silent while rows are rebuilt and the selection is set;
    // rowChosen is emitted only from mouse and key events, so a refill reports no choice.
    const QSignalBlocker block(this);
    clearContents();
    const int rows = presetMode ? kUnitPresets : kProgramSlots;
    setRowCount(rows);
    const QIcon used = m_skin.programIconSet(true);
    const QIcon empty = m_skin.programIconSet(false);
    for (int i = 0; i < rows; ++i) {
        // Every preset row counts as in use; a program row counts only when its prog_used byte is
        // nonzero, and that picks the icon.
        const bool inUse = presetMode || d.prog_used[i] != 0;
        QString name;
        if (presetMode) {
            // Names are decoded from fixed-size GBK fields; the english flag picks which of the
            // two preset lists is read.
            name =
                qtText(fromGbk(english ? d.eff_list[i] : d.eff_list_cn[i], sizeof d.eff_list[i]));
        } else {
            name = qtText(fromGbk(d.prog_name[i], sizeof d.prog_name[i]));
        }
        setItem(i, 0, new QTableWidgetItem(inUse ? used : empty, QString::number(i + 1)));
        setItem(i, 1, new QTableWidgetItem(name));
    }
    // An out-of-range index, such as -1, leaves nothing selected, and selectedRow then returns -1.
    const int selected = presetMode ? d.cur_preset : d.cur_prog;
    clearSelection();
    if (selected >= 0 && selected < rows) {
        setCurrentCell(selected, 0);
        selectRow(selected);
    }
}

int ProgramList::selectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    // With single selection of whole rows there is at most one selected row; anything else counts
    // as none.
    return rows.size() == 1 ? rows.front().row() : -1;
}

void ProgramList::mousePressEvent(QMouseEvent* event) {
    // A click below the last row leaves no row selected.
    if (!itemAt(event->position().toPoint())) {
        clearSelection();
        event->accept();
        emit rowChosen(-1);
        return;
    }
    // The base class moves the selection first, so the signal carries the new row.
    QTableWidget::mousePressEvent(event);
    emit rowChosen(selectedRow());
}

void ProgramList::keyPressEvent(QKeyEvent* event) {
    // Ctrl+Tab leaves too, as from any control that keeps Tab to itself.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        (event->modifiers() & Qt::ControlModifier)) {
        // Shift+Tab may arrive as Backtab or as Tab with Shift held, and either one moves
        // backwards.
        const bool back =
            event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        focusNextPrevChild(!back);
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

// The base class moves the selection on key press, so reporting on release covers the arrow keys;
// every release emits, even for a key that changed nothing.
void ProgramList::keyReleaseEvent(QKeyEvent* event) {
    QTableWidget::keyReleaseEvent(event);
    emit rowChosen(selectedRow());
}

}  // namespace melkaron
