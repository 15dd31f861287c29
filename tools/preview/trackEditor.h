// TrackEditor: edits of the track source's keys, written back to its file at
// once, line by line (syncSource.h's writer), with undo and redo.
//
//   TrackEditor editor("tracks/sync.tracks");
//   std::vector<std::string> messages;
//   editor.read(messages);                            // the file as it is now
//   editor.moveKey(2, 4, {488, -150000, kind}, messages);   // track s3, its fifth key
//   editor.undo(messages);                            // the file as it was, byte for byte
//   if (editor.isOwnSave(textOnDisk)) ...;            // the watcher saw our own write
//
// Every edit is checked by parsing the text it makes before that text is
// written; a key keeps its order among its track's keys (rows ascend), so
// a move is held between the rows of its neighbours. An edit is written as
// rewriteOutputFile writes (a link's target edited, a read-only file
// refused and left as it is).
//
// Undo and redo change back only the lines the edit changed, and only while
// those lines are as the edit left them: with no change from outside, what
// they write is what was there, byte for byte; with one, the outside
// change stays, and where it touched the edit's own lines the undo (or
// redo) is refused with a message and the file is left as it is. Before
// anything is written the file is read again: a change from outside not
// yet seen is taken in first, and an edit made on the keys shown before it
// is refused.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "syncSource.h"

class TrackEditor {
public:
    explicit TrackEditor(std::string path);

    // Reads the file anew; false when it cannot be read or has faults
    // (messages say why), and the editor then edits nothing until a read
    // succeeds. An outside change drops neither undo nor redo.
    bool read(std::vector<std::string>& messages);
    bool ready() const { return parsed.has_value(); }
    const SyncSource& source() const { return *parsed; }
    const std::string& text() const { return current; }
    const std::string& path() const { return file; }

    // The track named so; null when the source has none.
    const SyncSourceTrack* track(const std::string& name) const;

    // Each edit writes the file; false with a message when it could not.
    bool moveKey(const std::string& track, size_t index, SyncKey key, std::vector<std::string>& messages);
    bool addKey(const std::string& track, SyncKey key, std::vector<std::string>& messages);
    bool removeKey(const std::string& track, size_t index, std::vector<std::string>& messages);
    // Several keys of a track in one edit, undone in one step; a move that
    // would take a key past another of the track is refused.
    bool moveKeys(const std::string& track, const std::vector<std::pair<size_t, SyncKey>>& keys,
                  std::vector<std::string>& messages);
    bool removeKeys(const std::string& track, std::vector<size_t> indices, std::vector<std::string>& messages);
    // Keys added to a track in one edit (a paste); refused when one falls on
    // a row that holds a key already.
    bool addKeys(const std::string& track, const std::vector<SyncKey>& keys, std::vector<std::string>& messages);
    bool undo(std::vector<std::string>& messages);
    bool redo(std::vector<std::string>& messages);
    bool canUndo() const { return !undone.empty(); }
    bool canRedo() const { return !redone.empty(); }

    // The row a key of the track may take at index: between its neighbours.
    int32_t heldRow(const SyncSourceTrack& track, size_t index, int32_t row) const;
    // Whether text is what this editor last wrote: a save of its own. A
    // change from outside ends that, so that the same text saved from
    // outside later counts as outside.
    bool isOwnSave(const std::string& text) const { return written && text == *written; }
    void outsideChange() { written.reset(); }

private:
    // An edit as the lines it replaced (was) and the ones it wrote (now),
    // with where they stand in the text it was last applied to: the lines
    // above them and below them. An edit that only removed lines is found
    // again by its neighbours, the lines around the gap.
    struct Change {
        std::vector<std::string> was, now;
        size_t above = 0, below = 0;
        std::optional<std::string> lineAbove, lineBelow;
    };

    bool edit(const std::string& name, const std::function<std::string(const SyncSourceTrack&)>& make,
              std::vector<std::string>& messages);
    bool apply(std::string next, std::vector<std::string>& messages);
    // The last change of from undone in the text; it goes on to, turned round.
    bool restore(std::vector<Change>& from, std::vector<Change>& to, const char* what,
                 std::vector<std::string>& messages);
    // Takes in the file as it is now when it is not what the editor holds;
    // false when it cannot be read (messages say why).
    bool catchUp(bool& changed, std::vector<std::string>& messages);
    bool write(const std::string& next, std::vector<std::string>& messages);

    std::string file;
    std::string current;
    std::optional<SyncSource> parsed;
    std::optional<std::string> written;
    std::vector<Change> undone, redone;
};
