/*
 * Keeps one table of records, keyed by id and guarded by a single mutex, in which threads of this
 * process and child programs share the same life cycle. Spawning a thread starts a detached
 * std::thread at once, which parks on its record until resumed; loading a program only fills in a
 * record, and the process is made on resume. The thread body, or a reaper thread for a program,
 * stores the exit value, marks the record ended and notifies, which is what killing and waiting
 * block on. An ended record stays in the table until a waiting call takes it out.
 */
#include "platform/kernel/OS.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// States only move forward. A thread killed before it was resumed goes from Suspended straight to
// Ended.
enum class State { Suspended, Running, Ended };

// Shared by the table, the body or reaper thread and callers that wait, so erasing a record from
// the table does not destroy a condition variable somebody still waits on.
struct Record {
    thread_id id = -1;
    bool program = false;
    std::string name;
    int32 priority = B_NORMAL_PRIORITY;
    thread_func func = nullptr;
    void* data = nullptr;
    State state = State::Suspended;
    status_t exitValue = B_OK;
    std::condition_variable changed;  // waits with Kernel::mutex

    // Programs only.
    std::string path;
    std::vector<std::string> argv;
    std::vector<std::string> envp;
    // Tells an empty environment from none given: when set, the child gets exactly envp, even if
    // that is empty; otherwise it inherits environ.
    bool ownEnvironment = false;
    pid_t pid = -1;
};

struct Kernel {
    std::mutex mutex;
    std::map<thread_id, std::shared_ptr<Record>> records;
    int32 runningPrograms = 0;
};

// Never destroyed: detached threads may finish while the process exits.
Kernel& K()
{
    static Kernel* kernel = new Kernel;
    return *kernel;
}

// Call with the kernel mutex held. The returned pointer keeps the record alive after the mutex is
// released, even if another caller erases it.
std::shared_ptr<Record> Find(thread_id id)
{
    auto it = K().records.find(id);
    return it == K().records.end() ? nullptr : it->second;
}

// Call with the kernel mutex held. Several callers may have waited for the same record and each
// erases it; the lookup makes the later calls do nothing.
void Erase(const std::shared_ptr<Record>& rec)
{
    auto it = K().records.find(rec->id);
    if (it != K().records.end() && it->second == rec)
        K().records.erase(it);
}

void SetThreadName(const std::string& name)
{
    // Linux keeps 15 bytes of a thread name.
    std::string shortName = name.substr(0, 15);
    // A longer name would be refused with ERANGE, not shortened, hence the cut.
    pthread_setname_np(pthread_self(), shortName.c_str());
}

void ThreadBody(std::shared_ptr<Record> rec)
{
    platform::BindCurrentThread(rec->id);
    std::string name;
    {
        // rename_thread may change the name at the same moment.
        std::lock_guard<std::mutex> lock(K().mutex);
        name = rec->name;
    }
    SetThreadName(name);
    status_t started;
    {
        std::unique_lock<std::mutex> lock(K().mutex);
        // The predicate also covers a resume that came before this thread got here, when the
        // notification had no listener. A kill while parked ends the wait with an error, and func
        // is then never called.
        started = platform::WaitInterruptible(rec->changed, lock,
                                              [&] { return rec->state != State::Suspended; });
    }
    status_t exitValue = B_INTERRUPTED;
    if (started == B_OK)
        exitValue = rec->func(rec->data);
    // Exit value and state change under one lock, so whoever sees Ended also sees the matching
    // value.
    std::lock_guard<std::mutex> lock(K().mutex);
    rec->exitValue = exitValue;
    rec->state = State::Ended;
    rec->changed.notify_all();
}

void ReapProgram(std::shared_ptr<Record> rec, pid_t pid)
{
    int status = 0;
    pid_t r;
    // A signal handled by this thread may interrupt waitpid while the child still runs, so that
    // case is tried again.
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // Stays B_ERROR when waitpid fails. A child that calls exit(3) gives 3; one ended by SIGTERM,
    // signal 15, gives -15.
    status_t exitValue = B_ERROR;
    if (r == pid) {
        if (WIFEXITED(status))
            exitValue = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            exitValue = -WTERMSIG(status);
    }
    std::lock_guard<std::mutex> lock(K().mutex);
    rec->exitValue = exitValue;
    rec->state = State::Ended;
    K().runningPrograms--;
    rec->changed.notify_all();
}

// Starts a loaded program; called with the kernel mutex held.
status_t StartProgram(const std::shared_ptr<Record>& rec)
{
    // These arrays only point into the record's strings, which must stay unchanged until
    // posix_spawn returns. Both lists need a closing null pointer.
    std::vector<char*> argv;
    for (std::string& a : rec->argv)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (rec->ownEnvironment) {
        for (std::string& e : rec->envp)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    // The child starts with default signal handling and nothing blocked,
    // whatever this process (which routes SIGINT/SIGTERM to a thread) does.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags the mask and the default set above are ignored. Exec resets caught
    // signals by itself, but ignored and blocked ones would pass on to the child.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int err = posix_spawn(&pid, rec->path.c_str(), nullptr, &attr, argv.data(),
                          rec->ownEnvironment ? envp.data() : environ);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number instead of setting errno. A number that maps only to
    // the general B_ERROR is reported as B_LAUNCH_FAILED.
    if (err != 0)
        return status_from_errno(err) == B_ERROR ? B_LAUNCH_FAILED : status_from_errno(err);

    // The caller's lock is still held, so a reaper whose child exits at once cannot mark the
    // record ended or lower the count before this setup is complete.
    rec->pid = pid;
    rec->state = State::Running;
    K().runningPrograms++;
    try {
        std::thread(ReapProgram, rec, pid).detach();
    } catch (...) {
        // Without a reaper thread, reap in place rather than leave a zombie.
        K().runningPrograms--;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        rec->state = State::Ended;
        rec->exitValue = B_LAUNCH_FAILED;
        return B_NO_MEMORY;
    }
    return B_OK;
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    // The type check matters because X_OK also succeeds for a directory that may be searched.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file to run for argv[0]: a path as it is, a bare name from PATH.
status_t ResolveProgram(const char* program, std::string& path)
{
    // A slash anywhere makes it a path: "bin/tool" is taken relative to the current directory,
    // while "tool" is looked up.
    if (strchr(program, '/')) {
        struct stat st;
        if (stat(program, &st) != 0)
            return status_from_errno(errno);
        if (!S_ISREG(st.st_mode) || access(program, X_OK) != 0)
            return B_PERMISSION_DENIED;
        path = program;
        return B_OK;
    }
    const char* env = getenv("PATH");
    std::string search = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // For "/a:/b", of size 5, start goes 0, 3, 6: the entries are cut at 2 and 5, and 6 ends the
    // loop.
    while (start <= search.size()) {
        size_t end = search.find(':', start);
        if (end == std::string::npos)
            end = search.size();
        std::string dir = search.substr(start, end - start);
        // An empty entry means the current directory; we do not search it.
        if (!dir.empty()) {
            std::string candidate = dir + "/" + program;
            // A match that is not executable does not end the search; a later directory may still
            // supply the program.
            if (IsExecutableFile(candidate)) {
                path = candidate;
                return B_OK;
            }
        }
        start = end + 1;
    }
    return B_ENTRY_NOT_FOUND;
}

}  // namespace

thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data)
{
    if (!func)
        return B_BAD_VALUE;
    auto rec = std::make_shared<Record>();
    rec->id = platform::NewThreadId();
    // Leaves at most 31 bytes; a null name becomes an empty one.
    rec->name = name ? std::string(name).substr(0, B_OS_NAME_LENGTH - 1) : "";
    rec->priority = priority;
    rec->func = func;
    rec->data = data;
    platform::PrepareThread(rec->id);
    {
        std::lock_guard<std::mutex> lock(K().mutex);
        K().records[rec->id] = rec;
    }
    // std::thread throws when the system cannot give another thread. The record is already listed
    // by then, so it is taken out again and no id without a thread remains.
    try {
        std::thread(ThreadBody, rec).detach();
    } catch (...) {
        std::lock_guard<std::mutex> lock(K().mutex);
        Erase(rec);
        return B_NO_MEMORY;
    }
    return rec->id;
}

status_t resume_thread(thread_id thread)
{
    std::lock_guard<std::mutex> lock(K().mutex);
    std::shared_ptr<Record> rec = Find(thread);
    if (!rec || rec->state == State::Ended)
        return B_BAD_THREAD_ID;
    if (rec->state == State::Running)
        return B_OK;
    if (rec->program) {
        status_t status = StartProgram(rec);
        // A failed start uses up the id: the program must be loaded again before another try.
        if (status != B_OK)
            Erase(rec);
        return status;
    }
    rec->state = State::Running;
    rec->changed.notify_all();
    return B_OK;
}

status_t kill_thread(thread_id thread)
{
    // Waiting for itself would never end, so the caller is only marked and returns to unwind by
    // itself.
    if (thread == platform::CurrentThreadId()) {
        platform::InterruptThread(thread);
        return B_OK;
    }
    std::shared_ptr<Record> rec;
    {
        std::lock_guard<std::mutex> lock(K().mutex);
        rec = Find(thread);
        if (!rec || rec->state == State::Ended)
            return B_BAD_THREAD_ID;
        if (rec->program) {
            if (rec->state == State::Suspended) {
                // No process exists yet, so dropping the record is all there is to do.
                Erase(rec);
                return B_OK;
            }
            kill(rec->pid, SIGTERM);
        }
    }
    // Done with the kernel mutex released, because a thread that is still parked in ThreadBody
    // waits with that very mutex.
    if (!rec->program)
        platform::InterruptThread(thread);
    std::unique_lock<std::mutex> lock(K().mutex);
    // A plain wait: killing the caller does not cut it short. It lasts as long as the victim takes
    // to finish.
    rec->changed.wait(lock, [&] { return rec->state == State::Ended; });
    Erase(rec);
    return B_OK;
}

status_t wait_for_thread(thread_id thread, status_t* exitValue)
{
    if (thread == platform::CurrentThreadId())
        return B_BAD_THREAD_ID;
    std::unique_lock<std::mutex> lock(K().mutex);
    std::shared_ptr<Record> rec = Find(thread);
    if (!rec)
        return B_BAD_THREAD_ID;
    // Nobody else may ever resume it, and the wait below would then not end.
    if (rec->state == State::Suspended) {
        if (rec->program) {
            status_t status = StartProgram(rec);
            if (status != B_OK) {
                Erase(rec);
                return status;
            }
        } else {
            rec->state = State::Running;
            rec->changed.notify_all();
        }
    }
    status_t status = platform::WaitInterruptible(rec->changed, lock,
                                                  [&] { return rec->state == State::Ended; });
    // The record stays in the table, so the exit value can still be collected by a later wait.
    if (status != B_OK)
        return status;
    if (exitValue)
        *exitValue = rec->exitValue;
    Erase(rec);
    return B_OK;
}

team_id current_team()
{
    return team_id(getpid());
}

thread_id find_thread(const char* name)
{
    if (!name)
        return platform::CurrentThreadId();
    std::lock_guard<std::mutex> lock(K().mutex);
    // The map is ordered by id, so among threads of the same name the lowest id wins. Suspended
    // threads are found too.
    for (auto& [id, rec] : K().records) {
        if (!rec->program && rec->state != State::Ended && rec->name == name)
            return id;
    }
    return B_NAME_NOT_FOUND;
}

status_t rename_thread(thread_id thread, const char* newName)
{
    if (!newName)
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> lock(K().mutex);
    std::shared_ptr<Record> rec = Find(thread);
    if (!rec || rec->program || rec->state == State::Ended)
        return B_BAD_THREAD_ID;
    rec->name = std::string(newName).substr(0, B_OS_NAME_LENGTH - 1);
    // SetThreadName acts on the calling thread only. For another thread just the record changes,
    // which ThreadBody picks up if it has not yet read the name.
    if (thread == platform::CurrentThreadId())
        SetThreadName(rec->name);
    return B_OK;
}

status_t snooze(bigtime_t microseconds)
{
    thread_local std::mutex mutex;
    thread_local std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is never true and nothing notifies the condition, so the wait ends by timeout
    // or by a kill. Running out of time is the success case here.
    status_t status = platform::WaitInterruptible(never, lock, [] { return false; }, microseconds);
    return status == B_INTERRUPTED ? B_INTERRUPTED : B_OK;
}

bigtime_t system_time()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying so that the product is computed as bigtime_t. 2 s and 5500 ns
    // give 2000005.
    return bigtime_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

thread_id load_image(int32 argc, const char** argv, const char** envp)
{
    // A command line longer than this is a mistake, not a program.
    constexpr int32 kMaxArguments = 4096;
    if (argc < 1 || argc > kMaxArguments || !argv || !argv[0] || !argv[0][0])
        return B_BAD_VALUE;
    // argv is counted, not ended by a null pointer; a null inside it would cut the child's
    // argument list short.
    for (int32 i = 0; i < argc; i++) {
        if (!argv[i])
            return B_BAD_VALUE;
    }
    auto rec = std::make_shared<Record>();
    // Resolved now, not at the start, so a later change of PATH has no effect. The child still
    // sees argv[0] as it was given.
    status_t status = ResolveProgram(argv[0], rec->path);
    if (status != B_OK)
        return status;
    rec->program = true;
    rec->id = platform::NewThreadId();
    rec->name = argv[0];
    // Copied because the start may come long after the caller's arrays are gone.
    for (int32 i = 0; i < argc; i++)
        rec->argv.emplace_back(argv[i]);
    if (envp) {
        rec->ownEnvironment = true;
        for (int32 i = 0; envp[i] && i < kMaxArguments; i++)
            rec->envp.emplace_back(envp[i]);
    }
    std::lock_guard<std::mutex> lock(K().mutex);
    K().records[rec->id] = rec;
    return rec->id;
}

namespace platform {

int32 CountRunningPrograms()
{
    std::lock_guard<std::mutex> lock(K().mutex);
    return K().runningPrograms;
}

}  // namespace platform
