#include "childProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {
constexpr int backgroundNice = 10;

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
    if (!settings.showMessages && !unnamedFile(messages, "the messages", program, error)) return false;
    if (settings.keepOutput && !unnamedFile(kept, "the output", program, error)) return false;
    const bool feedInput = settings.feedInput;
    int pipeEnds[2] = {-1, -1};
    if (feedInput && pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = "cannot make a pipe to " + program + ": " + std::strerror(errno);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (feedInput)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (kept >= 0) posix_spawn_file_actions_adddup2(&actions, kept, 1);
    if (messages >= 0) posix_spawn_file_actions_adddup2(&actions, messages, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Signals this process ignores (SIGPIPE, SIGXFSZ) are the child's
    // default again; the process group keeps the terminal's Ctrl-C off it.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int fault = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (feedInput) close(pipeEnds[0]);
    if (fault != 0) {
        pid = -1;
        if (feedInput) close(pipeEnds[1]);
        error = "cannot start " + program + ": " + std::strerror(fault);
        return false;
    }
    input = feedInput ? pipeEnds[1] : -1;
    // Before it has started threads of its own, which take its priority; a
    // failure only leaves it at the parent's.
    if (settings.background) setpriority(PRIO_PROCESS, id_t(pid), backgroundNice);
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

bool ChildProcess::finish(std::string& error) {
    closeFd(input);
    if (pid <= 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    pid = -1;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const std::string said = lastMessage();
    error = program + " failed (" + describeStatus(status) + ")" + (said.empty() ? "" : ": " + said);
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
