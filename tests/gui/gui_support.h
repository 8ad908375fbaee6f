// Fixtures shared by the widget tests: the simulated unit on COM1, and a
// step run on the modal dialog a call is about to show.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "melkaron/core/edittarget.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/ui/qtcore.h"
#include "senlink/senlink.h"
#include "support/sim_frames.h"
#include "unitsim/simulator.h"

namespace guitest {

// A frame or payload written as its byte values.
inline QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

// testsupport::takeFrames with each frame as a QByteArray, for QCOMPARE
// against frames written with Bytes().
inline QList<QByteArray> takeFrameBytes(unitsim::Simulator& sim) {
    QList<QByteArray> out;
    for (const auto& frame : testsupport::takeFrames(sim)) {
        out << QByteArray(reinterpret_cast<const char*>(frame.data()),
                          static_cast<qsizetype>(frame.size()));
    }
    return out;
}

// Paths the core gives, as the program shows them.
inline QStringList qtPaths(const std::vector<std::filesystem::path>& paths) {
    QStringList out;
    for (const auto& p : paths) out << melkaron::qtPath(p);
    return out;
}

// The simulated unit answering on a pseudo-terminal that COM1 stands for,
// with the port open.
class UnitOnCom1 {
public:
    // Call through QVERIFY(unit.open()).
    bool open() {
        if (!sim.Start()) {
            qWarning("the simulated unit did not start: %s", sim.LastError().c_str());
            return false;
        }
        rs232_port = 1;
        SetPortDevice(1, sim.DevicePath().c_str());
        return CreateTTYInfo() == 1 && OpenConnection() != 0;
    }
    void close() {
        CloseConnection();
        SetPortDevice(1, nullptr);
        sim.Stop();
    }

    unitsim::Simulator sim{6};
};

// Runs `step` on the modal dialog that the next call opens.
template <class Dialog>
void onModal(std::function<void(Dialog*)> step) {
    QTimer::singleShot(0, [step] {
        auto* dlg = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        QVERIFY2(dlg, "no such modal dialog");
        step(dlg);
    });
}

// The Tab sequence inside `container`, by object name: every named control
// that takes Tab focus, in the order of the focus chain.
inline QStringList tabSequence(QWidget* container) {
    QStringList names;
    QWidget* w = container->nextInFocusChain();
    while (w != container && container->isAncestorOf(w)) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(container) &&
            !w->objectName().isEmpty())
            names << w->objectName();
        w = w->nextInFocusChain();
    }
    return names;
}

// A click at `at` of `top` on whatever control lies there, as the mouse
// gives it.
inline void clickAt(QWidget* top, QPoint at) {
    QWidget* target = top->childAt(at);
    if (!target) target = top;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(top, at));
}

// The unit's live settings as a connect reads them, beside the panel's.
inline std::unique_ptr<CQVDATA> unitRecord(CTovarDoc& doc) {
    auto unit = std::make_unique<CQVDATA>(doc.data());
    doc.session().run(std::string(), [&](melkaron::Device& device) { device.readState(*unit); });
    return unit;
}

// Where a connect over a clean line has the unit's live settings among its
// reply bytes, counted as Faults::flip_bytes counts them from the connect's
// start: the end of its last settings read, and the bytes one such read
// takes (the settings record ends it). Found by a connect of its own on a
// record of its own, reading as `verify` says; the unit is let go again.
struct SettingsInConnect {
    uint64_t end = 0;
    uint64_t perRead = 0;
};
inline SettingsInConnect settingsInConnect(unitsim::Simulator& sim, int modelCode, bool verify) {
    auto record = std::make_unique<CQVDATA>();
    melkaron::DeviceSession probe(*record);
    probe.setVerifiesReads(verify);
    SettingsInConnect at;
    auto replyBytes = [&sim](const std::function<void()>& step) {
        sim.SetFaults(unitsim::Faults{});
        step();
        return sim.GetCounters().reply_bytes;
    };
    probe.run(std::string(), [&](melkaron::Device& device) {
        const uint64_t connect = replyBytes([&] { device.connect(modelCode); });
        // The program list is read right after the settings.
        const uint64_t programs = replyBytes([&] { device.refreshPrograms(); });
        device.setVerifiesReads(false);
        at.perRead = replyBytes([&] { device.readState(); });
        at.end = connect - programs;
        device.disconnect();
    });
    return at;
}

// The names of the live values that differ between two records, with both
// values: empty when they hold the same settings.
inline QStringList differingLiveValues(const CQVDATA& a, const CQVDATA& b) {
    QStringList out;
    for (const melkaron::EditTarget& t : melkaron::liveTargets()) {
        const int va = melkaron::targetValue(a, t);
        const int vb = melkaron::targetValue(b, t);
        if (va != vb)
            out << QStringLiteral("%1: %2/%3")
                       .arg(melkaron::qtText(melkaron::targetName(t)))
                       .arg(va)
                       .arg(vb);
    }
    return out;
}

// A key press per character, as a keyboard layout delivers it.
inline void typeCharacters(QWidget* widget, const QString& text) {
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), {});
}

}  // namespace guitest
