/*
 * Turns render-farm's command line into a FarmOptions, or into the exit code to stop with.
 * parseFarmOptions has the words matched against farmOptionTable, then readValues reads them kind
 * by kind and passes up the first fault as a text, which becomes a usage error. The number and
 * seconds readers leave their target alone when the option is absent, so the defaults in
 * FarmOptions stand. The host list is only checked on the way and kept as text; parseLogins and
 * loginText turn that text into hosts and back.
 */
#include "farmOptions.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "pieceText.h"
#include "toolCommandLine.h"
#include "toolPieceFolder.h"

// The "@21 NAME" lines hold no wording of their own: it stands in farmOptionTable, which goes to
// parseToolCommandLine together with this text (help and version have no entry there). The raw
// string is closed and reopened around each _HELP macro, so those must stay string literals.
// Limits such as the 3 rounds are plain text here and do not follow a change in the code.
const char farmHelp[] = R"(Usage: render-farm [--chunks N] --out FILE.mp4 [--fps N] [--from S] [--to E]
                   [--sshlogin LOGINS | --slurm [SBATCH OPTIONS]] [--jobs J]
                   [--piece DIR] [--no-tracks]
                   [--resume] [--dry-run]
                   [--codec C] [--crf N] [--preset NAME] [--pix-fmt F]
                   [--audio-bitrate K] [--scale WxH]
       render-farm --help | --version

Renders the piece with capture in N chunks side by side (GNU parallel, or
a Slurm cluster's job array), joins them without re-encoding and muxes the
music over the whole as AAC.

Options (each as --opt VALUE or --opt=VALUE):
@21 chunks
@21 out
@21 fps,from,to
@21 sshlogin
@21 slurm
@21 jobs
@21 piece
@21 no-tracks
@21 resume
@21 dry-run
  --codec, --crf, --preset, --pix-fmt, --audio-bitrate, --scale
                     as for capture (below), given to every chunk; the
                     join keeps the chunks' encoding
@21 help
@21 version

Each chunk is capture --chunk K/N on the same piece's folder, which must
hold a track file (unless --no-tracks) before any chunk starts; chunks
are deterministic, so any host renders any chunk. Other hosts need the
project built at the same path as here and ssh without a password; the
chunks come back by rsync, and nothing is deleted there (their folder
may be this machine's). Before any chunk, each other host is checked and
refused by name when it fails one: its capture --version must be this
one's, ffmpeg and ffprobe must run there, its piece's folder must hold
the same track files and data/ (by SHA-256), and its checksum of the
range's first frame (capture --checksums) must be this machine's. ssh
gives up on a host that stops answering within about 20 s; a chunk that
fails on a host is rendered again on the hosts where none failed (up to
3 rounds), and the farm says which host failed and how. Needs ffmpeg,
ffprobe and GNU parallel (scripts/deps.sh installs them). The range, the
frame rate and the chunk count are checked against the music's length
before any chunk starts.

A chunk that fails here stops the others and the farm (on other hosts it
is rendered again elsewhere, as above). Ctrl-C, SIGTERM and
SIGHUP (the terminal closed) stop every chunk at once (in about a second;
what still runs after 5 s is killed), and the farm exits with 130. Either
way no video is written, and the chunks that were finished are kept in
FILE.mp4.chunks/ beside the video, with a manifest, as capture --resume
writes one: the settings that change the pixels or their encoding, and
the SHA-256 of every track file, of each file of data/, of each pass's
program and of the capture the chunks run, and the SHA-256 of each chunk
as it is kept. The same command again, with or without --resume, reuses
every kept chunk whose manifest is this run's and that is a regular file
with its digest there, of the settings' codec, size, pixel format and
frame rate, holding all its frames; every other one it names with why,
and renders again with the chunks missing (--dry-run tells the same).
When the manifest differs, or holds a line the farm does not write,
--resume refuses with what differs and renders nothing; without --resume
the farm says what differs, removes the kept chunks and renders them all
again. A finished video removes the folder.

With --slurm the chunks go to the Slurm cluster this machine submits to,
as one job array (sbatch), a task a chunk, and --jobs J runs at most J of
them at once. The video's folder, the project's build and the piece's
folder must be at the same paths on every node, as on a shared file
system: each task renders into a folder in FILE.mp4.chunks/ and writes
there a status file of its own. A task first checks its node as other
hosts are checked (capture --version, ffmpeg and ffprobe, the track files
and data/) and ends naming the node and the difference. The farm polls
the scheduler (squeue, scontrol); a chunk that fails is told with its
node and why (its status, a signal, the time limit, the node failing) and
submitted again, up to 3 rounds, excluding each node where one failed; a
lost node's tasks are left to the scheduler's requeue. Ctrl-C cancels the
array (scancel) and waits until none of its tasks is queued or running.
SBATCH OPTIONS, each given to sbatch as it is:
@21 partition
@21 account
@21 qos
@21 time
@21 mem
@21 cpus-per-task
@21 sbatch-arg
--dry-run with --slurm prints the sbatch command line and the task script
and asks sbatch (--test-only) whether it would take them, submitting
nothing.

--dry-run's estimate is capture's for this machine (capture --help):
the chunks here share its cores, and other hosts are not counted.

)" TOOL_PIECE_FOLDER_HELP R"(
)" ENCODING_OPTIONS_HELP R"(
Environment:
  LP_NUM_THREADS     when set, goes to every job, here and on other hosts,
                     and sets how many threads llvmpipe renders with

)" TOOL_EXIT_CODES_HELP;

namespace {
const std::string tool = "render-farm";
// Bounds both --chunks and the N of a login such as 4/alpha. The help of the chunks entry spells
// 9999 out, so the two must be changed together.
constexpr int mostChunks = 9999;
// The highest --fps taken: 240 passes, 241 is a usage error.
constexpr int mostFps = 240;

// The readers below look options up by these names as plain strings, so a renamed entry must be
// renamed there too. An entry without .value is a switch, asked for with has(). The from and to
// entries carry no help because the fps entry's .shown covers all three, and the entries of the
// ENCODING_OPTION_ENTRIES macro are left to readEncodingChoice.
const ToolOption farmOptionTable[] = {
    {.name = "chunks",
     .value = "N",
     .help = "how many chunks, 1 to 9999 (default 4; with\n"
             "--sshlogin, 4 for each host, at most one a frame)"},
    {.name = "out",
     .value = "FILE.mp4",
     .help = "the video to write; FILE.mov too (not .mkv: Matroska\n"
             "keeps whole milliseconds, on which chunks cannot be\n"
             "joined on their exact ticks)"},
    {.name = "fps",
     .value = "N",
     .help = "as for capture: the frames k with S <= k / fps < E",
     .shown = "--fps, --from, --to"},
    {"from", "S"},
    {"to", "E"},
    {.name = "sshlogin",
     .value = "LOGINS",
     .help = "the hosts, a comma between each, each \":\" (this\n"
             "machine) or [N/][user@]host[:port], N being how many\n"
             "chunks at once there: e.g. 4/alpha,bob@beta:2222,:\n"
             "(default: this machine only)"},
    {.name = "slurm",
     .help = "render the chunks as a job array on a Slurm cluster\n"
             "(see below)"},
    {.name = "partition", .value = "P", .help = "sbatch --partition"},
    {.name = "account", .value = "A", .help = "sbatch --account"},
    {.name = "qos", .value = "Q", .help = "sbatch --qos"},
    {.name = "time", .value = "T", .help = "sbatch --time, each task's limit"},
    {.name = "mem", .value = "M", .help = "sbatch --mem, each task's memory"},
    {.name = "cpus-per-task", .value = "N", .help = "sbatch --cpus-per-task"},
    {.name = "sbatch-arg",
     .value = "ARG",
     .repeatable = true,
     .help = "any other option for sbatch, one word starting with\n"
             "'-', e.g. --sbatch-arg=--constraint=gpu; repeatable"},
    {.name = "jobs",
     .value = "J",
     .help = "chunks at once on each host (default: here, as many as\n"
             "the cores and the free memory allow, a chunk taking\n"
             "about 0.7 GB; with --sshlogin, one on each host, which\n"
             "renders it with all its cores)"},
    pieceFolderOption,
    noTracksOption,
    {.name = "resume",
     .help = "reuse the chunks kept in FILE.mp4.chunks/, and refuse\n"
             "to render when they come from other settings or\n"
             "inputs (see below)"},
    {.name = "dry-run",
     .help = "check everything as a run does, then print the\n"
             "frames, the chunks and an estimate of the time and\n"
             "the size, and render nothing"},
    // How the chunks are encoded.
    ENCODING_OPTION_ENTRIES,
};

// The option's value, when it is given, as a whole number of at least 1
// and at most most (none: no limit), into number; what names it in the
// fault.
std::optional<std::string> readWhole(const ToolCommandLine& line, const std::string& name, const std::string& what,
                                     std::optional<int> most, int& number) {
    // An absent option is no fault and leaves number as the caller set it; that is how --chunks
    // keeps its default of 4.
    if (!line.has(name)) return std::nullopt;
    const std::string word = line.value(name);
    int read = 0;
    // Without a limit, int's own maximum stands in, so only the lower bound counts. number is
    // written only once the word has passed: --chunks 0 leaves it unchanged and goes on to the
    // fault.
    if (parseToolNumber(word, read) && read >= 1 && read <= most.value_or(std::numeric_limits<int>::max())) {
        number = read;
        return std::nullopt;
    }
    // For --chunks 0 this reads: bad chunk count '0' for --chunks: give a whole number from 1 to
    // 9999.
    return "bad " + what + " '" + word + "' for --" + name + ": give a whole number " +
           (most ? "from 1 to " + std::to_string(*most) : std::string("of at least 1"));
}

// The option's value as seconds, when it is given.
std::optional<std::string> readSeconds(const ToolCommandLine& line, const std::string& name,
                                       std::optional<Seconds>& seconds) {
    if (!line.has(name)) return std::nullopt;
    Seconds read;
    // Read into a local first, so a bad word leaves seconds empty rather than half set.
    if (!parseSeconds(line.value(name), read)) return badSeconds("--" + name, line.value(name));
    seconds = read;
    return std::nullopt;
}

// Each name must also be an entry of farmOptionTable. Their order here, not the order on the
// command line, is the order of slurm.site.
const char* const sbatchOptions[] = {"partition", "account", "qos", "time", "mem", "cpus-per-task"};

// --slurm and what goes with it to sbatch; the fault when one is given
// without it, or it with --sshlogin.
std::optional<std::string> readSlurm(const ToolCommandLine& line, FarmOptions& options) {
    // Needs options.logins already filled, since remote() at the end compares it with ":".
    SlurmChoice& slurm = options.slurm;
    slurm.use = line.has("slurm");
    for (const char* name : sbatchOptions) {
        if (!line.has(name)) continue;
        // Told before an empty value is: --mem= without --slurm gets this fault, and with --slurm
        // the one about the value.
        if (!slurm.use) return std::string("--") + name + " is for --slurm";
        slurm.site.emplace_back(name, line.value(name));
        if (line.value(name).empty()) return std::string("--") + name + " needs a value";
    }
    slurm.raw = line.values("sbatch-arg");
    if (!slurm.raw.empty() && !slurm.use) return "--sbatch-arg is for --slurm";
    // An empty word is refused here as well, as it does not start with '-'.
    for (const std::string& word : slurm.raw)
        if (!word.starts_with("-"))
            return "bad value '" + shownText(word) +
                   "' for --sbatch-arg: give one option of sbatch's, starting with '-', e.g. --constraint=gpu";
    // remote() compares the text alone, so --sshlogin : may stand beside --slurm, while :,alpha
    // may not.
    if (slurm.use && options.remote()) return "--slurm and --sshlogin do not go together: give one of them";
    return std::nullopt;
}

// The values of the options, each read as its kind; the fault of the first
// that is wrong.
std::optional<std::string> readValues(const ToolCommandLine& line, FarmOptions& options) {
    if (!line.operands.empty()) return "unexpected argument '" + line.operands[0] + "'";
    if (std::optional<std::string> fault = readWhole(line, "chunks", "chunk count", mostChunks, options.chunks))
        return fault;
    // Tells --chunks 4 from the default 4, which the number alone cannot.
    options.chunksGiven = line.has("chunks");
    // A local, so that options.jobs stays empty without --jobs and the farm can choose the count
    // itself.
    int jobs = 0;
    if (std::optional<std::string> fault = readWhole(line, "jobs", "job count", std::nullopt, jobs)) return fault;
    if (line.has("jobs")) options.jobs = jobs;
    options.out = line.value("out");
    // Comes before the encoding is read, because checkEncodingChoice below takes the video's name
    // too and can then count on a container.
    if (!containerOf(options.out)) return "give the video to write: --out FILE.mp4";
    // At 30 fps, for example, frame 1 falls at 33.33 ms, which whole milliseconds can only hold as
    // 33.
    if (containerOf(options.out) == VideoContainer::mkv)
        return "--out '" + options.out +
               "': Matroska keeps times in whole milliseconds, so the chunks could not be "
               "joined on their exact ticks: write .mp4 or .mov";
    std::string fault;
    // The || keeps the check from running on a choice that could not be read; whichever call fails
    // has put its reason into fault.
    if (!readEncodingChoice(line, options.encoding, fault) ||
        !checkEncodingChoice(options.encoding, options.out, fault))
        return fault;
    if (std::optional<std::string> fault = readWhole(line, "fps", "frame rate", mostFps, options.fps)) return fault;
    if (std::optional<std::string> fault = readSeconds(line, "from", options.from)) return fault;
    // from and to stay optional, so they are compared below only when both are given. Equal ends
    // are refused too: with S <= k / fps < E, --from 5 --to 5 would hold no frame.
    if (std::optional<std::string> fault = readSeconds(line, "to", options.to)) return fault;
    // As capture says it, once here rather than once by every chunk.
    if (options.from && options.to && options.to->microseconds <= options.from->microseconds)
        return "--to " + formatSeconds(*options.to) + " is not after --from " + formatSeconds(*options.from);
    if (line.has(pieceFolderOption.name)) options.piece = line.value(pieceFolderOption.name);
    options.noTracks = line.has(noTracksOption.name);
    options.resume = line.has("resume");
    options.dryRun = line.has("dry-run");
    // The default ":" parses as this machine and makes remote() false, so a run without --sshlogin
    // takes the same path.
    options.logins = line.value("sshlogin", ":");
    // Dropped on return: the parse is made for its fault alone, and options keeps the text, which
    // can be parsed again.
    std::vector<FarmLogin> hosts;
    if (!parseLogins(options.logins, hosts, fault)) return fault;
    // Last, because it asks options.remote(), which needs logins set above.
    return readSlurm(line, options);
}

// The separators of a login ('/', '@', ':' and ',') are not among these, nor are spaces or shell
// signs, so a separator left over after parseLogin has split a word makes the name fail.
bool nameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// A user or host name: name characters, not starting with '-' (which ssh
// would take as an option) or '.'.
bool plainName(const std::string& name) {
    // The test for empty comes first, as name[0] is read after it. It also refuses "@beta" (no
    // user) and "4/" (no host).
    return !name.empty() && name[0] != '-' && name[0] != '.' && std::all_of(name.begin(), name.end(), nameCharacter);
}

// Both ends are included. An empty word fails, so "beta:" with no port and "/alpha" with no count
// are refused.
bool wholeFrom(const std::string& word, int least, int most) {
    int number = 0;
    return !word.empty() && word[0] != '-' && parseToolNumber(word, number) && number >= least && number <= most;
}

// Cuts the parts off in turn: 4/bob@beta:2222 gives jobs 4, then user bob, then port 2222, and
// what remains, beta, is the host. login must come in fresh, since a part that is missing is not
// cleared, and it may be partly filled when this returns false.
bool parseLogin(const std::string& word, FarmLogin& login) {
    // Only the bare ":" is this machine. "4/:" goes on below and fails on its empty port, so a
    // count cannot be given for it here.
    if (word == ":") {
        login.here = true;
        return true;
    }
    std::string rest = word;
    // Must come before the user is cut off, or 4/bob would be taken as the user name and fail on
    // its '/'.
    if (const size_t slash = rest.find('/'); slash != std::string::npos) {
        login.jobs = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
        if (!wholeFrom(login.jobs, 1, mostChunks)) return false;
    }
    if (const size_t at = rest.find('@'); at != std::string::npos) {
        login.user = rest.substr(0, at);
        rest = rest.substr(at + 1);
        if (!plainName(login.user)) return false;
    }
    if (const size_t colon = rest.find(':'); colon != std::string::npos) {
        // The port is copied before resize cuts it and the colon from rest. The first colon ends
        // the host, so an IPv6 address such as ::1 leaves an empty host and is refused.
        login.port = rest.substr(colon + 1);
        rest.resize(colon);
        if (!wholeFrom(login.port, 1, 65535)) return false;
    }
    login.host = rest;
    return plainName(login.host);
}
} // namespace

// Each separator is written only along with its part: a login with just a host gives "alpha", and
// one with a port "alpha:2222".
std::string loginText(const FarmLogin& login) {
    if (login.here) return ":";
    return (login.jobs.empty() ? "" : login.jobs + "/") + (login.user.empty() ? "" : login.user + "@") + login.host +
           (login.port.empty() ? "" : ":" + login.port);
}

bool parseLogins(const std::string& logins, std::vector<FarmLogin>& hosts, std::string& fault) {
    // On a fault hosts keeps those read before the bad word, so it is of use only when this
    // returns true.
    hosts.clear();
    // Ends only by the returns inside. After a comma at the very end, start equals the length,
    // where substr still gives an empty word; so "alpha," is refused, as is an empty list.
    for (size_t start = 0;;) {
        const size_t comma = logins.find(',', start);
        const std::string word = logins.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        FarmLogin login;
        if (!parseLogin(word, login)) {
            fault = "bad host '" + shownText(word) +
                    "' for --sshlogin: give \":\" or [N/][user@]host[:port], a comma "
                    "between each, e.g. 4/alpha,bob@beta:2222,:";
            return false;
        }
        hosts.push_back(login);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// On a fault options may be partly filled, so the caller must go by the returned code and use
// options only when there is none.
std::optional<int> parseFarmOptions(int argc, char** argv, FarmOptions& options) {
    ToolCommandLine line;
    if (std::optional<int> stop = parseToolCommandLine(tool, farmHelp, argc, argv, farmOptionTable, line)) return stop;
    if (std::optional<std::string> fault = readValues(line, options)) return toolUsageError(tool, *fault);
    return std::nullopt;
}
