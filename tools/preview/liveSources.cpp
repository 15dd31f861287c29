#include "liveSources.h"

#include "boundedRead.h"
#include "passRegistry.h"
#include "programProbe.h"

namespace {
SyncSourceTrack* findTrack(SyncSource& source, const std::string& name) {
    for (SyncSourceTrack& track : source.tracks)
        if (track.name == name) return &track;
    return nullptr;
}
} // namespace

LiveTracks::LiveTracks() {
    for (int i = 0; i < trackCount; ++i) {
        names[size_t(i)] = syncTracks[i]->name;
        missing[size_t(i)].name = names[size_t(i)];
    }
}

bool LiveTracks::load(const std::string& path, std::vector<std::string>& messages) {
    SyncSource next;
    std::string text, fault;
    if (!readBoundedFile(path, mostTrackSourceBytes, text, fault)) {
        messages.push_back(fault);
        return false;
    }
    if (!parseTrackSource(text, path, next, messages)) return false;
    const std::string setName = trackSet ? trackSet->baseName : "";
    if (next.baseName != setName)
        messages.push_back(path + ": the base is \"" + next.baseName + "\", but the piece reads the set \"" + setName +
                           "\"; its tracks are shown all the same");
    source = std::move(next);
    for (size_t i = 0; i < names.size(); ++i) {
        SyncSourceTrack* track = findTrack(source, names[i]);
        if (!track) messages.push_back(path + ": no track " + names[i] + "; it reads 0");
        tracks[i] = trackView(track ? *track : missing[i]);
        syncTracks[i] = &tracks[i];
    }
    return true;
}

LoadResult LiveProgram::load(std::vector<std::string>& messages) {
    std::string text, fault;
    if (!readBoundedFile(path, mostProgramBytes, text, fault)) {
        messages.push_back(fault + "; " + pass + " keeps its program");
        return LoadResult::failed;
    }
    if (text == target->fragmentSource) return LoadResult::unchanged;
    // A compiler that crashes on the text would take the preview with it.
    if (!probeProgram(text, fault)) {
        messages.push_back(path + ": " + fault + "; " + pass + " keeps its program");
        return LoadResult::failed;
    }
    // The compiler's and the linker's text go to the log as the trial link
    // fails.
    if (!target->setSources(text, "")) {
        messages.push_back(path + ": does not compile; " + pass + " keeps its program");
        return LoadResult::failed;
    }
    return LoadResult::applied;
}

ofxFXObject* passNamed(ofApp& app, std::string_view name) {
    // In chain order, as passNames() gives the names.
    ofxFXObject* const passes[] = {&app.ofxTuringPattern_A, &app.ofxTuringPattern_B, &app.ofxTuringPattern_C,
                                   &app.ofxTuringPattern_D, &app.ofxTuringPattern,   &app.ofxFrontSide};
    const std::vector<std::string>& names = passNames();
    for (size_t i = 0; i < names.size() && i < std::size(passes); ++i)
        if (name == names[i]) return passes[i];
    return nullptr;
}
