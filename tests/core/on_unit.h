// The simulated unit on a pseudo-terminal with the port open and the
// handshake done, for the tests of the device session and the editor.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "melkaron/core/devicesession.h"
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
        savedLang = ver_lang;
        ver_lang = APPLANG_ENGLISH;
        session.run(QString(), [](Device& device) { device.handshake(6); });
        ASSERT_EQ(d->connected, 1);
        sim.ClearLog();
    }
    void TearDown() override {
        SetWaitHook(nullptr, nullptr);
        CloseConnection();
        SetPortDevice(1, nullptr);
        sim.Stop();
        ver_lang = savedLang;
    }

    unitsim::Simulator sim{6};
    std::unique_ptr<CQVDATA> d = std::make_unique<CQVDATA>();
    DeviceSession session{*d};
    APPLANG savedLang = APPLANG_CHINESE;
};

}  // namespace melkaron
