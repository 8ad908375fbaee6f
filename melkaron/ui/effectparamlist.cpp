/*
 * Sets up a flat two-column tree widget with single full-row selection and blue text, fills it
 * from name and value pairs, and reports the chosen row through rowChosen after mouse presses and
 * key releases. Column widths are stored as fractions of the inner width and reapplied on every
 * resize, so setColumnShares needs calling only once.
 */
#include "melkaron/ui/effectparamlist.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace melkaron {

EffectParamList::EffectParamList(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(2);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    // The columns leave room for the vertical scroll bar only roughly; a
    // horizontal one for the last few pixels would hide a row.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette p = palette();
    p.setColor(QPalette::Text, QColor(0, 0, 200));
    setPalette(p);
}

void EffectParamList::setRows(const QVector<QPair<QString, QString>>& rows) {
    // Signals stay blocked while the list is cleared and refilled, so listeners see no selection
    // changes until the new rows are in place.
    const QSignalBlocker block(this);
    clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const auto& r : rows) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, r.first);
        item->setText(1, r.second);
        items << item;
    }
    addTopLevelItems(items);
    // An empty list leaves no row current; otherwise row 0 is current and selected, so selectedRow
    // returns 0 right after.
    if (!items.isEmpty()) {
        setCurrentItem(items.front());
        items.front()->setSelected(true);
    }
}

void EffectParamList::setHeaders(const QString& name, const QString& value) {
    setHeaderLabels({name, value});
}

void EffectParamList::setColumnShares(double nameShare, double valueShare, int valueTrim) {
    m_nameShare = nameShare;
    m_valueShare = valueShare;
    m_valueTrim = valueTrim;
    applyColumnShares();
}

void EffectParamList::applyColumnShares() {
    // Example: a width of 300 with a frame of 1 gives 298, and shares of 0.5 and 0.5 with a trim
    // of 10 give columns of 149 and 139.
    const int width = this->width() - 2 * frameWidth();
    setColumnWidth(0, static_cast<int>(width * m_nameShare));
    setColumnWidth(1, static_cast<int>(width * m_valueShare) - m_valueTrim);
}

int EffectParamList::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.size() != 1) return -1;
    return indexOfTopLevelItem(selected.front());
}

void EffectParamList::setValueText(int row, const QString& text) {
    if (QTreeWidgetItem* item = topLevelItem(row)) item->setText(1, text);
}

void EffectParamList::mousePressEvent(QMouseEvent* event) {
    // A click below the last row leaves no row selected.
    if (!itemAt(event->position().toPoint())) {
        clearSelection();
        event->accept();
        emit rowChosen(-1);
        return;
    }
    QTreeWidget::mousePressEvent(event);
    // The signal comes after the base class has updated the selection, so the row sent is the one
    // selected now.
    emit rowChosen(selectedRow());
}

void EffectParamList::keyReleaseEvent(QKeyEvent* event) {
    // This runs on release, after the press has moved the selection, so the row sent already
    // reflects the key.
    QTreeWidget::keyReleaseEvent(event);
    emit rowChosen(selectedRow());
}

void EffectParamList::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    applyColumnShares();
}

}  // namespace melkaron
