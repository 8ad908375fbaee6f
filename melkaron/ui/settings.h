// The per-user settings: organisation "MORAVINTHELIC", application
// "Melkaron", sections "Settings", "LOGO" and "Ports".
#pragma once

#include <QLocale>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <optional>

#include "melkaron/core/portopen.h"
#include "melkaron/core/product.h"

namespace melkaron {

class Settings {
public:
    // The store; tests may point it elsewhere with QSettings::setPath or
    // QStandardPaths::setTestModeEnabled before first use.
    static QSettings& store();

    static int rs232Port();                // "Settings"/"RS232Port", default 1
    static void setRs232Port(int number);  // also writes "RS232PortString"
    static QString language();             // "Settings"/"Language", "" when absent
    // The language a stored value selects: 1 (English) only for exactly
    // "english", else 0 (Chinese).
    static int languageCode();
    static void setLanguage(const QString& value);
    // On the very first start nothing is stored yet: the language follows
    // the system's ("chinese" for a Chinese locale, else "english") and is
    // stored, so the stored value decides from then on.
    static void chooseFirstLanguage(const QLocale& system);
    static int modelCode(int fallback);  // "Settings"/"FirmTypeV104R"
    // Nothing when absent or not a number.
    static std::optional<int> storedModelCode();
    static void setModelCode(int code);
    static void setMusicLine(int position, int code);
    static void setLogo(const QString& line1, const QString& line2);
    // "Settings"/"VerifyReads": whether every read from the unit is taken
    // twice and compared. On unless stored as off.
    static bool verifiesReads();
    static void setVerifiesReads(bool on);
    // Device path of COM `number`: the path set for this run, else the stored
    // one ("Ports"/"COMn"), else the default mapping.
    static QString portDevice(int number);
    static QString storedPortDevice(int number);
    static QString defaultPortDevice(int number);
    // Stores the path (empty: back to the default), drops a path set for this
    // run and hands it to Senlink.
    static void setPortDevice(int number, const QString& path);
    // A path for this run only (the demo unit, --port): never stored.
    static void setSessionPortDevice(int number, const QString& path);
    // The recent-file list ("Recent File List"/"File1".."File4"), newest
    // first; adding moves a path to the front.
    static QStringList recentFiles();
    static void addRecentFile(const QString& path);
    // Hands every COM-number path to Senlink.
    static void applyPortDevices();
};

// The RS232 dialog's OK: closes the port, stores the changed device paths,
// makes `number` the port (rs232_port, "RS232Port", "RS232PortString") and
// opens it.
PortOpenResult applyRs232Choice(int number, const QMap<int, QString>& changedDevices);

}  // namespace melkaron
