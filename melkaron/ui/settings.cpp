/*
 * Reads and writes the per-user settings through one QSettings store, which is made on first use
 * and shared by every static member; each setter syncs to disk at once. A port's device path comes
 * from three places in turn: a map for this run held here, then the stored "Ports/COMn" value,
 * then the default table. Each call that changes a path hands the resulting path to Senlink at
 * once. applyRs232Choice closes the connection, stores the changed paths and the port number, and
 * only then opens the port.
 */
#include "melkaron/ui/settings.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include "senlink/senlink.h"

namespace melkaron {

namespace {

// Paths for this run only, keyed by COM number; they are never written to the store, so they end
// with the process.
QHash<int, QString>& sessionDevices() {
    static QHash<int, QString> devices;
    return devices;
}

// COM 3 gives the key "Ports/COM3".
QString portKey(int number) { return QStringLiteral("Ports/COM%1").arg(number); }

}  // namespace


QSettings& Settings::store() {
    static QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                              QString::fromLatin1(kMakerName), QString::fromLatin1(kProductName));
    return settings;
}

int Settings::rs232Port() {
    bool ok = false;
    const int number = store().value(QStringLiteral("Settings/RS232Port"), 1).toInt(&ok);
    // Senlink keeps the port number in one byte; anything else names no port.
    return ok && number >= 1 && number <= 255 ? number : 1;
}

void Settings::setRs232Port(int number) {
    store().setValue(QStringLiteral("Settings/RS232Port"), number);
    store().setValue(QStringLiteral("Settings/RS232PortString"),
                     QStringLiteral("COM%1").arg(number));
    store().sync();
}

QString Settings::language() {
    return store().value(QStringLiteral("Settings/Language")).toString();
}

void Settings::setLanguage(const QString& value) {
    store().setValue(QStringLiteral("Settings/Language"), value);
    store().sync();
}

QStringList Settings::recentFiles() {
    QStringList files;
    for (int i = 1; i <= 4; ++i) {
        const QString path =
            store().value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
        if (!path.isEmpty()) files << path;
    }
    return files;
}

void Settings::addRecentFile(const QString& path) {
    QStringList files = recentFiles();
    // Removing before prepending keeps one copy of each path: with a,b,c,d stored, adding c gives
    // c,a,b,d; adding e gives e,a,b,c,d, and only the first four are written.
    files.removeAll(path);
    files.prepend(path);
    for (int i = 1; i <= 4; ++i) {
        const QString key = QStringLiteral("Recent File List/File%1").arg(i);
        if (i <= files.size()) {
            store().setValue(key, files[i - 1]);
        } else {
            // Slots past the list's end are cleared, so gaps in the stored list close up and
            // nothing stale is left behind.
            store().remove(key);
        }
    }
    store().sync();
}

void Settings::chooseFirstLanguage(const QLocale& system) {
    // Any stored value, even an empty one, counts as a choice already made.
    if (store().contains(QStringLiteral("Settings/Language"))) return;
    setLanguage(system.language() == QLocale::Chinese ? QStringLiteral("chinese")
                                                      : QStringLiteral("english"));
}

int Settings::languageCode() { return language() == QLatin1String("english") ? 1 : 0; }

int Settings::modelCode(int fallback) { return storedModelCode().value_or(fallback); }

std::optional<int> Settings::storedModelCode() {
    bool ok = false;
    const int code = store().value(QStringLiteral("Settings/") + kModelValueName).toInt(&ok);
    if (!ok) return std::nullopt;
    return code;
}

void Settings::setModelCode(int code) {
    // Every panel set-up stores the model: a file rewritten (and synced to the
    // disk) each time would hold up the start for nothing.
    const QString key = QStringLiteral("Settings/") + kModelValueName;
    bool ok = false;
    // Checking ok matters because a missing or non-numeric value reads as 0; without it a code of
    // 0 would never be written.
    if (store().value(key).toInt(&ok) == code && ok) return;
    store().setValue(key, code);
    store().sync();
}

void Settings::setMusicLine(int position, int code) {
    store().setValue(QStringLiteral("Settings/MusicLine"), position);
    store().setValue(QStringLiteral("Settings/MusicLineData"), code);
    store().sync();
}

void Settings::setLogo(const QString& line1, const QString& line2) {
    store().setValue(QStringLiteral("LOGO/str1"), line1);
    store().setValue(QStringLiteral("LOGO/str2"), line2);
    store().sync();
}

bool Settings::verifiesReads() {
    // Only an explicit off turns the check off: a damaged value keeps reads safe.
    const QString stored =
        store().value(QStringLiteral("Settings/VerifyReads")).toString().trimmed().toLower();
    // Case and surrounding spaces are ignored, so " FALSE " turns the check off, while "no" or an
    // empty value leave it on.
    return stored != QLatin1String("false") && stored != QLatin1String("0");
}

void Settings::setVerifiesReads(bool on) {
    store().setValue(QStringLiteral("Settings/VerifyReads"), on);
    store().sync();
}

QString Settings::defaultPortDevice(int number) {
    if (number >= 1 && number <= kPortCount)
        return QString::fromLatin1(kDefaultPortDevices[number - 1]);
    // A number outside the table, n, gives /dev/ttyS(n-1).
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
}

QString Settings::storedPortDevice(int number) {
    const QString path = store().value(portKey(number)).toString();
    return path.isEmpty() ? defaultPortDevice(number) : path;
}

QString Settings::portDevice(int number) {
    const auto it = sessionDevices().constFind(number);
    return it != sessionDevices().constEnd() ? *it : storedPortDevice(number);
}

void Settings::setPortDevice(int number, const QString& path) {
    // A path stored from the dialog replaces one set for this run, so the dialog's choice is the
    // one Senlink gets.
    sessionDevices().remove(number);
    if (path.isEmpty()) {
        store().remove(portKey(number));
    } else {
        store().setValue(portKey(number), path);
    }
    store().sync();
    // With an empty path, the key is removed, so Senlink gets the default path, in the file
    // system's encoding.
    SetPortDevice(number, QFile::encodeName(portDevice(number)).constData());
}

void Settings::setSessionPortDevice(int number, const QString& path) {
    if (path.isEmpty()) {
        sessionDevices().remove(number);
    } else {
        sessionDevices().insert(number, path);
    }
    SetPortDevice(number, QFile::encodeName(portDevice(number)).constData());
}

void Settings::applyPortDevices() {
    QList<int> numbers;
    for (int n = 1; n <= kPortCount; ++n) numbers.append(n);
    // Paths stored for numbers the dialog does not offer still count.
    store().beginGroup(QStringLiteral("Ports"));
    const QStringList keys = store().childKeys();
    store().endGroup();
    for (const QString& key : keys) {
        bool ok = false;
        // Only keys of the form COMn count, and n must lie above kPortCount, which is already
        // listed, and fit Senlink's one-byte port number.
        const int n = key.startsWith(QLatin1String("COM")) ? key.mid(3).toInt(&ok) : 0;
        if (ok && n > kPortCount && n <= 255) numbers.append(n);
    }
    // Every number in 1..kPortCount is set, even one with no stored path, so Senlink's mapping
    // matches defaultPortDevice.
    for (int n : numbers) SetPortDevice(n, QFile::encodeName(portDevice(n)).constData());
}

PortOpenResult applyRs232Choice(int number, const QMap<int, QString>& changedDevices) {
    // The port is closed before its paths and number change, so the openPort below uses the new
    // ones, and its result is returned as is.
    CloseConnection();
    for (auto it = changedDevices.constBegin(); it != changedDevices.constEnd(); ++it) {
        Settings::setPortDevice(it.key(), it.value());
    }
    rs232_port = number;
    Settings::setRs232Port(number);
    return openPort();
}

}  // namespace melkaron
