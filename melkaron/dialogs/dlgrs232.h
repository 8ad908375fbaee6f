// The RS232 settings dialog (219): which COM number the program uses, and
// which device each number stands for on this machine. It only collects the
// choice; the caller stores it and reopens the port.
#pragma once

#include <QDialog>
#include <QMap>
#include <QStringList>

class QButtonGroup;
class QComboBox;
class QPushButton;
class QRadioButton;

class CDlgRS232 : public QDialog {
    Q_OBJECT

public:
    enum {
        IDD = 219,
        IDC_PORT_GROUP = 1083,
        IDC_COM1 = 1084,  // COM1..COM10 are 1084..1093
    };
    static constexpr int kPorts = 10;

    // port: the stored port number (none checked when outside 1..10);
    // devices: the device path of COM1..COM10; available: the serial
    // devices to offer.
    CDlgRS232(int port, const QStringList& devices, const QStringList& available,
              QWidget* parent = nullptr);

    // The checked number, 0 when none.
    int selectedPort() const;
    QString devicePath(int number) const;
    // Numbers whose path the user changed, with the new path.
    QMap<int, QString> changedDevices() const;

    void selectPort(int number);
    QRadioButton* portButton(int number) const;
    QComboBox* deviceBox() const { return m_device; }
    QPushButton* okButton() const { return m_ok; }

private:
    void showDeviceOf(int number);
    void updateOk();

    QStringList m_initial;
    QStringList m_paths;
    QButtonGroup* m_ports;
    QComboBox* m_device;
    QPushButton* m_ok;
    int m_shown = 0;  // the number whose path the device box shows
};
