// Pieces the small dialogs share: the OK/Cancel row and the fitting of a
// fixed-size dialog around its texts.
#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QHBoxLayout;
class QPushButton;

namespace melkaron {

// OK (control 1, text 1164) and Cancel (control 2, text 1170) at the right;
// OK is the default button, so Enter takes it.
QHBoxLayout* okCancelRow(QDialog* dialog, QPushButton** ok, QPushButton** cancel);

// The title, no context help button, and a fixed size that leaves room for
// the title on the window frame.
void fitDialog(QDialog* dialog, QBoxLayout* layout, const QString& title);

}  // namespace melkaron
