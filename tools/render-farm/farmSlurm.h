// farmSlurm: the chunks handed to a Slurm cluster as one job array, each
// task a chunk, on a folder that every node shares with this machine.
//
//   SlurmJob job{options, places, here, scriptPath};
//   write slurmTaskScript(job) at scriptPath;
//   run sbatchCommand(job, {1, 3}, excludedNodes)        // "--array=1,3"
//   ... poll squeue, read slurmStatus() of each chunk, tell slurmTaskEnd() of the others
//
// Each task checks its node first (capture's --version, ffmpeg and
// ffprobe, the track files and data/ by SHA-256, as the ssh hosts are
// checked), then runs capture for its chunk into a name of its own (the
// chunk, the job and its restart count), renames it whole to the chunk's
// name, and writes a status file of its own the same way: so a copy of a
// task left running on a lost node never leaves a chunk or a status half
// written, and the farm trusts only final names. Every value in the
// script is quoted for bash; every option goes to sbatch as a word of its
// own.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "farmCommands.h"
#include "farmHosts.h"
#include "farmOptions.h"

struct SlurmJob {
    const FarmOptions& options;
    const FarmPlaces& places; // places.work is the shared folder of the tasks
    const HostExpectation& here;
    std::string script; // the task script's path
};

std::string slurmTaskScript(const SlurmJob& job);
// sbatch's command line for the chunks, none on the nodes excluded.
std::vector<std::string> sbatchCommand(const SlurmJob& job, const std::vector<int>& chunks,
                                       const std::vector<std::string>& excluded);
// "1-3,5": the chunks as sbatch's --array reads them.
std::string arrayIndices(const std::vector<int>& chunks);

// What a task's status file says; nothing when there is none yet.
struct SlurmStatus {
    std::string node, reason;
    int exitCode = -1;
    bool nodeRefused = false; // the node failed a check before the chunk
};
// The last status written for the chunk, of any attempt, or the last
// success when one finished it.
std::optional<SlurmStatus> slurmStatus(const std::string& work, int chunk);

// How each task of the job ended as the scheduler tells it (scontrol -o
// show job), by chunk: the node and the reason, for a task that ended
// without a status file ("TIMEOUT on n2 (time limit)").
struct SlurmTaskEnd {
    std::string state, node, exitCode;
    std::string told() const;
};
std::map<int, SlurmTaskEnd> slurmTaskEnds(const std::string& scontrolOutput);
