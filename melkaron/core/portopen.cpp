#include "melkaron/core/portopen.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "senlink/senlink.h"

namespace melkaron {

namespace {

QString groupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return QString::fromLocal8Bit(found->gr_name);
}

bool processHasGroup(gid_t gid) {
    if (getegid() == gid) return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether the user database already lists the user in the group, whatever the
// running session has.
bool userListedInGroup(gid_t gid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* user = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &user) != 0 || !user) {
        return false;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
    }
    return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

QString permissionDetail(const QString& device) {
    struct stat st {};
    if (stat(QFile::encodeName(device).constData(), &st) != 0) {
        return QStringLiteral("You have no permission to use %1.").arg(device);
    }
    const QString group = groupName(st.st_gid);
    // Terminals belong to their user with the group "tty"; joining that group
    // would let a user write to everybody's terminals.
    if (group == QLatin1String("tty") || major(st.st_rdev) == 136 /* pseudo-terminals */) {
        return QStringLiteral(
                   "%1 belongs to another user (it is a terminal, not a serial port of this "
                   "machine). Choose the unit's serial port, or run Melkaron as that user.")
            .arg(device);
    }
    if (group.isEmpty() || st.st_gid == 0) {
        return QStringLiteral("You have no permission to use %1; ask the administrator for access.")
            .arg(device);
    }
    if (!processHasGroup(st.st_gid) && userListedInGroup(st.st_gid)) {
        return QStringLiteral(
                   "You have no permission to use %1 yet: your user was added to the group \"%2\" "
                   "after this session started. Log out and in again.")
            .arg(device, group);
    }
    return QStringLiteral(
               "You have no permission to use %1. Add your user to the group \"%2\" that owns it "
               "(sudo usermod -aG %2 $USER), then log out and in again.")
        .arg(device, group);
}

// ttyS2 before ttyS10.
bool naturalLess(const QString& a, const QString& b) {
    auto split = [](const QString& s) {
        qsizetype i = s.size();
        while (i > 0 && s.at(i - 1).isDigit()) --i;
        return std::make_pair(s.left(i), i < s.size() ? s.mid(i).toLongLong() : -1);
    };
    return split(a) < split(b);
}

}  // namespace

QString portDescription(int number) {
    return QStringLiteral("COM%1 (%2)").arg(number).arg(QFile::decodeName(GetPortDevice(number)));
}

PortOpenResult openPort() {
    PortOpenResult result;
    result.number = rs232_port;
    result.device = QFile::decodeName(GetPortDevice(rs232_port));
    result.ok = OpenConnection() != 0;
    if (!result.ok) {
        result.error = npTTYInfo ? npTTYInfo->open_error : 0;
        result.detail = lastOpenDetail();
    }
    return result;
}

bool isNetworkPort(const QString& device) {
    return device.startsWith(QLatin1String("tcp://")) ||
           device.startsWith(QLatin1String("rfc2217://"));
}

QString lastOpenDetail() {
    char detail[512];
    SenlinkLinkOpenError(SenlinkDefaultLink(), detail, sizeof detail);
    return QString::fromLocal8Bit(detail);
}

QString portLostReason(const QString& device, int osError) {
    if (osError != 0) return QString::fromLocal8Bit(std::strerror(osError));
    return isNetworkPort(device) ? QStringLiteral("the device server closed the connection")
                                 : QStringLiteral("hang-up");
}

namespace {

QString networkDetail(int error, const QString& device, const QString& detail) {
    const QString what = detail.isEmpty() ? device : detail;
    switch (error) {
        case ECONNREFUSED:
            return QStringLiteral("%1: is the device server running, and is this its port?")
                .arg(what);
        case ETIMEDOUT:
            return QStringLiteral("%1: check the address and the network.").arg(what);
        case EPROTO:
            return what + QLatin1Char('.');
        default:
            return detail.isEmpty() ? QStringLiteral("%1: %2").arg(
                                          device, QString::fromLocal8Bit(std::strerror(error)))
                                    : what + QLatin1Char('.');
    }
}

}  // namespace

QString portFailureDetail(int error, const QString& device, const QString& detail) {
    if (error != 0 && isNetworkPort(device)) return networkDetail(error, device, detail);
    switch (error) {
        case 0:
            return {};
        case EACCES:
        case EPERM:
            return permissionDetail(device);
        case EBUSY:
            return QStringLiteral(
                       "%1 is in use by another program. Close that program or select another "
                       "port.")
                .arg(device);
        case ENOENT:
            return QStringLiteral("There is no device %1.").arg(device);
        case ENOTTY:
            return QStringLiteral("%1 is not a serial port.").arg(device);
        case ENXIO:
        case ENODEV:
            return QStringLiteral("No device answers at %1; is the adapter plugged in?")
                .arg(device);
        default:
            return QStringLiteral("%1: %2").arg(device,
                                                QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString portFailureText(const PortOpenResult& result) {
    const QString detail = portFailureDetail(result.error, result.device, result.detail);
    QString text = QString::fromLatin1(kPortFailedText);
    if (!detail.isEmpty()) text += QStringLiteral("\r\n\r\n") + detail;
    return text;
}

QStringList serialDevicesPresent() {
    QStringList devices;
    const QDir dev(QStringLiteral("/dev"));
    const QStringList names = dev.entryList(
        {QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
        QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) devices.append(dev.filePath(name));
    std::sort(devices.begin(), devices.end(), naturalLess);
    // Stable names that survive replugging an adapter into another socket.
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    QStringList stable;
    for (const QString& name : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        stable.append(byId.filePath(name));
    }
    std::sort(stable.begin(), stable.end());
    return devices + stable;
}

}  // namespace melkaron
