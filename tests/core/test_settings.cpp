/*
 * Checks that Settings::defaultPortDevice gives the built-in serial devices for ports 1 to 4 and
 * USB or ACM adapter devices from port 5 on.
 */
#include <gtest/gtest.h>

#include "melkaron/core/settings.h"

using melkaron::Settings;

TEST(PortDefaults, BuiltInPortsFirstThenAdapters) {
    const struct {
        int number;
        const char* device;
    } cases[] = {{1, "/dev/ttyS0"},   {4, "/dev/ttyS3"},   {5, "/dev/ttyUSB0"},
                 {6, "/dev/ttyUSB1"}, {7, "/dev/ttyACM0"}, {10, "/dev/ttyUSB3"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Settings::defaultPortDevice(c.number).toStdString(), c.device) << c.number;
    }
}
