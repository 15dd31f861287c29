/*
 * Sorts the frame names of a folder left by an earlier run into those to keep and those to render.
 * planResume builds this run's manifest text, has readKept compare it with the one in the folder,
 * then has frameAt judge each name against its recorded digest. writeResumeManifest then replaces
 * the folder's manifest with this run's lines and the kept digests, so it must come after
 * planResume, which reads the old one. The ResumePlan carries everything between the two steps and
 * into resumeSummary.
 */
#include "captureResume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "frameOutputs.h"
#include "toolFiles.h"
#include "toolHash.h"

namespace fs = std::filesystem;

// Version 2 records each frame's digest; version 1 recorded none.
const char resumeManifestTitle[] = "capture frames 2";

namespace {
// Serves only to word a refusal in readKept; a manifest under this title is not resumed from.
const char digestlessTitle[] = "capture frames 1";

// Needs a non-empty out, as back() reads its last character. "frames" and "frames/" both give
// "frames/", so a file name can be added directly.
std::string folderOf(const CaptureOptions& options) {
    return options.out.back() == '/' ? options.out : options.out + "/";
}

std::string manifestFile(const CaptureOptions& options) { return folderOf(options) + PngFolder::manifestName; }

std::string frameName(const CaptureOptions& options, int64_t frame) {
    return PngFolder::fileName(frame, options.frameFormat);
}

bool anyFrameIn(const CaptureOptions& options, FrameSpan frames) {
    std::error_code fault;
    // symlink_status does not follow a link, so a link that points nowhere still counts as
    // something at the name.
    for (int64_t k = frames.first; k < frames.end; ++k)
        if (fs::exists(fs::symlink_status(folderOf(options) + frameName(options, k), fault))) return true;
    return false;
}

// What a refused folder leaves the user to do.
std::string refused(const CaptureOptions& options, const std::string& why) {
    return "cannot resume " + folderOf(options) + ": " + why +
           "; nothing rendered (move the folder away, or run without --resume to render every frame afresh)";
}

// SHA-256 is 256 bits, which is 64 hex digits of four bits each. Capitals are refused because
// digests are later compared as plain text.
bool isHexDigest(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A kept manifest split into what it was rendered from and the digest of
// each frame it recorded (the last line of a frame counts). A line cut
// short by a kill, with no end, is no line.
struct KeptManifest {
    std::string sources;
    std::map<std::string, std::string> digests;
};

KeptManifest splitManifest(const std::string& text) {
    KeptManifest kept;
    // Keeps the text up to and including its last newline: "a\nb" becomes "a\n". With no newline
    // at all, npos + 1 wraps to 0 and nothing is kept.
    std::istringstream in(text.substr(0, text.rfind('\n') + 1));
    const std::string tag = PngFolder::digestTag;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(tag)) {
            // getline drops the newline, so it is put back: readKept compares sources with the new
            // manifest byte for byte.
            kept.sources += line + "\n";
            continue;
        }
        // After the tag comes the frame's file name, a space and the digest. A malformed line is
        // dropped without an error, which leaves its frame unrecorded and so rendered again.
        const size_t space = line.find(' ', tag.size());
        if (space != std::string::npos && isHexDigest(line.substr(space + 1)))
            kept.digests[line.substr(tag.size(), space - tag.size())] = line.substr(space + 1);
    }
    return kept;
}

// Only thisRenders keeps a frame; planResume renders the other four. They are told apart so that
// the summary can say why.
enum class AtName { nothing, thisRenders, notWhole, otherBytes, notAFile };

// What is at a frame's name. Only a regular file is opened, never through
// a link and never blocking, and it is this render's frame only when its
// bytes have the digest recorded for it.
AtName frameAt(const std::string& path, const std::string* recorded) {
    struct stat named {
    }, opened{};
    // Only ENOENT means that the name is free. After any other failure nothing is known of the
    // file, so it is treated as one to render again.
    if (::lstat(path.c_str(), &named) != 0) return errno == ENOENT ? AtName::nothing : AtName::otherBytes;
    if (!S_ISREG(named.st_mode)) return AtName::notAFile;
    // The name may change after lstat: O_NOFOLLOW makes open fail with ELOOP on a link put there
    // since, and O_NONBLOCK keeps a pipe from hanging the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? AtName::notAFile : AtName::otherBytes;
    std::string digest;
    // Device and inode together identify a file, so this shows that the one opened is the one
    // lstat saw.
    const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    const bool regular = same && S_ISREG(opened.st_mode);
    const bool hashed = regular && recorded && sha256OfFile(fd, digest) == 0;
    ::close(fd);
    if (!regular) return AtName::notAFile;
    if (hashed && digest == *recorded) return AtName::thisRenders;
    // Either answer has the frame rendered again; looking for a whole frame only decides which
    // reason the user is told.
    return PngFolder::isWholeFrame(path) ? AtName::otherBytes : AtName::notWhole;
}

// The kept manifest, refused with error (status 1) when it cannot vouch
// for this run's frames.
int readKept(const CaptureOptions& options, FrameSpan mine, const ResumePlan& plan, std::optional<KeptManifest>& kept,
             std::string& error) {
    const std::optional<std::string> text = readManifest(manifestFile(options), resumeManifestTitle, error);
    if (!error.empty()) {
        std::string ignored;
        // Read a second time under the older title just to give a clearer reason; this read's own
        // error is dropped.
        if (readManifest(manifestFile(options), digestlessTitle, ignored))
            error = std::string("its ") + PngFolder::manifestName +
                    " is of an earlier capture, which recorded no digest of its frames, so none of them can be "
                    "told to be this render's";
        error = refused(options, error);
        return 1;
    }
    if (text) kept = splitManifest(*text);
    // plan.manifest must already be filled. The texts have to be equal, so one differing line
    // refuses the whole folder rather than single frames.
    if (kept && kept->sources != plan.manifest) {
        error = refused(options, manifestChange(kept->sources, plan.manifest, "the kept frames"));
        return 1;
    }
    // Without a manifest, a folder holding none of this run's frames is simply a fresh start.
    if (!kept && anyFrameIn(options, mine)) {
        error = refused(options, std::string("it holds frames but no ") + PngFolder::manifestName +
                                     ", so what they were rendered from is unknown");
        return 1;
    }
    return 0;
}

// Joins neighbouring frames into spans whose end is exclusive: 3, 4, 5 and 8 give {3, 6} and {8,
// 9}. Frames must come in ascending order, since only the last span is looked at.
void toRender(ResumePlan& plan, int64_t frame) {
    if (!plan.toRender.empty() && plan.toRender.back().end == frame)
        ++plan.toRender.back().end;
    else
        plan.toRender.push_back({frame, frame + 1});
}

// "000007.png and 2 more not whole, rendered again".
std::string told(const std::vector<int64_t>& frames, const CaptureOptions& options, const std::string& what) {
    // front() needs at least one frame, which resumeSummary checks before calling.
    std::string text = frameName(options, frames.front());
    if (frames.size() > 1) text += " and " + std::to_string(frames.size() - 1) + " more";
    return text + " " + what;
}
} // namespace

int planResume(const CaptureOptions& options, FrameSpan mine, ResumePlan& plan, std::string& error) {
    const RenderSources sources{resumeManifestTitle, renderSettings(options, mine), options.trackFolder,
                                !options.noTracks, ""};
    if (!makeManifest(sources, plan.manifest, error)) return 1;
    std::optional<KeptManifest> kept;
    if (const int status = readKept(options, mine, plan, kept, error)) return status;
    // The plan is cleared of anything the caller left in it, keeping only the manifest text. This
    // waits until after readKept, which compares against plan.manifest.
    const std::string manifest = std::move(plan.manifest);
    plan = ResumePlan{};
    plan.manifest = manifest;
    for (int64_t k = mine.first; k < mine.end; ++k) {
        const std::string name = frameName(options, k);
        // recorded may be used only when known is true; without a kept manifest it is an empty
        // iterator that must not be compared or followed.
        const auto recorded = kept ? kept->digests.find(name) : std::map<std::string, std::string>::iterator{};
        const bool known = kept && recorded != kept->digests.end();
        switch (frameAt(folderOf(options) + name, known ? &recorded->second : nullptr)) {
        case AtName::thisRenders:
            ++plan.kept;
            plan.keptDigests += PngFolder::digestLine(name, recorded->second);
            // Goes on to the next frame, past the toRender call that every case ending in break
            // reaches.
            continue;
        case AtName::nothing: break;
        case AtName::notWhole: plan.broken.push_back(k); break;
        case AtName::otherBytes: plan.foreign.push_back(k); break;
        case AtName::notAFile: plan.notFiles.push_back(k); break;
        }
        toRender(plan, k);
    }
    return 0;
}

ResumeManifest::~ResumeManifest() {
    if (fd >= 0) ::close(fd);
}

bool writeResumeManifest(const CaptureOptions& options, const ResumePlan& plan, ResumeManifest& manifest,
                         std::string& error) {
    OutputFile out;
    // Whatever is at the manifest's name is replaced, never written through.
    if (!out.openReplacing(manifestFile(options), error) || !out.write(plan.manifest + plan.keptDigests, error))
        return false;
    // The file itself, whatever becomes of its name: the frames' lines go
    // to the manifest this run wrote.
    const int fd = ::fcntl(out.descriptor(), F_DUPFD_CLOEXEC, 0);
    // The duplicate is made before commit, so that it does not hang on what becomes of out's own
    // descriptor. Both share one file offset, and the seek puts it at the end, where the next
    // lines belong.
    if (fd < 0 || !out.commit(error) || ::lseek(fd, 0, SEEK_END) < 0) {
        // A message already given by commit is kept; fcntl and lseek leave only errno.
        if (error.empty()) error = cannotWrite(manifestFile(options), std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    // From here the descriptor belongs to manifest, whose destructor closes it.
    manifest.fd = fd;
    return true;
}

bool checkResumeManifest(const CaptureOptions& options, std::string& error) {
    return OutputFile::checkOpen(manifestFile(options), error, true);
}

std::string resumeSummary(const CaptureOptions& options, FrameSpan mine, const ResumePlan& plan) {
    int64_t toRender = 0;
    for (const FrameSpan& span : plan.toRender) toRender += span.count();
    std::string text = "resuming " + folderOf(options) + ": " + std::to_string(plan.kept) + " of " +
                       std::to_string(mine.count()) + " frames kept";
    std::vector<std::string> why;
    if (!plan.broken.empty()) why.push_back(told(plan.broken, options, "not whole, rendered again"));
    if (!plan.foreign.empty()) why.push_back(told(plan.foreign, options, "not this render's, rendered again"));
    if (!plan.notFiles.empty())
        why.push_back(told(plan.notFiles, options, "not a regular file, replaced by the frame rendered"));
    // The first reason opens the bracket and later ones follow a semicolon, so with no reason
    // there is no bracket.
    for (size_t i = 0; i < why.size(); ++i) text += (i == 0 ? " (" : "; ") + why[i];
    if (!why.empty()) text += ")";
    return text + ", " + std::to_string(toRender) + " to render";
}
