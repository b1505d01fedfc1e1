// Holds the boot volume's engine, as a running window does, for benchmarks
// of readers in other processes: starts it, waits until its index is
// current, says "ready" on standard output and keeps it until standard input
// closes. The indices are those the index file already names.
#include <unistd.h>

#include <cstdio>

#include "platform/volume/VolumeEngine.h"

int main()
{
    auto engine = platform::VolumeEngine::Boot();
    if (!engine || !engine->WaitCurrent(60 * 1000 * 1000)) {
        fprintf(stderr, "index owner: the volume's index did not become current\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
    }
    engine.reset();
    platform::VolumeEngine::ShutdownBoot();
    return 0;
}
