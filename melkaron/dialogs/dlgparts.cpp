/*
 * Builds two parts shared by the small dialogs. okCancelRow creates OK and Cancel with control ids
 * 1 and 2, connects them to accept and reject, and returns an unowned row for the caller to add.
 * fitDialog titles the dialog and fixes its size to the finished layout.
 */
#include "melkaron/dialogs/dlgparts.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

#include "melkaron/core/texts.h"
#include "melkaron/dialogs/controlid.h"
#include "melkaron/ui/qtcore.h"

namespace melkaron {

// Both buttons are returned through the out-parameters and parented to the dialog.
QHBoxLayout* okCancelRow(QDialog* dialog, QPushButton** ok, QPushButton** cancel) {
    *ok = withId(new QPushButton(uiText(1164), dialog), 1);
    *cancel = withId(new QPushButton(uiText(1170), dialog), 2);
    (*ok)->setDefault(true);
    // The connection goes through the virtual accept, so dialogs that override it, such as the
    // lock dialog, get their checks.
    QObject::connect(*ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(*cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(*ok);
    row->addWidget(*cancel);
    return row;
}

void fitDialog(QDialog* dialog, QBoxLayout* layout, const QString& title) {
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog->setWindowTitle(title);
    // The frame's buttons take about this much beside the title.
    layout->addStrut(dialog->fontMetrics().horizontalAdvance(title) + 140);
    // A fixed size follows the layout's size hint, so call this after every widget has been added.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace melkaron
