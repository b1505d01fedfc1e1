// Threads, programs and time.
//
// Threads are made suspended by spawn_thread and start with resume_thread.
// kill_thread is cooperative: it marks the thread killed and wakes it; from
// then on every blocking platform call of that thread gives up with an error
// (BLocker::Lock returns false, snooze and platform::WaitInterruptible return
// B_INTERRUPTED, a looper's queue wait ends) and kill_thread returns once the
// thread's function has returned. Blocking waits of other kits must use
// platform::WaitInterruptible (Locker.h) or poll platform::ThisThreadKilled()
// so that a kill reaches them. Never call kill_thread while holding the mutex
// that the victim's WaitInterruptible waits with: the kill still arrives, but
// only at the waiter's next periodic check.
//
// Programs: load_image records a program and returns an id for it;
// resume_thread starts it (posix_spawn with an argument vector, never a
// shell). Ended programs are reaped; wait_for_thread gives their exit status.
#pragma once

#include "platform/support/Locker.h"
#include "platform/support/SupportDefs.h"

typedef int32 (*thread_func)(void*);

enum {
    B_IDLE_PRIORITY = 0,
    B_LOWEST_ACTIVE_PRIORITY = 1,
    B_LOW_PRIORITY = 5,
    B_NORMAL_PRIORITY = 10,
    B_DISPLAY_PRIORITY = 15,
    B_URGENT_DISPLAY_PRIORITY = 20,
    B_REAL_TIME_DISPLAY_PRIORITY = 100,
    B_URGENT_PRIORITY = 110,
    B_REAL_TIME_PRIORITY = 120,
};

#define B_OS_NAME_LENGTH 32

// A new thread that runs func(data) once resumed; its id, or an error.
thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data);
// Starts a spawned thread or a loaded program. B_OK when already running.
// For a program, the error of a failed start (the id is then gone).
status_t resume_thread(thread_id thread);
// Kills a thread cooperatively (see above) and returns when it has ended;
// for a program, sends it SIGTERM and waits for it. Killing the calling
// thread only marks it. B_BAD_THREAD_ID for an unknown or ended id and for
// threads not made by spawn_thread (the main thread cannot be killed).
status_t kill_thread(thread_id thread);
// Waits until the thread (or program) has ended and gives its exit value (a
// program's exit status, or -signal when a signal ended it). A thread that was
// never resumed is started first. B_INTERRUPTED when the caller is killed
// while waiting; B_BAD_THREAD_ID for an unknown id, one already waited for,
// or the caller itself.
status_t wait_for_thread(thread_id thread, status_t* exitValue);
// The id of a thread made by spawn_thread with that name (nullptr: the
// calling thread, whoever made it); B_NAME_NOT_FOUND otherwise.
thread_id find_thread(const char* name);
// The id of the calling program (its process), unique among the programs
// running now.
typedef int32 team_id;
team_id current_team();
status_t rename_thread(thread_id thread, const char* newName);
// Sleeps; B_INTERRUPTED when the thread is killed meanwhile.
status_t snooze(bigtime_t microseconds);
// Monotonic time in µs.
bigtime_t system_time();

// A program that is not running yet: argv[0] is its path, or a bare name
// looked up on PATH. envp (nullptr: this process's environment) ends with
// nullptr. An error (B_ENTRY_NOT_FOUND, B_PERMISSION_DENIED, B_BAD_VALUE) when
// there is nothing to run.
thread_id load_image(int32 argc, const char** argv, const char** envp);

namespace platform {
// ThisThreadKilled() and WaitInterruptible() come from Locker.h.

// How many programs started by resume_thread have not been reaped yet.
int32 CountRunningPrograms();
}  // namespace platform
