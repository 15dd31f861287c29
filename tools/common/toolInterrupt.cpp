#include "toolInterrupt.h"

#include "outputFile.h"

#include <errno.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace {

// The signal handlers may only read plain memory and call unlink, kill and
// the like, so the groups are held in a fixed table (and the aside files,
// in the output layer's own).
constexpr int childSlots = 16;
std::array<std::atomic<pid_t>, childSlots> childGroups{}; // 0: free

std::atomic<bool> requested{false};
std::atomic<bool> overdue{false};
std::atomic<bool> reported{false};
std::atomic<int> stopSeconds{defaultStopSeconds};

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
    for (int signal : stopSignals) {
        struct sigaction before {};
        ::sigaction(signal, nullptr, &before);
        if (before.sa_handler == SIG_IGN) {
            continue; // started in the background by a shell that wants it so
        }
        handle(signal, keep ? requestStop : removeAsideFilesAndStop);
    }
    if (keep) {
        handle(SIGALRM, endOverdueStop);
    }
}

void setStopDeadline(int seconds) { stopSeconds.store(seconds < 1 ? 1 : seconds); }

bool interruptRequested() { return requested.load(); }

const std::atomic<bool>* interruptFlag() { return &requested; }

bool stopOverdue() { return overdue.load(); }

void stopReported() { reported.store(true); }

int holdChildGroup(pid_t group) {
    for (int i = 0; i < childSlots; ++i) {
        pid_t free = 0;
        if (childGroups[size_t(i)].compare_exchange_strong(free, group)) {
            return i;
        }
    }
    return -1;
}

void releaseChildGroup(int slot) {
    if (slot >= 0) {
        childGroups[size_t(slot)].store(0);
    }
}
