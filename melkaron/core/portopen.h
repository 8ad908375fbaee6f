// Opening the serial port through Senlink and telling the user exactly why it
// failed: the one English message of the unit's program, plus what the system
// said and how to fix it.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace melkaron {

inline const char kPortFailedText[] = "RS232 Connection failed.\r\nPlease select another port.";

struct PortOpenResult {
    bool ok = false;
    int number = 0;  // COM number tried
    QString device;  // its device path
    int error = 0;   // errno of the failed open
    QString detail;  // the library's words for a network port
};

// Opens the port numbered rs232_port.
PortOpenResult openPort();

// The RS232 dialog's OK: closes the port, stores the changed device paths,
// makes `number` the port (rs232_port, "RS232Port", "RS232PortString") and
// opens it.
PortOpenResult applyRs232Choice(int number, const QMap<int, QString>& changedDevices);

// What went wrong and how to fix it, in one or two English sentences; empty
// when there is nothing to add. For a network port (tcp://, rfc2217://)
// `detail` is the library's account, which names the host.
QString portFailureDetail(int error, const QString& device, const QString& detail = QString());
// Whether the name is a device server's address rather than a device path.
bool isNetworkPort(const QString& device);
// Why the open port went away, in a few words: the OS error, or for a
// network port a connection the device server closed.
QString portLostReason(const QString& device, int osError);
// What the library said beyond the error number about the default link's
// last failed open.
QString lastOpenDetail();
// The whole message of a failed open.
QString portFailureText(const PortOpenResult& result);

// "COM1 (/dev/ttyS0)": the COM number and the device it stands for.
QString portDescription(int number);

// Serial devices present on this machine, for choosing a path.
QStringList serialDevicesPresent();

}  // namespace melkaron
