#include "tools/ctl_fleet.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "melkaron/core/backups.h"
#include "melkaron/core/codefile.h"
#include "melkaron/core/devicesession.h"
#include "melkaron/core/fileio.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/outcome.h"
#include "melkaron/core/portopen.h"
#include "melkaron/core/presetfile.h"
#include "melkaron/core/unitloads.h"
#include "senlink/senlink.h"
#include "tools/ctl_params.h"
#include "tools/ctl_run.h"
#include "tools/ctl_signals.h"

namespace melkaronctl {

namespace {

constexpr int kLogoLine = 20;
constexpr auto kRedraw = std::chrono::milliseconds(100);

// What one unit's run has to say, read by the main thread for the progress
// lines while the unit's thread writes it.
struct Unit {
    QString port;
    QString folder;  // DIR/<its folder>
    std::mutex mutex;
    QString step;  // what it does now
    bool finished = false;
    bool ok = false;
    QString error;
    QStringList files;  // written (backup) or written back (restore)
    QStringList notes;
    SenlinkLink* link = nullptr;
    InterruptWatch watch;  // on the unit's thread only
};

QString stepOf(Unit& u) {
    std::lock_guard<std::mutex> lock(u.mutex);
    return u.step;
}

void setStep(Unit& u, const QString& step) {
    std::lock_guard<std::mutex> lock(u.mutex);
    u.step = step;
}

// Interrupts end every link's wait; its operation then cancels.
void watchWait(void* context) { static_cast<Unit*>(context)->watch.onWait(); }

// The files of a restore, read and checked before the unit is asked for
// anything.
struct Files {
    QByteArray memory;
    QByteArray presets;
    QByteArray infrared;
    QByteArray serial;
    QByteArray logo;  // 40 bytes
};

// A logo line as text for its check; fromGbk would stop at a NUL.
QString logoText(const QByteArray& line) {
    QStringList parts;
    for (const QByteArray& part : line.split('\0')) parts << melkaron::fromGbk(part);
    return parts.join(QChar(0));
}

bool readFiles(const Invocation& inv, const QString& folder, Files* f, QString* why) {
    auto path = [&folder](const char* name) { return QDir(folder).filePath(QLatin1String(name)); };
    auto failed = [&](const char* name, const QString& text) {
        *why = path(name) + QStringLiteral(": ") + text;
        return false;
    };
    if (auto r = melkaron::loadMemoryFile(path(kMemoryFileName), f->memory); !r) {
        return failed(kMemoryFileName, r.message());
    }
    auto scratch = std::make_unique<CQVDATA>();
    if (auto r = melkaron::loadPanelPresetFile(path(kPresetsFileName), *scratch); !r) {
        return failed(kPresetsFileName, r.message());
    }
    f->presets = melkaron::encodePanelPresetFile(*scratch);
    for (const bool infrared : {true, false}) {
        const char* name = infrared ? kInfraredFileName : kSerialFileName;
        melkaron::FileResult file;
        QStringList duplicates;
        QByteArray& table = infrared ? f->infrared : f->serial;
        table = codeTableOf(path(name), infrared, inv.english, &file, &duplicates);
        if (!file) return failed(name, file.message());
        if (table.isEmpty()) {
            return failed(name, QStringLiteral("holds duplicate codes: ") +
                                    duplicates.join(QStringLiteral("; ")));
        }
    }
    QByteArray logo;
    if (auto r = melkaron::readFileHead(path(kLogoFileName), 2 * (kLogoLine + 1) + 1, logo); !r) {
        return failed(kLogoFileName, r.message());
    }
    if (logo.size() != 2 * (kLogoLine + 1) || logo[kLogoLine] != '\n' || !logo.endsWith('\n')) {
        return failed(kLogoFileName, QStringLiteral("must hold two lines of 20 bytes"));
    }
    f->logo = logo.left(kLogoLine) + logo.mid(kLogoLine + 1, kLogoLine);
    // The rule of `logo set`: what the display cannot show never reaches it.
    for (const int line : {0, 1}) {
        const QString why = logoLineFault(logoText(f->logo.mid(line * kLogoLine, kLogoLine)),
                                          QStringLiteral("line %1").arg(line + 1));
        if (!why.isEmpty()) return failed(kLogoFileName, why);
    }
    return true;
}

// A failed step's words: the operation's status, or what could not be read.
QString statusWords(const QString& what, int status) {
    const QString text = QLatin1String(statusText(status));
    if (status == LINK_OK || status == LINK_NOT_CONNECTED)
        return what + QStringLiteral(": ") + text;
    return what + QStringLiteral(": ") + englishCause(text, melkaron::failedExchangeFault());
}

// A failed flag operation's words, from how its transaction ended.
QString flagWords(const QString& what) {
    SenlinkOutcome o{};
    SenlinkLastOutcome(&o);
    switch (o.end) {
        case SENLINK_END_NO_READY:
            return statusWords(what, LINK_NO_READY);
        case SENLINK_END_NOT_TAKEN:
            return statusWords(what, LINK_NO_ACK);
        default:
            return what + QStringLiteral(": the unit's answer did not come or could not be read");
    }
}

// A verified read's failure: the step's status, or reads that never agreed.
QString readWords(const QString& what, const melkaron::VerifiedRead& r, bool flag) {
    if (r.status != LINK_OK) return flag ? flagWords(what) : statusWords(what, r.status);
    return what + QStringLiteral(": could not be read: ") +
           melkaron::faultTextIn(melkaron::ReadFault::Disagreed, true);
}

// These files are a venue's way back: each part is read until two reads
// agree, as the backups before a load are.
bool backUp(melkaron::Device& device, Unit& u, QString* why) {
    CQVDATA& d = device.record();
    // The folder's old files stay as they are until every part is in.
    auto failed = [why](const QString& what, const melkaron::VerifiedRead& r, bool flag) {
        *why = readWords(what, r, flag) + QStringLiteral("; no file was written");
        return false;
    };
    QByteArray image;
    setStep(u, QStringLiteral("memory"));
    if (const auto r = melkaron::readMemoryVerified(device, &image); !r.ok()) {
        return failed(QStringLiteral("memory"), r, false);
    }
    setStep(u, QStringLiteral("presets"));
    auto unit = std::make_unique<CQVDATA>();
    if (const auto r = melkaron::readPresetsVerified(device, unit.get()); !r.ok()) {
        return failed(QStringLiteral("presets"), r, false);
    }
    const QByteArray presets = melkaron::encodePanelPresetFile(*unit);
    setStep(u, QStringLiteral("infrared codes"));
    if (const auto r = melkaron::readInfraredVerified(device); !r.ok()) {
        return failed(QStringLiteral("infrared codes"), r, true);
    }
    setStep(u, QStringLiteral("RS232 codes"));
    if (const auto r = melkaron::readSerialCodesVerified(device); !r.ok()) {
        return failed(QStringLiteral("RS232 codes"), r, true);
    }
    setStep(u, QStringLiteral("logo"));
    QByteArray logo;
    if (const auto r = melkaron::readLogoVerified(device, &logo); !r.ok()) {
        return failed(QStringLiteral("logo"), r, true);
    }
    // Interrupted after the last read: still no file.
    if (interruptSignal()) return false;
    // All read: now the files, each whole or not at all.
    const std::pair<const char*, QByteArray> files[] = {
        {kMemoryFileName, melkaron::encodeMemoryFile(image)},
        {kPresetsFileName, presets},
        {kInfraredFileName, melkaron::encodeInfraredCodeFile(d)},
        {kSerialFileName, melkaron::encodeSerialCodeFile(d)},
        {kLogoFileName, logo.left(kLogoLine) + '\n' + logo.mid(kLogoLine, kLogoLine) + '\n'},
    };
    setStep(u, QStringLiteral("writing"));
    if (!QDir().mkpath(u.folder)) {
        *why = QStringLiteral("cannot make the folder %1").arg(u.folder);
        return false;
    }
    for (const auto& [name, data] : files) {
        const QString path = QDir(u.folder).filePath(QLatin1String(name));
        if (auto r = melkaron::writeWholeFile(path, data); !r) {
            *why = path + QStringLiteral(": ") + r.message();
            return false;
        }
        std::lock_guard<std::mutex> lock(u.mutex);
        u.files << path;
    }
    return true;
}

bool restore(melkaron::Device& device, const Files& files, Unit& u, QString* why) {
    CQVDATA& d = device.record();
    auto done = [&u](const QString& what) {
        std::lock_guard<std::mutex> lock(u.mutex);
        u.files << what;
    };
    // The unit's memory as it is goes into a backup of its own first.
    setStep(u, QStringLiteral("memory backup"));
    QByteArray before;
    if (const auto r = melkaron::readMemoryVerified(device, &before); !r.ok()) {
        *why = readWords(QStringLiteral("the memory could not be read for the backup"), r, false) +
               QStringLiteral("; nothing was written");
        return false;
    }
    const QString backups = QDir(melkaron::backupFolder()).filePath(unitFolderName(u.port));
    const melkaron::BackupResult backup = melkaron::writeMemoryBackup(before, backups);
    if (!backup.ok()) {
        *why = QStringLiteral("the backup of the memory could not be written: ") +
               backup.file.message() + QStringLiteral("; nothing was written");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(u.mutex);
        u.notes << QStringLiteral("backup of the memory before the restore: ") + backup.path;
    }
    setStep(u, QStringLiteral("memory"));
    if (const int st = device.loadMemory(files.memory); st != LINK_OK) {
        *why = statusWords(QStringLiteral("memory"), st) + QStringLiteral(" (") +
               memoryLoadProgress() + QLatin1Char(')');
        return false;
    }
    done(QStringLiteral("memory"));
    setStep(u, QStringLiteral("presets"));
    // After the connect: InitData has reset the slots.
    melkaron::decodePanelPresetFile(files.presets, d);
    if (const int st = device.writePresets(); st != LINK_OK) {
        *why = statusWords(QStringLiteral("presets"), st);
        return false;
    }
    done(QStringLiteral("presets"));
    setStep(u, QStringLiteral("infrared codes"));
    if (!device.writeInfrared(files.infrared)) {
        *why = flagWords(QStringLiteral("infrared codes"));
        return false;
    }
    done(QStringLiteral("infrared codes"));
    setStep(u, QStringLiteral("RS232 codes"));
    if (!device.writeSerialCodes(files.serial)) {
        *why = flagWords(QStringLiteral("RS232 codes"));
        return false;
    }
    done(QStringLiteral("RS232 codes"));
    setStep(u, QStringLiteral("logo"));
    // Checked as `logo set` checks it: it goes out the same way.
    if (const int st = device.writeLogo(files.logo.left(kLogoLine), files.logo.mid(kLogoLine));
        st != LINK_OK) {
        *why = statusWords(QStringLiteral("logo"), st);
        return false;
    }
    done(QStringLiteral("logo"));
    return true;
}

// What a unit stopped midway (an interrupt, a lost port: `words`) has done:
// a backup writes nothing unless it got to writing; a restore names the
// parts that went back.
QString stoppedWords(const Invocation& inv, Unit& u, const QString& step, QString words) {
    if (!step.isEmpty()) words += QStringLiteral(" during %1").arg(step);
    if (inv.command == Command::Backup) return words + QStringLiteral("; no file was written");
    std::lock_guard<std::mutex> lock(u.mutex);
    if (u.files.isEmpty())
        words += QStringLiteral("; nothing was restored");
    else
        words += QStringLiteral("; restored: ") + u.files.join(QStringLiteral(", "));
    if (step == QLatin1String("memory")) words += QStringLiteral(" (") + memoryLoadProgress() + ')';
    return words;
}

// One unit, start to end, on the calling thread and the unit's own link.
void runUnit(const Invocation& inv, Unit& u) {
    QString why;
    bool ok = false;
    Files files;
    if (inv.command == Command::Restore && !readFiles(inv, u.folder, &files, &why)) {
        why += QStringLiteral("; nothing was sent");
    } else if (interruptSignal()) {
        why =
            QLatin1String(interruptWord(interruptSignal())) + QStringLiteral("; nothing was sent");
    } else {
        setStep(u, QStringLiteral("opening the port"));
        if (!SenlinkLinkOpen(u.link, QFile::encodeName(u.port).constData())) {
            char detail[512];
            const int error = SenlinkLinkOpenError(u.link, detail, sizeof detail);
            why = melkaron::portFailureDetail(error, u.port, QString::fromLocal8Bit(detail));
            if (why.isEmpty()) why = QStringLiteral("cannot open %1").arg(u.port);
        } else {
            SenlinkLinkScope scope(u.link);
            SenlinkLinkSetWaitHook(u.link, &watchWait, &u);
            auto d = std::make_unique<CQVDATA>();
            melkaron::Device device(*d);
            setStep(u, QStringLiteral("connecting"));
            const int status = device.handshake(inv.model);
            if (!d->connected) {
                why = statusWords(QStringLiteral("connect"), status);
            } else {
                ok = inv.command == Command::Backup ? backUp(device, u, &why)
                                                    : restore(device, files, u, &why);
            }
            const QString step = stepOf(u);
            // Nothing more goes to a port that is gone; an interrupted unit
            // is disconnected all the same, as far as it answers.
            if (!SenlinkLinkGetPortLost(u.link, nullptr)) {
                if (interruptSignal()) {
                    u.watch.cleanUp(device);
                } else if (d->connected) {
                    device.disconnect();
                }
            }
            int osError = 0;
            if (SenlinkLinkGetPortLost(u.link, &osError) && !ok) {
                why = stoppedWords(inv, u, step,
                                   QStringLiteral("the port went away (%1)")
                                       .arg(melkaron::portLostReason(u.port, osError)));
            } else if (interruptSignal() && !ok) {
                why = stoppedWords(inv, u, step, QLatin1String(interruptWord(interruptSignal())));
            }
            SenlinkLinkSetWaitHook(u.link, nullptr, nullptr);
            SenlinkLinkClose(u.link);
        }
    }
    std::lock_guard<std::mutex> lock(u.mutex);
    u.ok = ok;
    u.error = why;
    u.finished = true;
    u.step = ok ? QStringLiteral("done") : QStringLiteral("failed");
}

// The progress lines on a terminal: one a unit, redrawn in place.
class Progress {
public:
    Progress(std::FILE* err, std::vector<std::unique_ptr<Unit>>& units)
        : m_err(err), m_units(units), m_on(isatty(fileno(err)) != 0) {}

    void draw() {
        if (!m_on) return;
        QByteArray text;
        if (m_drawn) text += "\033[" + QByteArray::number(static_cast<int>(m_units.size())) + "A";
        for (auto& u : m_units) {
            QString line = u->port + QStringLiteral("  ") + stepOf(*u);
            int done = 0, total = 0;
            if (SenlinkLinkGetTransferProgress(u->link, &done, &total) && total > 0) {
                line += QStringLiteral(" %1/%2").arg(done).arg(total);
            }
            text += "\r\033[K" + line.toUtf8() + '\n';
        }
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), m_err);
        std::fflush(m_err);
        m_drawn = true;
    }

private:
    std::FILE* m_err;
    std::vector<std::unique_ptr<Unit>>& m_units;
    const bool m_on;
    bool m_drawn = false;
};

QString doneLine(const Invocation& inv, const Unit& u) {
    return inv.command == Command::Backup
               ? QStringLiteral("%1: backed up into %2\n").arg(u.port, u.folder)
               : QStringLiteral("%1: restored from %2\n").arg(u.port, u.folder);
}

void print(std::FILE* f, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
    std::fflush(f);
}

}  // namespace

QString unitFolderName(const QString& port) {
    QString name;
    for (const QChar c : port) {
        const bool keep = (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') ||
                          c == QLatin1Char('-');
        name += keep ? c : QLatin1Char('_');
    }
    // "/dev/ttyUSB0" is "dev_ttyUSB0", "tcp://h:1" "tcp_h_1".
    while (name.startsWith(QLatin1Char('_'))) name.remove(0, 1);
    name.replace(QRegularExpression(QStringLiteral("_+")), QStringLiteral("_"));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) name.prepend(QStringLiteral("port"));
    return name;
}

int runFleet(const Invocation& inv, std::FILE* out, std::FILE* err) {
    std::vector<std::unique_ptr<Unit>> units;
    QStringList folders;
    for (const QString& port : inv.ports) {
        auto u = std::make_unique<Unit>();
        u->port = port;
        u->folder = QDir(inv.file).filePath(unitFolderName(port));
        if (folders.contains(u->folder)) {
            print(err, QStringLiteral("melkaronctl: %1: two ports would share the folder %2\n")
                           .arg(inv.step, u->folder));
            return kExitUsage;
        }
        folders << u->folder;
        u->link = SenlinkLinkCreate();
        if (!u->link) {
            print(err, QStringLiteral("melkaronctl: out of memory\n"));
            return kExitPort;
        }
        units.push_back(std::move(u));
    }
    if (inv.command == Command::Backup && !QDir().mkpath(inv.file)) {
        print(err,
              QStringLiteral("melkaronctl: backup: cannot make the folder %1\n").arg(inv.file));
        return kExitFile;
    }

    std::vector<std::thread> threads;
    for (auto& u : units) threads.emplace_back([&inv, &u] { runUnit(inv, *u); });
    Progress progress(err, units);
    for (;;) {
        bool all = true;
        for (auto& u : units) {
            std::lock_guard<std::mutex> lock(u->mutex);
            all = all && u->finished;
        }
        progress.draw();
        if (all) break;
        std::this_thread::sleep_for(kRedraw);
    }
    for (std::thread& t : threads) t.join();

    int failed = 0;
    QJsonArray json;
    QString summary;
    for (auto& u : units) {
        for (const QString& note : u->notes)
            print(err, QStringLiteral("melkaronctl: note: %1: %2\n").arg(u->port, note));
        if (!u->ok) ++failed;
        QJsonObject o;
        o.insert(QStringLiteral("port"), u->port);
        o.insert(QStringLiteral("folder"), u->folder);
        o.insert(QStringLiteral("ok"), u->ok);
        if (!u->ok) o.insert(QStringLiteral("error"), u->error);
        o.insert(
            inv.command == Command::Backup ? QStringLiteral("files") : QStringLiteral("restored"),
            QJsonArray::fromStringList(u->files));
        json.append(o);
        if (u->ok) summary += doneLine(inv, *u);
    }
    for (auto& u : units) SenlinkLinkDestroy(u->link);

    print(out, inv.json ? QString::fromUtf8(jsonText(QJsonDocument(json))) : summary);
    if (const int signal = interruptSignal()) {
        // Every unit, as the single commands say what an interrupt left.
        QString lines = QStringLiteral("melkaronctl: %1: %2\n")
                            .arg(inv.step, QLatin1String(interruptWord(signal)));
        for (auto& u : units) {
            lines +=
                QStringLiteral("  ") +
                (u->ok ? doneLine(inv, *u) : QStringLiteral("%1: %2\n").arg(u->port, u->error));
        }
        print(err, lines);
        return interruptExitCode(signal);
    }
    if (failed > 0) {
        QString lines = QStringLiteral("melkaronctl: %1: %2 of %3 units failed:\n")
                            .arg(inv.step)
                            .arg(failed)
                            .arg(units.size());
        for (auto& u : units) {
            if (!u->ok) lines += QStringLiteral("  %1: %2\n").arg(u->port, u->error);
        }
        print(err, lines);
    }
    return failed > 0 ? kExitSomeUnitsFailed : kExitOk;
}

}  // namespace melkaronctl
