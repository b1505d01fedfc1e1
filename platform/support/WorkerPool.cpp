#include "platform/support/WorkerPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/support/ThreadSignals.h"

namespace platform {

namespace {

constexpr size_t kMostWorkers = 64;

struct Job {
    const std::function<void(size_t)>* work;
    size_t count;
    size_t next;     // the next piece nobody has taken
    size_t running;  // pieces workers are running
};

struct Pool {
    std::mutex lock;
    std::condition_variable wake;      // a job came for the workers
    std::condition_variable finished;  // a worker finished a piece
    std::deque<Job*> jobs;             // those with pieces nobody has taken
    size_t workers = 0;
    size_t idle = 0;  // workers waiting for a job
};

// Never destroyed: its workers still wait on it while the process ends.
Pool& ThePool()
{
    static Pool* pool = new Pool;
    return *pool;
}

void WorkerMain(Pool& pool)
{
    std::unique_lock<std::mutex> l(pool.lock);
    for (;;) {
        while (pool.jobs.empty()) {
            pool.idle++;
            pool.wake.wait(l);
            pool.idle--;
        }
        Job* job = pool.jobs.front();
        size_t index = job->next++;
        if (job->next >= job->count)
            pool.jobs.pop_front();
        job->running++;
        l.unlock();
        (*job->work)(index);
        l.lock();
        if (--job->running == 0)
            pool.finished.notify_all();
    }
}

// With the pool's lock held: enough workers for `wanted` pieces. Workers busy
// with other calls (a walk whose pieces each stat a folder) do not count:
// more are made, up to a bound.
void EnsureWorkers(Pool& pool, size_t wanted)
{
    // Born with every process signal blocked: a worker lives on, and a
    // signal is for the thread that reads them.
    for (; pool.idle < wanted && pool.workers < kMostWorkers; wanted--, pool.workers++)
        StartSignalFreeThread([&pool]() { WorkerMain(pool); }).detach();
}

}  // namespace

struct BackgroundWork::State {
    std::function<void(size_t)> work;
    Job job;
    bool waited = false;
};

BackgroundWork::BackgroundWork(std::function<void()> work) : fState(std::make_unique<State>())
{
    fState->work = [run = std::move(work)](size_t) { run(); };
    fState->job = Job{&fState->work, 1, 0, 0};
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> l(pool.lock);
    pool.jobs.push_back(&fState->job);
    EnsureWorkers(pool, 1);
    pool.wake.notify_one();
}

BackgroundWork::~BackgroundWork()
{
    Wait();
}

void BackgroundWork::Wait()
{
    if (fState->waited)
        return;
    Pool& pool = ThePool();
    Job& job = fState->job;
    std::unique_lock<std::mutex> l(pool.lock);
    if (job.next < job.count) {
        job.next = job.count;
        pool.jobs.erase(std::find(pool.jobs.begin(), pool.jobs.end(), &job));
        l.unlock();
        (*job.work)(0);
        l.lock();
    }
    pool.finished.wait(l, [&job]() { return job.running == 0; });
    fState->waited = true;
}

void RunParallel(size_t count, const std::function<void(size_t index)>& work)
{
    if (count == 0)
        return;
    if (count == 1) {
        work(0);
        return;
    }
    Pool& pool = ThePool();
    Job job{&work, count, 1, 0};
    std::unique_lock<std::mutex> l(pool.lock);
    pool.jobs.push_back(&job);
    EnsureWorkers(pool, count - 1);
    if (count == 2)
        pool.wake.notify_one();
    else
        pool.wake.notify_all();
    l.unlock();
    work(0);
    l.lock();
    // The pieces no worker came for are the caller's.
    while (job.next < job.count) {
        size_t index = job.next++;
        if (job.next >= job.count)
            pool.jobs.erase(std::find(pool.jobs.begin(), pool.jobs.end(), &job));
        l.unlock();
        work(index);
        l.lock();
    }
    pool.finished.wait(l, [&job]() { return job.running == 0; });
}

}  // namespace platform
