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

}  // namespace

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
    // Workers busy with other calls (a walk whose pieces each stat a
    // folder) do not count: more are made, up to a bound.
    // Born with every process signal blocked: a worker lives on, and a
    // signal is for the thread that reads them.
    for (size_t wanted = count - 1; pool.idle < wanted && pool.workers < kMostWorkers; wanted--, pool.workers++)
        StartSignalFreeThread([&pool]() { WorkerMain(pool); }).detach();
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
