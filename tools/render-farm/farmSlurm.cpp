/*
 * Builds the bash script and sbatch command line for a job array, and reads back how its tasks
 * ended. The two halves share only files in places.work and the scheduler's output: the script's
 * status function writes "key value" lines that slurmStatus parses, so a key changed in one must
 * change in the other. slurmTaskEnds and SlurmTaskEnd::told cover tasks that left no failing
 * status there. Nothing here runs a program; the caller writes the script, submits it and polls.
 */
#include "farmSlurm.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
// The status a task ends with when its node fails a check: no capture's
// own (1 and 2 are its faults, 130 its stop).
constexpr int nodeRefusedStatus = 97;

// Every line ends in a newline, the last too; the script strips that one with ${want%$'\n'} before
// its loop, which would otherwise read an extra empty line.
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The environment capture needs, exported in the script rather than
// through --export, whose list a comma in a value would split.
std::string exports() {
    // An unset or empty variable gets no export line, so the task keeps whatever its own
    // environment holds for it.
    std::string text;
    for (const char* name : {"PATH", "LP_NUM_THREADS", "TMPDIR"})
        if (const char* value = getenv(name); value != nullptr && *value != '\0')
            text += std::string("export ") + name + "=" + shellWord(value) + "\n";
    return text;
}
} // namespace

// Chunks are expected in ascending order; out of order they still list correctly, only in shorter
// runs. For {1, 2, 3, 5}, i = 0 stretches j to 2 and gives "1-3", then i = 3 adds ",5". An empty
// list gives an empty string.
std::string arrayIndices(const std::vector<int>& chunks) {
    std::string list;
    for (size_t i = 0; i < chunks.size();) {
        size_t j = i;
        while (j + 1 < chunks.size() && chunks[j + 1] == chunks[j] + 1) ++j;
        list += (list.empty() ? "" : ",") + std::to_string(chunks[i]);
        if (j > i) list += "-" + std::to_string(chunks[j]);
        i = j + 1;
    }
    return list;
}

// places.work must already be the shared folder, since its path is written into the script as
// text. In the script, refuse exits before capture starts, with a status that marks the node as
// refused. The file check looks for each expected line between newlines, so only a whole line
// matches, and extra files on the node do not matter. The line "code=$?" must directly follow
// capture, or it would take another command's status. A failed rename of the chunk turns code into
// 1, so status 0 is written only once the chunk has its final name.
std::string slurmTaskScript(const SlurmJob& job) {
    const FarmPlaces& places = job.places;
    std::string capture = shellWord(places.capture);
    for (const std::string& word : chunkCaptureWords(job.options, places)) capture += " " + shellWord(word);
    // The node hashes its track files only when the expected list names one; data/ is hashed in
    // either case.
    const bool tracks = std::any_of(job.here.files.begin(), job.here.files.end(),
                                    [](const std::string& line) { return line.ends_with(".track"); });
    return "#!/bin/bash\n"
           "# render-farm: one chunk of the piece, the array task's number.\n"
           "set -u\n" +
           exports() + "work=" + shellWord(places.work) + "\npiece=" + shellWord(places.pieceFolder) +
           "\nk=$SLURM_ARRAY_TASK_ID\n"
           "attempt=$SLURM_JOB_ID.${SLURM_RESTART_COUNT:-0}\n"
           "node=${SLURMD_NODENAME:-$(hostname)}\n"
           "started=$(date +%s.%N)\n"
           "# The status whole under a name of this attempt's own, its reason on\n"
           "# one line.\n"
           "status() {\n"
           "  printf 'exit %s\\nnode %s\\nstarted %s\\nended %s\\nrefused %s\\nreason %s\\n' \"$1\" \"$node\" "
           "\"$started\" \"$(date +%s.%N)\" \"$2\" \"${3//$'\\n'/ }\" >\"$work/.status-$k.$attempt\" &&\n"
           "    mv -f \"$work/.status-$k.$attempt\" \"$work/status-$k.$attempt\"\n"
           "}\n"
           "refuse() { status " +
           std::to_string(nodeRefusedStatus) + " 1 \"$1\"; exit " + std::to_string(nodeRefusedStatus) +
           "; }\n"
           "version=$(" +
           shellWord(places.capture) +
           " --version 2>&1) || refuse \"cannot run capture there: $version\"\n"
           "want=" +
           shellWord(job.here.version) +
           "\n"
           "[ \"$version\" = \"$want\" ] || refuse \"its capture is '$version', this machine's '$want'\"\n"
           "ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1 || "
           "refuse 'ffmpeg or ffprobe does not run there'\n"
           "cd \"$piece\" || refuse \"it has no piece's folder $piece\"\n"
           "have=$(for f in " +
           (tracks ? "*.track " : "") +
           "data/*; do if [ -f \"$f\" ]; then sha256sum -- \"$f\"; fi; done)\n"
           "want=" +
           shellWord(joinedLines(job.here.files)) +
           "\n"
           "while IFS= read -r line; do\n"
           "  case $'\\n'\"$have\"$'\\n' in *$'\\n'\"$line\"$'\\n'*) ;;\n"
           "  *) refuse \"its $piece/${line#*  } is missing or differs from this machine's\";; esac\n"
           "done <<<\"${want%$'\\n'}\"\n" +
           "part=\"$work/.chunk-$k.$attempt" + chunkExtension(job.options) + "\"\n" + capture + " --chunk \"$k/" +
           std::to_string(job.options.chunks) +
           "\" --out \"$part\"\n"
           "code=$?\n"
           "if [ $code = 0 ]; then mv -f \"$part\" \"$work/chunk-$k" +
           chunkExtension(job.options) +
           "\" || code=1; else rm -f \"$part\"; fi\n"
           "status $code 0 \"capture ended with status $code\"\n"
           "exit $code\n";
}

// The script stays the last word: sbatch passes anything after it to the script as arguments, and
// submissionTaken in renderFarm.cpp replaces command.back() with its stub.
std::vector<std::string> sbatchCommand(const SlurmJob& job, const std::vector<int>& chunks,
                                       const std::vector<std::string>& excluded) {
    const FarmOptions& options = job.options;
    std::string array = "--array=" + arrayIndices(chunks);
    // The suffix caps how many tasks run at once: chunks 1, 2, 3 and 5 with two jobs give
    // "--array=1-3,5%2".
    if (options.jobs) array += "%" + std::to_string(*options.jobs);
    // TaskMessages finds each chunk's messages by the name task-%a.err and remembers how far it
    // has read, so a requeued task has to append; truncating the file would leave that offset past
    // the new text. With --parsable the output begins with the bare job id, which renderOnSlurm
    // cuts out.
    std::vector<std::string> command = {"sbatch",
                                        "--parsable",
                                        "--job-name=render-farm",
                                        array,
                                        "--chdir=" + job.places.work,
                                        "--output=" + job.places.work + "/task-%a.out",
                                        "--error=" + job.places.work + "/task-%a.err",
                                        "--open-mode=append",
                                        "--export=ALL"};
    for (const auto& [name, value] : options.slurm.site)
        if (!value.empty()) command.push_back("--" + name + "=" + value);
    if (!excluded.empty()) {
        std::string nodes;
        for (const std::string& node : excluded) nodes += (nodes.empty() ? "" : ",") + node;
        command.push_back("--exclude=" + nodes);
    }
    // The user's raw options come after the farm's own words but before the script, where sbatch
    // still reads them as options.
    command.insert(command.end(), options.slurm.raw.begin(), options.slurm.raw.end());
    command.push_back(job.script);
    return command;
}

// Empty when the folder cannot be opened or holds no status for the chunk.
std::optional<SlurmStatus> slurmStatus(const std::string& work, int chunk) {
    // The names of every attempt at the chunk; the one that ended last tells,
    // unless an earlier one finished it.
    const std::string prefix = "status-" + std::to_string(chunk) + ".";
    std::optional<SlurmStatus> last;
    std::string lastEnded;
    DIR* folder = opendir(work.c_str());
    if (folder == nullptr) return last;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // The dot that ends the prefix keeps chunk 1 from matching "status-10.", and the names
        // still being written start with ".status-", so they are passed over.
        if (!name.starts_with(prefix)) continue;
        std::ifstream file(work + "/" + name);
        SlurmStatus status;
        std::string ended;
        // The key is the first word and the value the rest of its line, so a reason may contain
        // spaces.
        for (std::string key; file >> key;) {
            std::string value;
            std::getline(file, value);
            if (!value.empty() && value[0] == ' ') value.erase(0, 1);
            if (key == "exit") status.exitCode = std::atoi(value.c_str());
            if (key == "node") status.node = value;
            if (key == "ended") ended = value;
            if (key == "refused") status.nodeRefused = value == "1";
            if (key == "reason") status.reason = value;
        }
        // A success over any failure: a copy left on a lost node may fail
        // after the requeued one has finished the chunk.
        const bool later = !last || std::strtod(ended.c_str(), nullptr) > std::strtod(lastEnded.c_str(), nullptr);
        // The order in which readdir gives the names does not matter. An exit 0 that ended at 100
        // beats an exit 1 that ended at 160; between two failures or two successes the later end
        // wins.
        const bool better = !last || ((status.exitCode == 0) != (last->exitCode == 0) ? status.exitCode == 0 : later);
        if (better) {
            last = status;
            lastEnded = ended;
        }
    }
    closedir(folder);
    return last;
}

// Expects one record a line, as scontrol's -o prints them. Words without "=" are skipped, and a
// word is split at its first "=", so a value may hold others.
std::map<int, SlurmTaskEnd> slurmTaskEnds(const std::string& scontrolOutput) {
    std::map<int, SlurmTaskEnd> ends;
    std::istringstream lines(scontrolOutput);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> fields;
        std::istringstream words(line);
        for (std::string word; words >> word;)
            if (const size_t equals = word.find('='); equals != std::string::npos)
                fields[word.substr(0, equals)] = word.substr(equals + 1);
        // A record without an ArrayTaskId gives 0 here and is skipped; chunks count from 1.
        const int task = std::atoi(fields["ArrayTaskId"].c_str());
        if (task <= 0) continue;
        ends[task] = {fields["JobState"], fields["NodeList"], fields["ExitCode"]};
    }
    return ends;
}

// Made to follow "chunk 3 failed" directly, hence the leading space or colon: " on node n2: its
// time limit (--time) passed (the scheduler's TIMEOUT)". A state not listed below is told by its
// own name.
std::string SlurmTaskEnd::told() const {
    const std::string where = node.empty() || node == "(null)" ? "" : " on node " + node;
    std::string why = state;
    if (state == "TIMEOUT") why = "its time limit (--time) passed";
    if (state == "NODE_FAIL") why = "its node failed";
    if (state == "CANCELLED") why = "cancelled";
    if (state == "OUT_OF_MEMORY") why = "out of memory (--mem)";
    if (state == "FAILED") {
        // ExitCode is "status:signal": "1:0" tells status 1, "0:9" tells signal 9. Without a colon
        // the whole text is the status and the signal counts as 0.
        const size_t colon = exitCode.find(':');
        const std::string code = exitCode.substr(0, colon),
                          signal = colon == std::string::npos ? "0" : exitCode.substr(colon + 1);
        why = signal != "0" ? "ended by signal " + signal : "ended with status " + code + " before it wrote its status";
    }
    return where + ": " + why + " (the scheduler's " + state + ")";
}
