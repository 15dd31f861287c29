#include "programProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "childProcess.h"
#include "ofGL.h"
#include "ofHeadless.h"
#include "ofShader.h"

namespace {
// The preview's end of the socket to the probe; -1 without a probe.
int probeSocket = -1;

// Messages are a length and the bytes. MSG_NOSIGNAL: a peer that died is a
// failed send, not a SIGPIPE that ends the sender.
bool sendAll(int socket, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

bool receiveAll(int socket, char* data, size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(socket, data, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

bool sendMessage(int socket, const std::string& text) {
    const uint64_t size = text.size();
    return sendAll(socket, reinterpret_cast<const char*>(&size), sizeof size) &&
           sendAll(socket, text.data(), text.size());
}

bool receiveMessage(int socket, std::string& text) {
    uint64_t size = 0;
    if (!receiveAll(socket, reinterpret_cast<char*>(&size), sizeof size)) return false;
    text.assign(size_t(size), '\0');
    return receiveAll(socket, text.data(), text.size());
}

// Compiles each text it is sent, then answers, empty: that it lived.
[[noreturn]] void runCompiler(int socket) {
    // The preview's own compile reports the compiler's text; twice would
    // only confuse.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
    // A crash is for the probe to tell: a sanitizer's report of it here
    // would go nowhere and hide the signal.
    ::signal(SIGSEGV, SIG_DFL);
    ::signal(SIGBUS, SIG_DFL);
    ofSetupHeadlessGL();
    if (!sendMessage(socket, "ready")) ::_exit(0);
    for (std::string text; receiveMessage(socket, text);) {
        {
            ofShader trial;
            trial.setupShaderFromSource(GL_FRAGMENT_SHADER, text);
            trial.linkProgram();
        }
        if (!sendMessage(socket, "")) break;
    }
    ::_exit(0);
}

class Compiler {
public:
    // Empty when the compiler lived through the text, or could not be asked.
    std::string verdict(const std::string& text) {
        if (child <= 0 && !start()) return "";
        if (!sendMessage(socket, text)) return crashed(reap());
        if (!answersInTime()) {
            ::kill(child, SIGKILL);
            reap();
            return "the compiler took more than " + std::to_string(mostSeconds) + " s on it in a trial compile";
        }
        std::string answer;
        if (receiveMessage(socket, answer)) return answer;
        return crashed(reap());
    }

private:
    // The window stands still while a program compiles: a compiler that
    // would take minutes (it can, on a long enough chain of statements) is
    // stopped, as one that crashed. The piece's programs take 20 ms.
    static constexpr int mostSeconds = 10;

    bool answersInTime() const {
        pollfd ready{socket, POLLIN, 0};
        int got = 0;
        while ((got = ::poll(&ready, 1, mostSeconds * 1000)) < 0 && errno == EINTR) {}
        return got != 0;
    }

    // False when no compiler came up: without a context of its own (no EGL)
    // nothing can be tried, and the preview compiles as it would without.
    bool start() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
        child = forkChild([&] {
            ::close(ends[0]);
            runCompiler(ends[1]);
        });
        ::close(ends[1]);
        socket = ends[0];
        if (child < 0) closeSocket();
        std::string ready;
        if (child > 0 && !receiveMessage(socket, ready)) reap();
        return child > 0;
    }

    int reap() {
        closeSocket();
        const int status = reapChild(child);
        child = -1;
        return status;
    }

    static std::string crashed(int status) {
        const std::string how =
            WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit code " + std::to_string(WEXITSTATUS(status));
        return "the compiler crashed on it in a trial compile (" + how + ")";
    }

    void closeSocket() {
        if (socket >= 0) ::close(socket);
        socket = -1;
    }

    pid_t child = -1;
    int socket = -1;
};

// One thread of its own, forked before the preview starts any: a fork of it
// is a sound process, as a fork of the preview with its window, sound and
// renderer threads would not be.
[[noreturn]] void runProbe(int socket) {
    // Ctrl-C reaches the whole group; the probe ends when the preview does.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    Compiler compiler;
    // Ready before the first program comes.
    compiler.verdict("void main() {}");
    for (std::string text; receiveMessage(socket, text);)
        if (!sendMessage(socket, compiler.verdict(text))) break;
    ::_exit(0);
}
} // namespace

void startProgramProbe() {
    if (probeSocket >= 0) return;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    const pid_t probe = forkChild([&] {
        ::close(ends[0]);
        runProbe(ends[1]);
    });
    ::close(ends[1]);
    if (probe < 0) {
        ::close(ends[0]);
        return;
    }
    probeSocket = ends[0];
}

bool probeProgram(const std::string& text, std::string& reason) {
    if (probeSocket < 0) return true;
    std::string answer;
    if (!sendMessage(probeSocket, text) || !receiveMessage(probeSocket, answer)) {
        ::close(probeSocket);
        probeSocket = -1;
        return true;
    }
    reason = answer;
    return answer.empty();
}
