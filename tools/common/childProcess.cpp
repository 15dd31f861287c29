#include "childProcess.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pieceText.h"
#include "toolInterrupt.h"

extern char** environ;

namespace {
constexpr int backgroundNice = 10;

// All that the child needs, made before the fork: between fork and exec it
// may call only what is safe in a copy of a threaded process.
struct Launch {
    int in, out, err; // -1: /dev/null for in; the parent's for out and err
    bool background;
    pid_t parent;
    std::vector<char*> argv;
    std::vector<std::string> places; // where the program may be, in PATH's order
    std::vector<const char*> placeNames;
    int report;    // the child writes its errno here when it cannot exec
    sigset_t mask; // the parent's own, for the program
};

// The places execvp would try: the name itself when it has a '/', else
// each folder of PATH (an empty one the current folder).
std::vector<std::string> execPlaces(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program};
    const char* variable = getenv("PATH");
    const std::string folders = variable != nullptr ? variable : "/bin:/usr/bin";
    std::vector<std::string> places;
    for (size_t start = 0;;) {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        places.push_back((folder.empty() ? "." : folder) + "/" + program);
        if (end == std::string::npos) return places;
        start = end + 1;
    }
}

// fd as the child's descriptor target, open across the exec.
bool placeFd(int fd, int target) { return fd == target ? fcntl(fd, F_SETFD, 0) == 0 : dup2(fd, target) >= 0; }

// Tells the parent why the program did not run, and ends.
[[noreturn]] void launchFailed(const Launch& launch, int fault) {
    [[maybe_unused]] const ssize_t told = ::write(launch.report, &fault, sizeof fault);
    _exit(127);
}

[[noreturn]] void becomeChild(const Launch& launch) {
    // The signals this process handles, and those it ignores for itself
    // (SIGPIPE, SIGXFSZ) or that it passes on (SIGINT, SIGTERM), are the
    // program's default; the process group keeps the terminal's Ctrl-C off
    // it.
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction before {};
        if (sigaction(s, nullptr, &before) != 0 || before.sa_handler == SIG_DFL) continue;
        const bool reset = s == SIGPIPE || s == SIGXFSZ || s == SIGINT || s == SIGTERM;
        if (before.sa_handler == SIG_IGN && !reset) continue;
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigaction(s, &byDefault, nullptr);
    }
    setpgid(0, 0);
    // Killed with its parent; a parent already gone before that was set
    // has made it init's, and it must not run on.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != launch.parent) _exit(127);
    const int in = launch.in >= 0 ? launch.in : open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0 || !placeFd(in, 0) || (launch.out >= 0 && !placeFd(launch.out, 1)) ||
        (launch.err >= 0 && !placeFd(launch.err, 2)))
        launchFailed(launch, errno);
    // Before it has started threads of its own, which take its priority; a
    // failure only leaves it at the parent's.
    if (launch.background) setpriority(PRIO_PROCESS, 0, backgroundNice);
    sigprocmask(SIG_SETMASK, &launch.mask, nullptr);
    int fault = ENOENT;
    for (const char* place : launch.placeNames) {
        execve(place, launch.argv.data(), environ);
        // As execvp: a place that cannot run it is told unless a later one can.
        if (errno != ENOENT && errno != ENOTDIR) fault = errno;
    }
    launchFailed(launch, fault);
}

// 0 once the child has run its program, else why it could not.
int execFault(int report) {
    int fault = 0;
    ssize_t got = 0;
    while ((got = read(report, &fault, sizeof fault)) < 0 && errno == EINTR) {}
    return got == ssize_t(sizeof fault) ? fault : 0;
}

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    return "stopped";
}

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// A file with no name, gone with its last descriptor, for what a child
// writes.
bool unnamedFile(int& fd, const char* what, const std::string& program, std::string& error) {
    closeFd(fd);
    FILE* file = tmpfile();
    if (!file) {
        error = std::string("cannot keep ") + what + " of " + program + ": " + std::strerror(errno);
        return false;
    }
    fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    fclose(file);
    return true;
}

// The file's text, only its last bytes when there is a limit (0: none).
std::string fileText(int fd, off_t limit) {
    if (fd < 0) return "";
    const off_t size = lseek(fd, 0, SEEK_END);
    const off_t from = limit > 0 && size > limit ? size - limit : 0;
    std::string text(size_t(size - from), '\0');
    if (pread(fd, text.data(), text.size(), from) != ssize_t(text.size())) return "";
    return text;
}
} // namespace

bool onPath(const std::string& program) {
    for (const std::string& place : execPlaces(program)) {
        struct stat status {};
        if (::stat(place.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(place.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

void readPipeLines(int from, const char* ends, const std::function<void(const std::string&)>& line) {
    std::string pending;
    char block[4096];
    const auto hand = [&](size_t end) {
        if (end > 0) line(pending.substr(0, end));
        pending.erase(0, end + 1);
    };
    for (;;) {
        const ssize_t got = ::read(from, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(block, size_t(got));
        for (size_t end; (end = pending.find_first_of(ends)) != std::string::npos;) hand(end);
    }
    if (!pending.empty()) hand(pending.size());
}

ChildProcess::~ChildProcess() {
    if (pid > 0) {
        std::string ignored;
        finish(ignored);
    }
    closeFd(messages);
    closeFd(kept);
}

bool ChildProcess::start(const std::vector<std::string>& args, bool feedInput, std::string& error, bool background) {
    ChildSettings settings;
    settings.feedInput = feedInput;
    settings.background = background;
    return start(args, settings, error);
}

bool ChildProcess::start(const std::vector<std::string>& args, const ChildSettings& settings, std::string& error) {
    program = args.at(0);
    if (stopOverdue()) {
        error = "not starting " + program + ": the stop's time is up";
        return false;
    }
    if (!settings.showMessages && !unnamedFile(messages, "the messages", program, error)) return false;
    if (settings.keepOutput && !unnamedFile(kept, "the output", program, error)) return false;
    const bool feedInput = settings.feedInput;
    int pipeEnds[2] = {-1, -1};
    if (feedInput && pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = "cannot make a pipe to " + program + ": " + std::strerror(errno);
        return false;
    }
    const int err = settings.showMessages ? settings.messagesTo : messages;
    Launch launch{pipeEnds[0], kept, err, settings.background, getpid(), {}, execPlaces(program), {}, -1, {}};
    for (const std::string& a : args) launch.argv.push_back(const_cast<char*>(a.c_str()));
    launch.argv.push_back(nullptr);
    for (const std::string& place : launch.places) launch.placeNames.push_back(place.c_str());
    int report[2] = {-1, -1};
    int fault = pipe2(report, O_CLOEXEC) == 0 ? 0 : errno;
    if (fault == 0) {
        launch.report = report[1];
        // No handler of this process may run in the child before its exec.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &launch.mask);
        pid = fork();
        if (pid == 0) becomeChild(launch);
        fault = pid < 0 ? errno : 0;
        pthread_sigmask(SIG_SETMASK, &launch.mask, nullptr);
        close(report[1]);
    }
    if (feedInput) close(pipeEnds[0]);
    if (pid > 0) {
        setpgid(pid, pid); // as the child does: whichever runs first
        groupSlot = holdChildGroup(pid, settings.passStop);
        fault = execFault(report[0]);
    }
    if (report[0] >= 0) close(report[0]);
    if (fault != 0) {
        if (pid > 0) {
            int status = 0;
            wait(status);
        }
        pid = -1;
        if (feedInput) close(pipeEnds[1]);
        error = "cannot start " + program + ": " + std::strerror(fault);
        return false;
    }
    input = feedInput ? pipeEnds[1] : -1;
    return true;
}

bool ChildProcess::write(const void* bytes, size_t size, std::string& error) {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t done = ::write(input, at, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            error = program + " stopped reading its input (" + std::strerror(errno) + ")";
            return false;
        }
        at += done;
        size -= size_t(done);
    }
    return true;
}

bool ChildProcess::wait(int& status) {
    // Ended but not yet reaped, its number still its own: only now may a
    // stop no longer kill its group.
    siginfo_t ended{};
    while (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
    releaseChildGroup(groupSlot);
    groupSlot = -1;
    pid_t got = -1;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
    return got == pid;
}

bool ChildProcess::finish(std::string& error) {
    closeFd(input);
    if (pid <= 0) return false;
    int status = 0;
    wait(status);
    pid = -1;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const std::string said = lastMessage();
    error = program + " failed (" + describeStatus(status) + ")" + (said.empty() ? "" : ": " + shownText(said));
    return false;
}

std::string ChildProcess::output() const { return fileText(kept, 0); }

std::string ChildProcess::lastMessage() const {
    std::string text = fileText(messages, 4096);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    const size_t lineStart = text.find_last_of("\r\n");
    return lineStart == std::string::npos ? text : text.substr(lineStart + 1);
}

bool runProgram(const std::vector<std::string>& args, std::string& error) {
    ChildProcess child;
    return child.start(args, false, error) && child.finish(error);
}

pid_t forkChild(const std::function<void()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        body();
        _exit(0);
    }
    return child;
}

int reapChild(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return status;
}
