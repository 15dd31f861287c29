#include "toolInterrupt.h"

#include "outputFile.h"

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// The signal handlers may only read plain memory and call unlink, kill and
// the like, so the groups are held in a fixed table (and the aside files,
// in the output layer's own).
constexpr int childSlots = 16;
std::array<std::atomic<pid_t>, childSlots> childGroups{}; // 0: free
std::array<std::atomic<bool>, childSlots> childPassed{};  // its leader is passed a stop

std::atomic<bool> requested{false};
std::atomic<bool> overdue{false};
std::atomic<bool> reported{false};
std::atomic<int> stopSeconds{defaultStopSeconds};
std::atomic<bool> passing{false}; // the policy is passToChildren

// What the tool's own work gets, once its children are gone, to end.
constexpr int lastSeconds = 1;

const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removeAsideFiles() { outputRemoveAsides(); }

void killChildren() {
    for (std::atomic<pid_t>& group : childGroups) {
        const pid_t held = group.load();
        if (held > 0) {
            ::kill(-held, SIGKILL);
        }
    }
}

// SIGINT to the leader, or SIGKILL to the whole group, of every child that
// a stop is passed to.
void passToPassed(bool kill) {
    for (int i = 0; i < childSlots; ++i) {
        const pid_t held = childGroups[size_t(i)].load();
        if (held > 0 && childPassed[size_t(i)].load()) {
            ::kill(kill ? -held : held, kill ? SIGKILL : SIGINT);
        }
    }
}

void armTimer(int seconds) {
    itimerval timer{};
    timer.it_value.tv_sec = seconds;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

void say(const char* text) {
    const char* name = program_invocation_short_name;
    if (::write(STDERR_FILENO, name, std::strlen(name)) < 0 || ::write(STDERR_FILENO, text, std::strlen(text)) < 0) {
        return; // nowhere to say it: the terminal is gone
    }
}

extern "C" void removeAsideFilesAndStop(int signal) {
    removeAsideFiles();
    killChildren();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The children are killed first, which ends every wait for them; the tool
// gets a last second to end as it would, then ends here.
extern "C" void endOverdueStop(int) {
    const int saved = errno;
    if (!overdue.exchange(true)) {
        killChildren();
        armTimer(lastSeconds);
    } else {
        removeAsideFiles();
        if (!reported.load()) {
            say(": stopped, but did not end in time; ended it\n");
        }
        ::_exit(130);
    }
    errno = saved;
}

extern "C" void requestStop(int) {
    const int saved = errno;
    if (!requested.exchange(true)) {
        armTimer(stopSeconds.load());
    } else if (!overdue.load()) {
        endOverdueStop(SIGALRM); // a second stop means now
    }
    errno = saved;
}

// Every signal goes on, a second Ctrl-C as the first: a child that has
// not ended by the deadline is killed there.
extern "C" void passStop(int) {
    const int saved = errno;
    if (!requested.exchange(true)) {
        armTimer(stopSeconds.load());
    }
    passToPassed(false);
    errno = saved;
}

// Only the children that the stop went to: the others (the checks by which
// the tool keeps what they finished) run to their end as without a stop,
// and may start after it, so the stop is not overdue.
extern "C" void killOverdueChildren(int) {
    const int saved = errno;
    passToPassed(true);
    errno = saved;
}

void handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    // One handler at a time: they share the flags and the timer.
    sigemptyset(&action.sa_mask);
    for (int s : stopSignals) sigaddset(&action.sa_mask, s);
    sigaddset(&action.sa_mask, SIGALRM);
    ::sigaction(signal, &action, nullptr);
}

} // namespace

void onInterrupt(InterruptPolicy policy) {
    const bool keep = policy == InterruptPolicy::finishAndKeep;
    const bool pass = policy == InterruptPolicy::passToChildren;
    passing.store(pass);
    for (int signal : stopSignals) {
        struct sigaction before {};
        ::sigaction(signal, nullptr, &before);
        if (before.sa_handler == SIG_IGN) {
            continue; // started in the background by a shell that wants it so
        }
        handle(signal, pass ? passStop : keep ? requestStop : removeAsideFilesAndStop);
    }
    if (keep) {
        handle(SIGALRM, endOverdueStop);
    }
    if (pass) {
        handle(SIGALRM, killOverdueChildren);
        ::signal(SIGPIPE, SIG_IGN);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
}

void setStopDeadline(int seconds) { stopSeconds.store(seconds < 1 ? 1 : seconds); }

bool interruptRequested() { return requested.load(); }

const std::atomic<bool>* interruptFlag() { return &requested; }

bool stopOverdue() { return overdue.load(); }

void stopReported() { reported.store(true); }

int holdChildGroup(pid_t group, bool passStop) {
    for (int i = 0; i < childSlots; ++i) {
        pid_t free = 0;
        if (childGroups[size_t(i)].compare_exchange_strong(free, group)) {
            childPassed[size_t(i)].store(passStop);
            // Held first, then asked: a stop that came before either way
            // reaches it, at worst twice.
            if (passStop && passing.load() && requested.load()) {
                ::kill(group, SIGINT);
            }
            return i;
        }
    }
    return -1;
}

void releaseChildGroup(int slot) {
    if (slot >= 0) {
        childPassed[size_t(slot)].store(false);
        childGroups[size_t(slot)].store(0);
    }
}

namespace {
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code fault;
    for (const std::filesystem::directory_entry& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", fault)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) {
            children.push_back(child);
        }
    }
    return children;
}
} // namespace

void endDescendants() {
    // A process killed leaves its children to this one, which finds them in
    // the next round; a killed child of its own is listed until it is reaped.
    for (int round = 0; round < 50; ++round) {
        const std::vector<pid_t> own = childrenOf(::getpid());
        if (own.empty()) {
            return;
        }
        std::vector<pid_t> below = own;
        for (size_t i = 0; i < below.size(); ++i) {
            for (pid_t child : childrenOf(below[i])) {
                below.push_back(child);
            }
        }
        for (pid_t pid : below) {
            ::kill(pid, SIGKILL);
        }
        ::usleep(20'000);
        for (pid_t pid : own) {
            ::waitpid(pid, nullptr, WNOHANG);
        }
    }
}
