// The panel as assistive technology sees it. A fader's position is the
// negated value and a spin's is a step count: read out, either would be a
// number the panel never shows. So both say the panel's own text and range.
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QComboBox>
#include <algorithm>
#include <cmath>

#include "melkaron/ui/panelwidgets.h"

namespace melkaron {

namespace {

// What a control shows as read-only text: over AT-SPI, Qt hands out a
// value's text only this way.
class ShownText : public QAccessibleTextInterface {
public:
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        return shownText().mid(start, end < 0 ? -1 : end - start);
    }
    int characterCount() const override { return int(shownText().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return QString();
    }

protected:
    virtual QString shownText() const = 0;
};

// Named by its label (the widget's accessible name); its value the text the
// panel shows; its range in the panel's units.
class ScaleAccessible : public QAccessibleWidget,
                        public QAccessibleValueInterface,
                        public ShownText {
public:
    ScaleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    using QAccessibleWidget::text;
    using ShownText::text;

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return shownText();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << QAccessibleActionInterface::increaseAction()
                                                << QAccessibleActionInterface::decreaseAction();
    }
    void doAction(const QString& name) override {
        if (!widget()->isEnabled()) return;
        if (name == QAccessibleActionInterface::increaseAction()) {
            stepUp(1);
        } else if (name == QAccessibleActionInterface::decreaseAction()) {
            stepUp(-1);
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

    // Value.
    QVariant currentValue() const override { return number(position()); }
    void setCurrentValue(const QVariant& value) override {
        if (!widget()->isEnabled()) return;
        const double wanted = value.toDouble();
        int best = position();
        for (int p = low(); p <= high(); ++p) {
            if (std::abs(number(p) - wanted) < std::abs(number(best) - wanted)) best = p;
        }
        stepUp((best - position()) * upward());
    }
    QVariant maximumValue() const override { return std::max(number(low()), number(high())); }
    QVariant minimumValue() const override { return std::min(number(low()), number(high())); }
    QVariant minimumStepSize() const override {
        return high() > low() ? std::abs(number(low() + 1) - number(low())) : 0.0;
    }

protected:
    virtual const ShownScale& scale() const = 0;
    virtual int position() const = 0;
    virtual int low() const = 0;
    virtual int high() const = 0;
    // +1 when a higher position reads as a higher number.
    virtual int upward() const = 0;
    // A user's move by `steps` towards the higher numbers.
    virtual void stepUp(int steps) = 0;

    QString shownText() const override {
        return scale().text ? scale().text(position()) : QString::number(position());
    }

private:
    double number(int p) const { return scale().number ? scale().number(p) : double(p); }
};

class FaderAccessible : public ScaleAccessible {
public:
    explicit FaderAccessible(Fader* fader) : ScaleAccessible(fader, QAccessible::Slider) {}

protected:
    Fader* fader() const { return static_cast<Fader*>(widget()); }
    const ShownScale& scale() const override { return fader()->shownScale(); }
    int position() const override { return fader()->value(); }
    int low() const override { return fader()->minimum(); }
    int high() const override { return fader()->maximum(); }
    int upward() const override { return fader()->upward(); }
    void stepUp(int steps) override { fader()->stepUp(steps); }
};

class SpinAccessible : public ScaleAccessible {
public:
    explicit SpinAccessible(SpinButtons* spin) : ScaleAccessible(spin, QAccessible::SpinBox) {}

protected:
    SpinButtons* spin() const { return static_cast<SpinButtons*>(widget()); }
    const ShownScale& scale() const override { return spin()->shownScale(); }
    int position() const override { return spin()->position(); }
    int low() const override { return spin()->minimum(); }
    int high() const override { return spin()->maximum(); }
    int upward() const override { return 1; }
    void stepUp(int steps) override { spin()->step(steps); }
};

// Qt names a drop-down list by its current item on Linux and leaves the
// label to a relation; the panel's labels are painted, so the box names
// itself.
class NamedComboAccessible : public QAccessibleWidget, public ShownText {
public:
    explicit NamedComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}
    using QAccessibleWidget::text;
    using ShownText::text;

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    // The list of kinds, as Qt's own drop-down list has it.
    int childCount() const override { return combo()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && combo()->view()
                   ? QAccessible::queryAccessibleInterface(combo()->view())
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == combo()->view() ? 0 : -1;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return combo()->currentText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << QAccessibleActionInterface::showMenuAction();
    }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::showMenuAction()) {
            if (combo()->isEnabled()) combo()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

protected:
    QString shownText() const override { return combo()->currentText(); }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* panelFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("melkaron::Fader")) {
        return new FaderAccessible(static_cast<Fader*>(object));
    }
    if (className == QLatin1String("melkaron::SpinButtons")) {
        return new SpinAccessible(static_cast<SpinButtons*>(object));
    }
    if (className == QLatin1String("melkaron::NamedComboBox")) {
        return new NamedComboAccessible(static_cast<QComboBox*>(object));
    }
    return nullptr;
}

QAccessible::UpdateHandler g_nextHandler = nullptr;

// A fader's change reaches assistive technology only when the fader itself
// tells of a user's move: QSlider reports every setValue, the panel's
// refreshes from the record (the unit, undo, a file) included, and with the
// position's own number.
void filterUpdate(QAccessibleEvent* event) {
    if (event->type() == QAccessible::ValueChanged) {
        const auto* fader = qobject_cast<const Fader*>(event->object());
        if (fader && !fader->announcing()) return;
    }
    if (g_nextHandler) {
        g_nextHandler(event);
        return;
    }
    // Without a handler Qt hands the event to the platform.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&filterUpdate);
}

}  // namespace

void installPanelAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(&panelFactory);
    g_nextHandler = QAccessible::installUpdateHandler(&filterUpdate);
}

}  // namespace melkaron
