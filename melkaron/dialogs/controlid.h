// Controls carry their resource id as object name, so tests and screenshots
// find them by the numbers the dialogs are described with.
#pragma once

#include <QObject>
#include <QString>

namespace melkaron {

template <class Widget>
Widget* withId(Widget* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

}  // namespace melkaron
