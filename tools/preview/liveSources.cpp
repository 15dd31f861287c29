/*
 * Puts tracks and fragment programs read from files into the running piece, testing each before it
 * takes effect. A track source is parsed into a fresh SyncSource that then replaces the held one,
 * and the global syncTracks pointers are turned to views of its keys. A program goes through a
 * comparison with the running text, a probe, a compile on its own and a link, in that order, and
 * the first that fails ends the load. The views point into the held source, so its keys may be
 * overwritten in place but not moved without making the views again.
 */
#include "liveSources.h"

#include <algorithm>

#include "boundedRead.h"
#include "ofGui.h"
#include "passRegistry.h"
#include "programProbe.h"

namespace {
// The first track of that name wins. The pointer leads into source.tracks and holds only until
// that vector is replaced or resized.
SyncSourceTrack* findTrack(SyncSource& source, const std::string& name) {
    for (SyncSourceTrack& track : source.tracks)
        if (track.name == name) return &track;
    return nullptr;
}
} // namespace

// The names are copied now, because loadText() later points these same globals at this object's
// own views. syncTracks must hold valid tracks by the time this runs.
LiveTracks::LiveTracks() {
    for (int i = 0; i < trackCount; ++i) {
        names[size_t(i)] = syncTracks[i]->name;
        // A track with a name and no keys, which lives as long as this object, so a view of it
        // stays valid while a source lacks the track.
        missing[size_t(i)].name = names[size_t(i)];
    }
}

bool LiveTracks::load(const std::string& path, std::vector<std::string>& messages) {
    std::string text, fault;
    if (!readBoundedFile(path, mostTrackSourceBytes, text, fault)) {
        messages.push_back(fault);
        return false;
    }
    return loadText(text, path, messages);
}

bool LiveTracks::loadText(const std::string& text, const std::string& path, std::vector<std::string>& messages) {
    SyncSource next;
    // Parsing goes to a local, so a source with errors returns here with source, tracks and
    // syncTracks untouched.
    if (!parseTrackSource(text, path, next, messages)) return false;
    const std::string setName = trackSet ? trackSet->baseName : "";
    if (next.baseName != setName)
        messages.push_back(path + ": the base is \"" + next.baseName + "\", but the piece reads the set \"" + setName +
                           "\"; its tracks are shown all the same");
    // The old views lose their keys here. Nothing may read syncTracks until the loop below has
    // rebuilt every entry.
    source = std::move(next);
    for (size_t i = 0; i < names.size(); ++i) {
        SyncSourceTrack* track = findTrack(source, names[i]);
        if (!track) messages.push_back(path + ": no track " + names[i] + "; it reads 0");
        // Slot i is filled by name, so the source may list its tracks in another order than the
        // globals.
        tracks[i] = trackView(track ? *track : missing[i]);
        syncTracks[i] = &tracks[i];
    }
    return true;
}

bool LiveTracks::showKey(const std::string& name, size_t index, const SyncKey& key) {
    SyncSourceTrack* track = findTrack(source, name);
    // Only an existing key is replaced. The number of keys stays the same, so their storage does
    // not move.
    if (!track || index >= track->keys.size()) return false;
    // The player's views point into these keys.
    track->keys[index] = key;
    return true;
}

LoadResult LiveProgram::load(std::vector<std::string>& messages) {
    std::string text, fault;
    if (!readBoundedFile(path, mostProgramBytes, text, fault)) {
        messages.push_back(fault + "; " + pass + " keeps its program");
        return LoadResult::failed;
    }
    // Compared with the text the target holds, so a save that changes nothing costs no compile.
    // target must be set by now.
    if (text == target->fragmentSource) {
        // Mended back to the program the pass runs.
        faults.clear();
        return LoadResult::unchanged;
    }
    // A compiler that crashes on the text would take the preview with it.
    if (!probeProgram(text, fault)) {
        messages.push_back(path + ": " + fault + "; " + pass + " keeps its program");
        return LoadResult::failed;
    }
    // Compiled alone first, for the compiler's own text about this file: a
    // failed link would add its own line, and the log other programs' words.
    std::string compilerText;
    if (!ofCompileFragmentProgram(text, compilerText)) {
        faults = programFaults(path, compilerText);
        // An empty faults list means a mended file to those who show it, so a failed compile whose
        // log has no error line still leaves one entry.
        if (faults.empty()) faults.push_back(path + ": does not compile");
        messages.insert(messages.end(), faults.begin(), faults.end());
        messages.push_back(path + ": " + pass + " keeps its program");
        return LoadResult::failed;
    }
    if (!target->setSources(text, "")) {
        faults = {path + ": does not link; " + pass + " keeps its program"};
        messages.push_back(faults.front());
        return LoadResult::failed;
    }
    faults.clear();
    return LoadResult::applied;
}

// Goes through the log line by line. In "0:168(36): error: x" colon is 1 and open is 5, so number
// is "168"; the text then starts at 11, giving "PATH:168: error: x".
std::vector<std::string> programFaults(const std::string& path, const std::string& compilerText) {
    std::vector<std::string> faults;
    size_t at = 0;
    while (at < compilerText.size()) {
        size_t end = compilerText.find('\n', at);
        // A last line without a newline ends at the end of the text; at then passes the size and
        // the loop stops.
        if (end == std::string::npos) end = compilerText.size();
        const std::string line = compilerText.substr(at, end - at);
        at = end + 1;
        // Only these two spellings count, wherever they stand in the line.
        if (line.find("error") == std::string::npos && line.find("ERROR") == std::string::npos) continue;
        // "SOURCE:LINE(COLUMN): error: text", the string's number first.
        size_t colon = line.find(':');
        // With no colon, colon + 1 wraps to 0 and the search starts at the line's head; its result
        // is not used, since number is then left empty.
        size_t open = line.find_first_of("(:", colon + 1);
        const std::string number = colon == std::string::npos || open == std::string::npos
                                       ? std::string()
                                       : line.substr(colon + 1, open - colon - 1);
        const bool numbered = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
        // A line such as "error: x" has no position to take out, so it is kept whole behind the
        // path.
        if (!numbered) {
            faults.push_back(path + ": " + line);
            continue;
        }
        // What follows "(COLUMN): " or ": ".
        size_t text = line.find_first_not_of("() :0123456789", open);
        // Only digits and punctuation follow the number: "error:12:" has open at 8, so text
        // becomes 9 and the message is empty.
        if (text == std::string::npos) text = open + 1;
        faults.push_back(path + ":" + number + ": " + line.substr(std::min(text, line.size())));
    }
    return faults;
}

ofxFXObject* passNamed(ofApp& app, std::string_view name) {
    // In chain order, as passNames() gives the names.
    ofxFXObject* const passes[] = {&app.patternField, &app.horizontalBlur, &app.verticalBlur,
                                   &app.fade,         &app.grading,        &app.overlay};
    const std::vector<std::string>& names = passNames();
    // Both lengths bound the index, so a name beyond the shorter list yields null.
    for (size_t i = 0; i < names.size() && i < std::size(passes); ++i)
        if (name == names[i]) return passes[i];
    return nullptr;
}
