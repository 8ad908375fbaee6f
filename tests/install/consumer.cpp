// A program of someone else's, built against an installed Senlink.
#include <senlink/senlink.h>

#include <cstdio>

int main() {
    CQVDATA data;
    data.InitData();
    std::printf("mic_vol %d\n", static_cast<int>(data.mic_vol));
    return 0;
}
