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

class OnUnit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        ASSERT_EQ(CreateTTYInfo(), 1);
        rs232_port = 1;
        SetPortDevice(1, sim.DevicePath().c_str());
        ASSERT_NE(OpenConnection(), 0);
        savedEnglish = isEnglish();
        setEnglish(true);
        session.run({}, [](Device& device) { device.handshake(6); });
        ASSERT_EQ(d->connected, 1);
        sim.ClearLog();
    }
    void TearDown() override {
        SetWaitHook(nullptr, nullptr);
        CloseConnection();
        SetPortDevice(1, nullptr);
        sim.Stop();
        setEnglish(savedEnglish);
    }

    unitsim::Simulator sim{6};
    std::unique_ptr<CQVDATA> d = std::make_unique<CQVDATA>();
    DeviceSession session{*d};
    bool savedEnglish = false;
};

}  // namespace melkaron
