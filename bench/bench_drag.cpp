// A fast slider drag at the unit's pace: the panel (offscreen) on the
// simulated unit answering at 38400 baud after 20 ms per reply. The mouse
// drags the microphone volume fader over its whole range far faster than the
// unit answers; the device session keeps only the newest value of a
// parameter while a send waits, so the sends follow the time of the drag,
// not the number of mouse events, and the unit holds the final value soon
// after the release. Undoing the drag is one step and one transaction, not a
// replay of it. Measured against one transaction's time in the same run.
//
//   melkaron-bench-drag [--benchmark_...]   MELKARON_DRAG_MS=D (default 600),
//                                           MELKARON_DRAG_EVENT_MS=E (default 2)
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QSettings>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "melkaron/ui/settings.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/panel/tovarview.h"
#include "melkaron/ui/deviceop.h"
#include "melkaron/ui/edithistory.h"
#include "melkaron/ui/messages.h"
#include "senlink/senlink.h"
#include "unitsim/simulator.h"

namespace {

using benchsupport::Clock;
using benchsupport::EnvInt;
using benchsupport::Median;
using benchsupport::Ms;

constexpr int kMicVolumeSlider = 1001;

// The panel on the simulated unit, connected, then paced like the real one.
struct Rig {
    QTemporaryDir settings;
    unitsim::Simulator sim{6};
    std::unique_ptr<CTovarDoc> doc;
    std::unique_ptr<CTovarView> view;
    std::unique_ptr<melkaron::EditHistory> history;
    QSlider* slider = nullptr;
    bool ok = false;

    Rig() {
        using namespace melkaron;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        Settings::setLanguage(QStringLiteral("english"));
        registerTexts();
        setMessageInterceptor([](const MessageRecord&) { return QMessageBox::Ok; });
        if (!sim.Start() || CreateTTYInfo() != 1) return;
        rs232_port = 1;
        SetPortDevice(1, sim.DevicePath().c_str());
        if (!OpenConnection()) return;
        // As the program does: painting and timers go on while the unit is
        // waited for.
        installWaitHook();
        doc = std::make_unique<CTovarDoc>();
        view = std::make_unique<CTovarView>(doc.get());
        view->show();
        view->initialUpdate();
        view->onConnect();
        history = std::make_unique<melkaron::EditHistory>(*doc, view.get());
        slider = view->findChild<QSlider*>(QString::number(kMicVolumeSlider));
        unitsim::Faults paced;
        paced.pace_bytes = true;
        paced.reply_delay_ms = 20;
        sim.SetFaults(paced);
        ok = slider && doc->data().connected;
    }
    ~Rig() {
        history.reset();
        view.reset();
        doc.reset();
        melkaron::removeWaitHook();
        CloseConnection();
        SetPortDevice(1, nullptr);
        sim.Stop();
        melkaron::setMessageInterceptor(nullptr);
    }

    uint8_t unitMicVolume() const { return sim.State().current[unitsim::cs::kMicVol]; }

    int micVolumeFrames() const {
        int n = 0;
        for (const auto& f : sim.ReceivedFrames()) {
            if (f.size() == 3 && f[0] == 0x53 && f[1] == 0xD9) ++n;
        }
        return n;
    }

    // Where the handle's centre is for slider position `value`.
    QPoint handleAt(int value) const {
        QStyleOptionSlider opt;
        opt.initFrom(slider);
        opt.orientation = slider->orientation();
        opt.minimum = slider->minimum();
        opt.maximum = slider->maximum();
        opt.sliderPosition = value;
        opt.sliderValue = value;
        opt.upsideDown =
            slider->orientation() == Qt::Horizontal
                ? slider->invertedAppearance() != (slider->layoutDirection() == Qt::RightToLeft)
                : !slider->invertedAppearance();
        return slider->style()
            ->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider)
            .center();
    }
};

// Delivers a mouse event on the GUI thread, as the window system would.
void Mouse(QSlider* slider, QEvent::Type type, QPoint at) {
    QMetaObject::invokeMethod(
        slider,
        [slider, type, at] {
            const Qt::MouseButton button =
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            const Qt::MouseButtons held =
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent e(type, QPointF(at), QPointF(slider->mapToGlobal(at)), button, held,
                          Qt::NoModifier);
            QApplication::sendEvent(slider, &e);
        },
        Qt::QueuedConnection);
}

void Pump(const std::function<bool()>& done, int timeoutMs) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && Clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void BM_SliderDrag(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("the panel did not connect to the simulated unit");
        return;
    }
    QSlider* slider = rig.slider;
    const int dragMs = EnvInt("MELKARON_DRAG_MS", 600);
    const int eventMs = EnvInt("MELKARON_DRAG_EVENT_MS", 2);

    // One transaction at this pace, for scale.
    std::vector<double> oneSend;
    for (int i = 0; i < 5; ++i) {
        rig.doc->data().mic_vol = 10 + i;
        const Clock::time_point t0 = Clock::now();
        rig.doc->session().sendParam(melkaron::ParamId::MicVol);
        oneSend.push_back(Ms(Clock::now() - t0));
    }
    const double transactionMs = Median(oneSend);

    std::vector<double> release, transactions, events, values, drags, undoMs, undoTransactions;
    bool allFinal = true;
    bool undoneToStart = true;
    int round = 0;
    for (auto _ : state) {
        // Alternate the direction: each drag crosses the whole range.
        const bool down = round++ % 2 == 0;
        const int from = down ? slider->minimum() : slider->maximum();
        const int to = down ? slider->maximum() : slider->minimum();
        slider->setValue(from);
        Pump([&] { return !rig.doc->session().busy(); }, 5000);
        rig.sim.ClearLog();
        int changes = 0;
        const QMetaObject::Connection counting =
            QObject::connect(slider, &QSlider::valueChanged, [&changes] { ++changes; });

        const QPoint start = rig.handleAt(from);
        const QPoint end = rig.handleAt(to);
        std::atomic<bool> released{false};
        std::atomic<int> moves{0};
        Clock::time_point dragStart, releasedAt;
        std::thread hand([&] {
            dragStart = Clock::now();
            Mouse(slider, QEvent::MouseButtonPress, start);
            const int steps = std::max(1, dragMs / eventMs);
            for (int i = 1; i <= steps; ++i) {
                std::this_thread::sleep_until(dragStart + std::chrono::milliseconds(i * eventMs));
                const QPoint at = start + (end - start) * i / steps;
                Mouse(slider, QEvent::MouseMove, at);
                ++moves;
            }
            Mouse(slider, QEvent::MouseButtonRelease, end);
            releasedAt = Clock::now();
            // Known as released once the program has taken the release, so
            // the final value read below is the drag's last.
            QMetaObject::invokeMethod(
                slider, [&released] { released = true; }, Qt::QueuedConnection);
        });
        Pump([&] { return released.load(); }, dragMs + 10000);
        hand.join();
        const int finalValue = rig.doc->data().mic_vol;
        Pump([&] { return rig.unitMicVolume() == finalValue; }, 10000);
        const Clock::time_point reached = Clock::now();
        QObject::disconnect(counting);
        Pump([&] { return !rig.doc->session().busy(); }, 5000);

        allFinal = allFinal && rig.unitMicVolume() == finalValue && slider->value() == to;

        release.push_back(Ms(reached - releasedAt));
        transactions.push_back(rig.micVolumeFrames());
        events.push_back(moves.load() + 2);
        values.push_back(changes);
        drags.push_back(Ms(releasedAt - dragStart));
        state.SetIterationTime(Ms(reached - dragStart) / 1000.0);

        // The whole drag back in one step.
        const int startValue = -from;
        rig.sim.ClearLog();
        const Clock::time_point undoAt = Clock::now();
        rig.history->undo();
        Pump([&] { return rig.unitMicVolume() == startValue; }, 10000);
        undoMs.push_back(Ms(Clock::now() - undoAt));
        Pump([&] { return !rig.doc->session().busy(); }, 5000);
        undoTransactions.push_back(rig.micVolumeFrames());
        undoneToStart = undoneToStart && rig.unitMicVolume() == startValue &&
                        rig.doc->data().mic_vol == startValue;
    }
    if (!allFinal) state.SkipWithError("the unit did not end at the final value");
    if (!undoneToStart) state.SkipWithError("undo did not bring the unit back to the start");
    const double drag = Median(drags), tx = Median(transactions), rel = Median(release);
    state.counters["drag_ms"] = drag;
    state.counters["mouse_events"] = Median(events);
    state.counters["values"] = Median(values);
    state.counters["transactions"] = tx;
    state.counters["transaction_ms"] = transactionMs;
    state.counters["release_to_final_ms"] = rel;
    state.counters["undo_ms"] = Median(undoMs);
    state.counters["undo_transactions"] = Median(undoTransactions);
    std::printf(
        "slider drag over the whole range, medians of %zu drags: %.0f ms, %.0f mouse events, %.0f "
        "values, %.0f transactions (the drag's time allows %.1f, at %.1f ms each);\n"
        "  release to the unit holding the final value %.1f ms = %.2f transaction times "
        "(target <= 1.6: the send under way when the mouse lets go is not cut short, so "
        "half a transaction on average, then the final value's own)\n",
        drags.size(), drag, Median(events), Median(values), tx, drag / transactionMs, transactionMs,
        rel, rel / transactionMs);
    std::printf("  undo of the drag: %.0f transaction(s), %.1f ms = %.2f transaction times\n",
                Median(undoTransactions), Median(undoMs), Median(undoMs) / transactionMs);
}

}  // namespace

BENCHMARK(BM_SliderDrag)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
