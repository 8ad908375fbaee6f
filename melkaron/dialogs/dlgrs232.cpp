/*
 * Lets the user choose a COM number and set the device path each number stands for. A radio button
 * per number and one editable combo box share the path list m_paths. m_shown records which number
 * the combo currently edits, so its text changes land in the right slot. changedDevices compares
 * m_paths against m_initial. OK is enabled only when the checked number has a non-empty path.
 */
#include "melkaron/dialogs/dlgrs232.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "melkaron/core/texts.h"
#include "melkaron/ui/qtcore.h"

CDlgRS232::CDlgRS232(int port, const QStringList& devices, const QStringList& available,
                     QWidget* parent)
    : QDialog(parent), m_initial(devices), m_paths(devices) {
    using melkaron::uiText;
    while (m_initial.size() < kPorts) m_initial.append(QString());
    // Both lists start from the same padded paths, so nothing counts as changed until the user
    // edits.
    m_paths = m_initial;

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(uiText(1171));

    auto* group = new QGroupBox(uiText(1172), this);
    group->setProperty("controlId", int(IDC_PORT_GROUP));
    m_ports = new QButtonGroup(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    for (int n = 1; n <= kPorts; ++n) {
        auto* button = new QRadioButton(QStringLiteral("COM%1").arg(n), group);
        button->setProperty("controlId", IDC_COM1 + n - 1);
        // The button id is the port number itself, so checkedId() gives the number directly.
        m_ports->addButton(button, n);
        // Five rows per column: numbers 1 to 5 fill column 0 and 6 to 10 fill column 1. For
        // example, COM7 lands at row 1, column 1.
        grid->addWidget(button, (n - 1) % 5, (n - 1) / 5);
    }

    auto* deviceLabel = new QLabel(uiText(melkaron::kTextPortDevice), group);
    m_device = new QComboBox(group);
    m_device->setEditable(true);
    // Typed paths are never added to the list of offered devices.
    m_device->setInsertPolicy(QComboBox::NoInsert);
    m_device->addItems(available);
    // A COM number may also stand for a serial device server on the network.
    m_device->lineEdit()->setPlaceholderText(
        QStringLiteral("/dev/ttyUSB0, tcp://HOST:PORT, rfc2217://HOST:PORT"));
    m_device->setMinimumContentsLength(24);
    m_device->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    deviceLabel->setBuddy(m_device);

    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(grid);
    groupLayout->addSpacing(6);
    groupLayout->addWidget(deviceLabel);
    groupLayout->addWidget(m_device);

    m_ok = new QPushButton(uiText(1164), this);
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(uiText(1170), this);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Fires on both uncheck and check; only the newly checked number loads its path, while OK is
    // rechecked on each toggle.
    connect(m_ports, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) showDeviceOf(id);
        updateOk();
    });
    connect(m_device, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        // Outside 1..kPorts, which covers m_shown = 0 while showDeviceOf loads a path, the text is
        // not stored. Stored paths are trimmed.
        if (m_shown >= 1 && m_shown <= kPorts) m_paths[m_shown - 1] = text.trimmed();
        updateOk();
    });

    // A stored port outside 1..kPorts leaves no button checked and the device box disabled until a
    // number is picked.
    if (port >= 1 && port <= kPorts) {
        selectPort(port);
    } else {
        m_device->setEnabled(false);
    }
    updateOk();
}

int CDlgRS232::selectedPort() const {
    const int id = m_ports->checkedId();
    // checkedId() is -1 with nothing checked, which is reported as 0.
    return id >= 1 ? id : 0;
}

QString CDlgRS232::devicePath(int number) const {
    return number >= 1 && number <= kPorts ? m_paths.at(number - 1) : QString();
}

// For example, if COM3 started as "" and now holds a path, the map is {3: that path}; a path
// edited back to its start value is not listed.
QMap<int, QString> CDlgRS232::changedDevices() const {
    QMap<int, QString> changed;
    for (int n = 1; n <= kPorts; ++n) {
        if (m_paths.at(n - 1) != m_initial.at(n - 1)) changed.insert(n, m_paths.at(n - 1));
    }
    return changed;
}

void CDlgRS232::selectPort(int number) {
    // Numbers with no button are ignored.
    if (QAbstractButton* button = m_ports->button(number)) button->setChecked(true);
}

QRadioButton* CDlgRS232::portButton(int number) const {
    return qobject_cast<QRadioButton*>(m_ports->button(number));
}

void CDlgRS232::showDeviceOf(int number) {
    m_shown = 0;  // the text set below belongs to the new number
    m_device->setEnabled(true);
    // Clearing the index first makes the edit text show the stored path, even an empty one, rather
    // than a list entry. Signals from this are dropped because m_shown is 0.
    m_device->setCurrentIndex(-1);
    m_device->setEditText(m_paths.at(number - 1));
    m_shown = number;
}

void CDlgRS232::updateOk() {
    // A number without a device cannot be opened.
    const int n = selectedPort();
    // For example, with COM2 checked and its path empty, OK stays disabled.
    m_ok->setEnabled(n != 0 && !m_paths.at(n - 1).isEmpty());
}
