#pragma once
// Test-only (the real-window checks): with MELKARON_TEST_JOURNAL=FILE the
// program appends one line to FILE for each thing a check driving the window
// from outside needs to know and cannot see:
//   panel X Y              the panel's top left on the screen, once shown
//   start-picture          the window kept from the last start is shown while
//                          the panel is built
//   box-shown TITLE\tTEXT  a message box opened (line breaks as "\n")
//   box-closed TITLE       it closed
//   busy-shown, busy-closed  the busy window opened, closed
//   menu-shown TITLE       a menu of the menu bar opened
//   wait-ended             a device operation (with those it queued) ended
//   handle ID X Y          where slider ID's handle is on the screen, each time it
//                          is painted somewhere else
//   combo ID TEXT          what drop-down list ID shows, each time it is painted
//                          with another text
//   edit ID TEXT           what text box ID shows, each time it is painted with
//                          another text
//   focus NAME HOW         the keyboard focus moved to the widget of that object
//                          name (its class when it has none); HOW is "tab",
//                          "backtab" or "other"
// Nothing is installed without the variable.
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFocusEvent>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>

#include "melkaron/ui/deviceop.h"

namespace melkaron {

class TestJournal : public QObject {
public:
    ~TestJournal() override { setWaitEndedListener(nullptr); }
    void installIfAsked(QCoreApplication& app) {
        const QByteArray path = qgetenv("MELKARON_TEST_JOURNAL");
        if (path.isEmpty()) return;
        m_file.setFileName(QFile::decodeName(path));
        if (!m_file.open(QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered)) return;
        app.installEventFilter(this);
        setWaitEndedListener([this] { write(QStringLiteral("wait-ended")); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint) {
            if (auto* slider = qobject_cast<QSlider*>(widget)) writeHandle(slider);
            if (auto* combo = qobject_cast<QComboBox*>(widget)) writeCombo(combo);
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) writeEdit(edit);
        } else if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                write(QStringLiteral("box-shown %1\t%2")
                          .arg(box->windowTitle(), QString(box->text()).replace('\n', "\\n")));
            } else if (widget->objectName() == QLatin1String(kProgressWindowName)) {
                write(QStringLiteral("busy-shown"));
            } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
                write(QStringLiteral("menu-shown %1").arg(QString(menu->title()).remove('&')));
            } else if (widget->inherits("melkaron::StartPicture")) {
                write(QStringLiteral("start-picture"));
            } else if (!m_panelSeen && widget->inherits("CTovarView")) {
                m_panelSeen = true;
                const QPoint at = widget->mapToGlobal(QPoint(0, 0));
                write(QStringLiteral("panel %1 %2").arg(at.x()).arg(at.y()));
            }
        } else if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const QString name = widget->objectName();
            write(QStringLiteral("focus %1 %2")
                      .arg(name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : name,
                           reason == Qt::TabFocusReason       ? QStringLiteral("tab")
                           : reason == Qt::BacktabFocusReason ? QStringLiteral("backtab")
                                                              : QStringLiteral("other")));
        } else if (event->type() == QEvent::Hide) {
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                write(QStringLiteral("box-closed %1").arg(box->windowTitle()));
            } else if (widget->objectName() == QLatin1String(kProgressWindowName)) {
                write(QStringLiteral("busy-closed"));
            }
        }
        return false;
    }

private:
    void write(const QString& line) { m_file.write((line + QLatin1Char('\n')).toUtf8()); }
    void writeHandle(QSlider* slider) {
        if (slider->objectName().isEmpty()) return;
        QStyleOptionSlider opt;
        opt.initFrom(slider);
        opt.orientation = slider->orientation();
        opt.minimum = slider->minimum();
        opt.maximum = slider->maximum();
        opt.sliderPosition = slider->value();
        opt.sliderValue = slider->value();
        opt.upsideDown = slider->orientation() == Qt::Horizontal ? slider->invertedAppearance()
                                                                 : !slider->invertedAppearance();
        const QPoint at = slider->mapToGlobal(
            slider->style()
                ->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider)
                .center());
        // Painted again where it was: nothing new to tell.
        if (m_handles.value(slider) == at) return;
        m_handles.insert(slider, at);
        write(QStringLiteral("handle %1 %2 %3").arg(slider->objectName()).arg(at.x()).arg(at.y()));
    }

    void writeCombo(QComboBox* combo) {
        const QString text = combo->currentText();
        if (combo->objectName().isEmpty() || m_combos.value(combo) == text) return;
        m_combos.insert(combo, text);
        write(QStringLiteral("combo %1 %2").arg(combo->objectName(), text));
    }

    void writeEdit(QLineEdit* edit) {
        const QString text = edit->text();
        if (edit->objectName().isEmpty() || m_edits.value(edit) == text) return;
        m_edits.insert(edit, text);
        write(QStringLiteral("edit %1 %2").arg(edit->objectName(), text));
    }

    QFile m_file;
    QHash<QLineEdit*, QString> m_edits;
    bool m_panelSeen = false;
    QHash<QComboBox*, QString> m_combos;
    QHash<QSlider*, QPoint> m_handles;
};

}  // namespace melkaron
