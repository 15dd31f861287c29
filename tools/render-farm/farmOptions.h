// farmOptions: render-farm's command line.
//
//   FarmOptions options;
//   if (std::optional<int> stop = parseFarmOptions(argc, argv, options)) return *stop;
//
// Every check that needs nothing but the command line is made here, so that
// a wrong one ends the farm (exit code 2) before any chunk starts.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "encodingChoice.h"
#include "pieceConstants.h"
#include "pieceSeconds.h"

// --slurm and the options that go to sbatch as they are given.
struct SlurmChoice {
    bool use = false;
    // --partition, --account, --qos, --time, --mem, --cpus-per-task: the
    // name and the value, empty when not given.
    std::vector<std::pair<std::string, std::string>> site;
    std::vector<std::string> raw; // each --sbatch-arg, a word of its own
};

struct FarmOptions {
    int chunks = 4;
    bool chunksGiven = false; // other hosts: chunksPerHost each when not given
    std::string out;          // FILE.mp4 or FILE.mov
    int fps = pieceFps;
    std::optional<Seconds> from; // capture's defaults when not given
    std::optional<Seconds> to;
    std::string logins = ":";         // --sshlogin as given; ":" is this machine
    std::optional<int> jobs;          // chunks at once on each host; chosen by the farm when not given
    std::optional<std::string> piece; // --piece DIR, as given
    bool noTracks = false;            // passed on to every chunk
    bool resume = false;              // kept chunks of other settings refuse the run
    bool dryRun = false;              // say what would be rendered, render nothing
    EncodingChoice encoding;          // passed on to every chunk, its container the video's
    SlurmChoice slurm;                // the chunks as one job array on a Slurm cluster

    bool remote() const { return logins != ":"; }
};

// The chunks for each host of --sshlogin when --chunks is not given: more
// than the hosts, so that a slow one takes fewer of them.
constexpr int chunksPerHost = 4;

// One host of --sshlogin: ":" (this machine) or [N/][user@]host[:port].
struct FarmLogin {
    bool here = false;
    std::string jobs; // N: chunks at once there; empty when not given
    std::string user, host, port;
};

// The hosts of a --sshlogin value, a comma between each, or the fault of
// the first that has none of the forms above. Only letters, digits, '.',
// '_' and '-' make a name, so that nothing in it can be taken as a command
// or an option by parallel or ssh.
bool parseLogins(const std::string& logins, std::vector<FarmLogin>& hosts, std::string& fault);
// The host as --sshlogin gives it, which parseLogins reads back.
std::string loginText(const FarmLogin& login);

extern const char farmHelp[];

// The exit code to stop with (help, version, a fault in the command line
// reported), or nothing when options are filled and the farm goes on.
std::optional<int> parseFarmOptions(int argc, char** argv, FarmOptions& options);
