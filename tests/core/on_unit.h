// The simulated unit on a pseudo-terminal with the port open and the
// handshake done, for the tests of the device session and the editor.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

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

// A folder of its own under the system's temporary one, removed with
// everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() /
                                   ("melkaron-test-" + std::to_string(random()));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) m_path = candidate;
        }
    }
    ~TempFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool isValid() const { return !m_path.empty(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace melkaron
