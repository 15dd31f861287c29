// A real Slurm cluster for a test, in a temporary folder of its own, on
// ports of its own (slurmCluster.sh), stopped when the object goes.
//
//   SlurmCluster cluster(5, 2, [](const fs::path& dir) { ...partitions, node-nK.sh... });
//   if (!cluster.skipped().empty()) GTEST_SKIP() << cluster.skipped();
//   runChild({"sbatch", ...}, {.env = {cluster.confVariable()}});
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "temporaryFolder.h"
#include "testChild.h"

class SlurmCluster {
public:
    SlurmCluster(int nodes, int cpus, const std::function<void(const std::filesystem::path&)>& prepare)
        : folder("slurm-cluster") {
        if (geteuid() != 0) {
            why = "a Slurm cluster needs root here";
            return;
        }
        for (const char* program : {"slurmctld", "slurmd", "munged", "sbatch"})
            if (commandOutput({"sh", "-c", std::string("command -v ") + program}).empty()) {
                why = std::string("no ") + program + " (scripts/deps.sh --test installs Slurm)";
                return;
            }
        prepare(folder.path);
        // Ports of this process's own, another range on each try.
        for (int attempt = 0; attempt < 3 && !up; ++attempt) {
            const int port = 20000 + int((getpid() * 7 + attempt * 997) % 4000) * 8;
            const ChildRun started = runChild({script(), folder.path.string(), "start", std::to_string(nodes),
                                               std::to_string(cpus), std::to_string(port)},
                                              {}, 60);
            up = started.ended && started.code == 0;
            if (!up) {
                if (why.empty()) why = "Slurm did not start: " + started.err;
                stop();
            }
        }
        if (up) why.clear();
        while (!why.empty() && why.back() == '\n') why.pop_back();
    }
    ~SlurmCluster() { stop(); }
    SlurmCluster(const SlurmCluster&) = delete;
    SlurmCluster& operator=(const SlurmCluster&) = delete;

    // Empty when it runs; else why not, in one line.
    const std::string& skipped() const { return why; }
    std::string confVariable() const { return "SLURM_CONF=" + (folder.path / "etc/slurm.conf").string(); }
    // A scheduler command's output against this cluster.
    std::string ask(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {"env", confVariable()});
        return commandOutput(argv, 30);
    }
    const std::filesystem::path& path() const { return folder.path; }

private:
    static std::string script() { return std::string(SOURCE_DIR) + "/tests/support/slurmCluster.sh"; }
    void stop() { runChild({script(), folder.path.string(), "stop"}, {}, 60); }

    TemporaryFolder folder;
    bool up = false;
    std::string why;
};
