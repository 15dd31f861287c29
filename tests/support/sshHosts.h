// sshHosts: other machines for the tests, each an sshd in a network
// namespace of its own on this machine, reached by ssh with keys made for
// the test, and nothing beyond them: every namespace routes all else to a
// blackhole. They share this machine's files, except what a host's spec
// binds over them in a mount namespace of its own (a file of the test over
// the capture binary, an empty folder over the piece's).
//
//   SshHosts hosts({{}, {.binds = {{emptyFolder, pieceFolder}}}});
//   if (!hosts.skipped().empty()) GTEST_SKIP() << hosts.skipped();
//   ASSERT_EQ(hosts.fault(), "");      // made, but one did not come up
//   run(..., {"--sshlogin", hosts.login(0) + "," + hosts.login(1)}, {hosts.pathVariable()});
//   hosts.cutLink(1);                  // its link down, as a cable pulled
//
// Each host is 10.N.(k + 1).2, this machine 10.N.(k + 1).1 on a veth pair
// of its own (N from this process's id, so that two runs side by side do
// not meet). Everything is taken down when the object goes, a failed
// test's too; namespaces left by a process that was killed are removed by
// the next.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "temporaryFolder.h"
#include "testChild.h"
#include "testFiles.h"

struct SshHostSpec {
    // What the host sees at second: first, bound over it.
    std::vector<std::pair<std::string, std::string>> binds;
};

class SshHosts {
public:
    explicit SshHosts(const std::vector<SshHostSpec>& specs) : folder("ssh-hosts") {
        skip = true;
        if (::geteuid() != 0) {
            why = "ssh hosts need root to make network namespaces; skipped";
            return;
        }
        for (const char* program : {"/usr/sbin/sshd", "/usr/bin/ssh", "/usr/bin/ssh-keygen", "/usr/bin/unshare"})
            if (!std::filesystem::exists(program)) {
                why = std::string("ssh hosts need ") + program + " (scripts/deps.sh --test installs it); skipped";
                return;
            }
        removeLeftovers();
        // Where no namespace can be made (a container without the right),
        // nothing else is tried.
        const std::string probe = prefix() + "-probe";
        if (!step({"ip", "netns", "add", probe})) return;
        quiet({"ip", "netns", "del", probe});
        skip = false;
        if (!makeKeys()) return;
        for (size_t k = 0; k < specs.size(); ++k)
            if (!addHost(k, specs[k])) return;
        writeClient();
        for (size_t k = 0; k < specs.size(); ++k)
            if (!waitUntilAnswering(k)) return;
    }
    ~SshHosts() {
        servers.clear(); // killed with SIGKILL and reaped
        for (const std::string& ns : namespaces) removeNamespace(ns);
        for (const std::string& link : links) quiet({"ip", "link", "del", link});
    }
    SshHosts(const SshHosts&) = delete;
    SshHosts& operator=(const SshHosts&) = delete;

    // Why no hosts can be made here at all (one line); empty otherwise.
    std::string skipped() const { return skip ? why : ""; }
    // Why the hosts, which could be made, are not all up; empty when they are.
    std::string fault() const { return skip ? "" : why; }
    std::string address(size_t k) const { return net() + std::to_string(k + 1) + ".2"; }
    std::string login(size_t k) const { return "root@" + address(k); }
    // PATH with the ssh that knows the hosts and the test's key first.
    std::string pathVariable() const {
        const char* path = std::getenv("PATH");
        return "PATH=" + (folder / "bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    }
    // The host's link down: what it sends and what is sent to it is lost,
    // and no connection ends by itself.
    void cutLink(size_t k) { quiet({"ip", "link", "set", links[k], "down"}); }

    TemporaryFolder folder;

private:
    std::string prefix() const { return "pf" + std::to_string(::getpid() % 100000); }
    std::string net() const { return "10." + std::to_string(64 + ::getpid() % 128) + "."; }

    static bool quiet(const std::vector<std::string>& argv) {
        ChildOptions options;
        options.stdoutTo = options.stderrTo = "/dev/null";
        return runChild(argv, options, 30).status() == 0;
    }
    bool step(const std::vector<std::string>& argv) {
        ChildOptions options;
        options.stdoutTo = "/dev/null";
        const ChildRun run = runChild(argv, options, 30);
        if (run.status() == 0) return true;
        std::string command;
        for (const std::string& word : argv) command += (command.empty() ? "" : " ") + word;
        why = "cannot make the ssh hosts (" + command + ": " + run.err.substr(0, run.err.find('\n')) + ")" +
              (skip ? "; skipped" : "");
        return false;
    }

    // The namespace and every process still in it: an sshd whose test was
    // killed, a login's capture that a cut link left running.
    static void removeNamespace(const std::string& ns) {
        ChildOptions options;
        options.stderrTo = "/dev/null";
        std::istringstream pids(runChild({"ip", "netns", "pids", ns}, options, 30).out);
        for (std::string pid; pids >> pid;)
            if (pid.find_first_not_of("0123456789") == std::string::npos) ::kill(pid_t(std::stol(pid)), SIGKILL);
        quiet({"ip", "netns", "del", ns});
    }

    // Namespaces "pfPID-K" of processes that are gone, and their links.
    void removeLeftovers() {
        ChildOptions options;
        options.stderrTo = "/dev/null";
        std::istringstream names(runChild({"ip", "netns", "list"}, options, 30).out);
        for (std::string line; std::getline(names, line);) {
            const std::string name = line.substr(0, line.find(' '));
            const size_t dash = name.find('-');
            if (!name.starts_with("pf") || dash == std::string::npos) continue;
            const std::string pid = name.substr(2, dash - 2);
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
            if (::kill(pid_t(std::stol(pid)), 0) == 0 || std::to_string(::getpid() % 100000) == pid) continue;
            removeNamespace(name);
            quiet({"ip", "link", "del", name.substr(0, dash) + "h" + name.substr(dash + 1)});
        }
    }

    bool makeKeys() {
        for (const char* key : {"host_key", "id"})
            if (!step({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", folder / key})) return false;
        std::filesystem::copy_file(folder / "id.pub", folder / "authorized_keys");
        // sshd's own folder for its unprivileged child, which its package
        // makes as the service starts.
        std::filesystem::create_directories("/run/sshd");
        return true;
    }

    bool addHost(size_t k, const SshHostSpec& spec) {
        const std::string ns = prefix() + "-" + std::to_string(k), here = prefix() + "h" + std::to_string(k),
                          there = prefix() + "n" + std::to_string(k);
        const std::string subnet = net() + std::to_string(k + 1) + ".";
        if (!step({"ip", "netns", "add", ns})) return false;
        namespaces.push_back(ns);
        if (!step({"ip", "link", "add", here, "type", "veth", "peer", "name", there})) return false;
        links.push_back(here);
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "link", "set", there, "netns", ns},
            {"ip", "addr", "add", subnet + "1/30", "dev", here},
            {"ip", "link", "set", here, "up"},
            {"ip", "netns", "exec", ns, "ip", "addr", "add", subnet + "2/30", "dev", there},
            {"ip", "netns", "exec", ns, "ip", "link", "set", there, "up"},
            {"ip", "netns", "exec", ns, "ip", "link", "set", "lo", "up"},
            {"ip", "netns", "exec", ns, "ip", "route", "add", "blackhole", "default"},
        };
        for (const std::vector<std::string>& argv : steps)
            if (!step(argv)) return false;
        const std::string config = folder / ("sshd_config." + std::to_string(k));
        std::ofstream(config) << "ListenAddress " << subnet << "2\nHostKey " << (folder / "host_key")
                              << "\nPidFile none\nAuthorizedKeysFile " << (folder / "authorized_keys")
                              << "\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                                 "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\nLogLevel ERROR\n"
                                 // A login whose link was cut ends by itself.
                                 "ClientAliveInterval 2\nClientAliveCountMax 3\n";
        // The binds in a mount namespace of the server's own, seen by every
        // login through it.
        std::string script;
        for (const auto& [source, target] : spec.binds)
            script += "mount --bind " + quoted(source) + " " + quoted(target) + " && ";
        script += "exec /usr/sbin/sshd -D -e -f " + quoted(config);
        ChildOptions options;
        options.stdoutTo = "/dev/null";
        options.stderrTo = folder / ("sshd." + std::to_string(k) + ".log");
        servers.push_back(
            std::make_unique<TestChild>(std::vector<std::string>{"ip", "netns", "exec", ns, "unshare", "--mount",
                                                                 "--propagation", "private", "sh", "-c", script},
                                        options));
        return true;
    }

    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    void writeClient() {
        std::ofstream known(folder / "known_hosts");
        const std::string key = readFile(folder / "host_key.pub");
        for (size_t k = 0; k < servers.size(); ++k) known << address(k) << " " << key;
        std::ofstream(folder / "ssh_config")
            << "Host *\n  IdentityFile " << (folder / "id") << "\n  IdentitiesOnly yes\n  UserKnownHostsFile "
            << (folder / "known_hosts") << "\n  StrictHostKeyChecking yes\n  LogLevel ERROR\n";
        std::filesystem::create_directories(folder.path / "bin");
        std::ofstream(folder.path / "bin" / "ssh")
            << "#!/bin/sh\nexec /usr/bin/ssh -F " << quoted(folder / "ssh_config") << " \"$@\"\n";
        std::filesystem::permissions(folder.path / "bin" / "ssh", std::filesystem::perms::owner_all);
    }

    bool waitUntilAnswering(size_t k) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!servers[k]->running()) break;
            if (quiet({(folder.path / "bin" / "ssh").string(), "-o", "BatchMode=yes", "-o", "ConnectTimeout=5",
                       login(k), "true"}))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        why = "sshd of host " + address(k) + " does not answer (" +
              readFile(folder / ("sshd." + std::to_string(k) + ".log")) + ")";
        return false;
    }

    std::string why;
    bool skip = false;
    std::vector<std::string> namespaces, links;
    std::vector<std::unique_ptr<TestChild>> servers;
};
