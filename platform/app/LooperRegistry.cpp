/*
 * Keeps process-wide tables that turn looper ids and handler tokens into live objects, plus a set
 * of threads to be waited for at exit. One mutex guards all of it, and a method holds it for its
 * whole body. That mutex is not recursive, so no method here calls another, and a callback run by
 * WithLooper must not either. Ids and tokens only count upward, so a stale one finds nothing
 * instead of a newer object.
 */
#include "platform/app/LooperRegistry.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace platform {
namespace {

struct LooperEntry {
    BLooper* looper;
    std::shared_ptr<BLocker> lock;
};

struct HandlerEntry {
    BHandler* handler;
    int64 looperId;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<int64, LooperEntry> loopers;
    std::unordered_map<int32, HandlerEntry> handlers;
    int64 nextLooper = 1;
    int32 nextToken = 1;
    std::unordered_set<thread_id> awaited;
    std::condition_variable awaitedChanged;
};

// Never destroyed: loopers may outlive static destruction at exit.
Registry& R()
{
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

int64 LooperRegistry::AddLooper(BLooper* looper, std::shared_ptr<BLocker> lock)
{
    std::lock_guard<std::mutex> g(R().mutex);
    int64 id = R().nextLooper++;
    R().loopers[id] = LooperEntry{looper, std::move(lock)};
    return id;
}

void LooperRegistry::RemoveLooper(int64 id)
{
    std::lock_guard<std::mutex> g(R().mutex);
    R().loopers.erase(id);
}

bool LooperRegistry::IsAlive(int64 id)
{
    std::lock_guard<std::mutex> g(R().mutex);
    return R().loopers.count(id) != 0;
}

// The caller gets its own share of the lock, which stays valid after RemoveLooper drops the entry.
// An unknown id gives null.
std::shared_ptr<BLocker> LooperRegistry::LockOf(int64 id)
{
    std::lock_guard<std::mutex> g(R().mutex);
    auto it = R().loopers.find(id);
    return it == R().loopers.end() ? nullptr : it->second.lock;
}

status_t LooperRegistry::WithLooper(int64 id, int32 token,
                                    const std::function<status_t(BLooper*, BHandler*)>& fn)
{
    std::lock_guard<std::mutex> g(R().mutex);
    auto it = R().loopers.find(id);
    if (it == R().loopers.end())
        return B_BAD_PORT_ID;
    BHandler* handler = nullptr;
    // A negative token skips the lookup and passes a null handler. Otherwise the handler must
    // currently belong to this looper: token 5 recorded under looper 2 is refused when the id is
    // 3.
    if (token >= 0) {
        auto h = R().handlers.find(token);
        if (h == R().handlers.end() || h->second.looperId != id)
            return B_BAD_HANDLER;
        handler = h->second.handler;
    }
    return fn(it->second.looper, handler);
}

int32 LooperRegistry::AddHandler(BHandler* handler)
{
    std::lock_guard<std::mutex> g(R().mutex);
    int32 token = R().nextToken++;
    // Looper ids start at 1, so -1 matches no looper until SetHandlerLooper records one.
    R().handlers[token] = HandlerEntry{handler, -1};
    return token;
}

void LooperRegistry::RemoveHandler(int32 token)
{
    std::lock_guard<std::mutex> g(R().mutex);
    R().handlers.erase(token);
}

void LooperRegistry::SetHandlerLooper(int32 token, int64 looperId)
{
    std::lock_guard<std::mutex> g(R().mutex);
    auto it = R().handlers.find(token);
    if (it != R().handlers.end())
        it->second.looperId = looperId;
}

void LooperRegistry::AwaitedThreadStarted(thread_id thread)
{
    std::lock_guard<std::mutex> g(R().mutex);
    R().awaited.insert(thread);
}

void LooperRegistry::AwaitedThreadEnded(thread_id thread)
{
    std::lock_guard<std::mutex> g(R().mutex);
    R().awaited.erase(thread);
    R().awaitedChanged.notify_all();
}

bool LooperRegistry::WaitForAwaitedThreads(bigtime_t timeout)
{
    std::unique_lock<std::mutex> lock(R().mutex);
    // The predicate is tested before sleeping, so an empty set returns true at once.
    return R().awaitedChanged.wait_for(lock, std::chrono::microseconds(timeout),
                                       [] { return R().awaited.empty(); });
}

}  // namespace platform
