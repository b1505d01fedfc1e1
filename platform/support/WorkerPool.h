// Threads kept for the process's short parallel work (stats of a folder,
// reads of a batch of files): RunParallel(n, work) runs work(0) ... work(n-1)
// at once, one on the calling thread, and returns when all have returned.
//
// Why kept: when a thread ends, the C library gives its stack back to the
// kernel, which then flushes the address translations of every CPU running
// the process. Here that costs about 70 µs a thread and stalls the other
// threads, so threads made and joined for each folder or batch cost more
// than the work they share.
//
// Calls may nest (work that runs RunParallel itself) and come from several
// threads at once: a caller runs the pieces of its own call that no worker
// has taken, so it never waits for a piece nobody runs.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

void RunParallel(size_t count, const std::function<void(size_t index)>& work);

// Work given to a worker while the caller goes on (the next folders read
// while the last ones are handed out). Wait() returns once it has run; when
// no worker has taken it yet, the caller runs it itself. The destructor
// waits.
class BackgroundWork {
public:
    explicit BackgroundWork(std::function<void()> work);
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    void Wait();

private:
    struct State;
    std::unique_ptr<State> fState;
};

}  // namespace platform
