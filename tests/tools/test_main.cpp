// The tests write to children that may have ended: a broken pipe is an
// error to look at, not the end of the test program.

#include <gtest/gtest.h>
#include <signal.h>

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
