// The simulated unit on a pseudo-terminal with the port open and the
// handshake done, for the tests of the device session and the editor.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "file_helpers.h"
#include "melkaron/core/devicesession.h"
#include "melkaron/core/texts.h"
#include "senlink/senlink.h"
#include "unitsim/simulator.h"

namespace melkaron {

// The simulated unit with the port open to it and English texts.
class OnSimulatedPort : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        ASSERT_EQ(CreateTTYInfo(), 1);
        rs232_port = 1;
        SetPortDevice(1, sim.DevicePath().c_str());
        ASSERT_NE(OpenConnection(), 0);
        savedEnglish = isEnglish();
        setEnglish(true);
    }
    void TearDown() override {
        SetWaitHook(nullptr, nullptr);
        CloseConnection();
        SetPortDevice(1, nullptr);
        sim.Stop();
        setEnglish(savedEnglish);
    }

    unitsim::Simulator sim{6};
    bool savedEnglish = false;
};

// ... and the handshake done through a session of its own.
class OnUnit : public OnSimulatedPort {
protected:
    void SetUp() override {
        OnSimulatedPort::SetUp();
        if (HasFatalFailure()) return;
        session.run({}, [](Device& device) { device.handshake(6); });
        ASSERT_EQ(d->connected, 1);
        sim.ClearLog();
    }

    std::unique_ptr<CQVDATA> d = std::make_unique<CQVDATA>();
    DeviceSession session{*d};
};

}  // namespace melkaron
