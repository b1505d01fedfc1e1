// Reading ahead for a query's consumer: when BQuery yields an answer from the
// index, the files a little further down the answers are opened by a few
// worker threads and their "META:" attributes kept in the storage kit's
// AttrCache, from which BNode serves them while they are provably current.
// The consumer never waits for it: a file not read ahead yet is read as
// always. Off unless enabled, and only where the machine has cores to spare:
// on a busy machine the workers' reads cost the consumer more than they save.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

class QueryRun;

class ReadAhead {
public:
    // After BQuery yielded answer run.nextAnswer - 1 of run.
    static void AfterAnswer(const QueryRun& run, dev_t device);
    // Reads the file (device, directory, name) into the cache now, on the
    // calling thread, as a worker does.
    static void ReadFile(dev_t device, ino_t directory, const std::string& name);
    // Off by default; on only with three or more cores.
    static void SetEnabled(bool enabled);
    static bool Enabled();
    // Until the workers are idle, at most timeoutMicros; true when idle.
    static bool WaitIdle(int64_t timeoutMicros);
};

}  // namespace platform
