/*
 * Keeps the text of a track source and its parsed form in step with the file while keys are
 * edited. Every edit goes through edit, which takes in outside changes, lets a lambda make the
 * whole next text, and passes it to apply; apply parses it, writes it and only then replaces
 * current and parsed. A lambda refuses by returning current unchanged, which apply turns into
 * false. edit then records the differing lines as a Change, and restore swaps such a record
 * between undone and redone. Pointers and indices into parsed hold only until the next successful
 * read or edit.
 */
#include "trackEditor.h"

#include <algorithm>
#include <climits>

#include "boundedRead.h"
#include "outputFile.h"

namespace {

// The lines of a text, each with its ending ("\n", "\r\n"; the last one
// may have none), so that joining them gives the text back.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    // An empty text gives no lines, and "a\n" gives one, with no empty line after it.
    for (size_t at = 0; at < text.size();) {
        const size_t feed = text.find('\n', at);
        const size_t next = feed == std::string::npos ? text.size() : feed + 1;
        lines.push_back(text.substr(at, next - at));
        at = next;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

// The size is compared first, so that std::equal never runs past the end. An empty block matches
// at any place up to the end, which is why restore also looks at the neighbours of such a place.
bool linesAt(const std::vector<std::string>& lines, size_t at, const std::vector<std::string>& block) {
    return at + block.size() <= lines.size() && std::equal(block.begin(), block.end(), lines.begin() + long(at));
}

} // namespace

TrackEditor::TrackEditor(std::string path) : file(std::move(path)) {}

bool TrackEditor::read(std::vector<std::string>& messages) {
    std::string text, fault;
    if (!readBoundedFile(file, mostTrackSourceBytes, text, fault)) {
        messages.push_back(fault);
        parsed.reset();
        return false;
    }
    // The text is kept even when parsing then fails. parsed is empty in that case, which is what
    // stops edits, undo and redo.
    current = std::move(text);
    SyncSource source;
    if (!parseTrackSource(current, file, source, messages)) {
        parsed.reset();
        return false;
    }
    parsed = std::move(source);
    return true;
}

// The pointer leads into parsed and dangles once a read or an applied edit replaces it.
const SyncSourceTrack* TrackEditor::track(const std::string& name) const {
    if (!parsed) return nullptr;
    for (const SyncSourceTrack& t : parsed->tracks)
        if (t.name == name) return &t;
    return nullptr;
}

int32_t TrackEditor::heldRow(const SyncSourceTrack& t, size_t index, int32_t row) const {
    // With neighbours at rows 10 and 20, a key asked to row 25 is held at 19 and one asked to row
    // 5 at 11; the first and last keys are open on their outer side. Since rows ascend, the key's
    // own row always lies between the bounds, so low never exceeds high, as std::clamp needs.
    const int32_t low = index > 0 ? t.keys[index - 1].row + 1 : INT32_MIN;
    const int32_t high = index + 1 < t.keys.size() ? t.keys[index + 1].row - 1 : INT32_MAX;
    return std::clamp(row, low, high);
}

bool TrackEditor::moveKey(const std::string& name, size_t index, SyncKey key, std::vector<std::string>& messages) {
    return edit(
        name,
        [&](const SyncSourceTrack& t) {
            // An index past the keys ends as an unchanged text, so the caller gets false and no
            // message from here.
            if (index >= t.keys.size()) return current;
            key.row = heldRow(t, index, key.row);
            return withKeyOnLine(current, t.keyLines[index], key);
        },
        messages);
}

bool TrackEditor::addKey(const std::string& name, SyncKey key, std::vector<std::string>& messages) {
    return edit(
        name,
        [&](const SyncSourceTrack& t) {
            // A row that is taken refuses the key without a message, unlike addKeys, which names
            // the row.
            for (const SyncKey& other : t.keys)
                if (other.row == key.row) return current;
            return withKeyAdded(current, t, key);
        },
        messages);
}

bool TrackEditor::removeKey(const std::string& name, size_t index, std::vector<std::string>& messages) {
    return edit(
        name,
        [&](const SyncSourceTrack& t) {
            return index < t.keys.size() ? withoutLine(current, t.keyLines[index]) : current;
        },
        messages);
}

bool TrackEditor::edit(const std::string& name, const std::function<std::string(const SyncSourceTrack&)>& make,
                       std::vector<std::string>& messages) {
    if (!track(name)) return false;
    bool changed = false;
    // The file is compared before make runs, because the caller chose its index from the keys
    // shown so far; after an outside change the same index could mean another key.
    if (!catchUp(changed, messages)) return false;
    // The edit was made on keys the file no longer holds.
    if (changed) {
        messages.push_back(file + " changed outside the preview: the edit is not written; the file's keys are shown");
        return false;
    }
    const std::string before = current;
    if (!apply(make(*track(name)), messages)) return false;
    // The lines that differ, once the lines common to both ends are set aside.
    const std::vector<std::string> a = linesOf(before), b = linesOf(current);
    // Lines A B C edited to A X C give above 1 and below 1, with B in was and X in now. The count
    // from the end stops at what the count from the start left over, so equal lines are not
    // counted twice: A A edited to A A A gives above 2, below 0, an empty was and one A in now.
    size_t above = 0, below = 0;
    while (above < a.size() && above < b.size() && a[above] == b[above]) ++above;
    while (below < a.size() - above && below < b.size() - above && a[a.size() - 1 - below] == b[b.size() - 1 - below])
        ++below;
    Change change{{a.begin() + long(above), a.end() - long(below)},
                  {b.begin() + long(above), b.end() - long(below)},
                  above,
                  below,
                  std::nullopt,
                  std::nullopt};
    // These lines belong to the part both texts share, so they serve undo and redo alike. They
    // stay empty where the edit touches the start or end of the file, and restore takes that
    // emptiness to mean the same edge.
    if (above > 0) change.lineAbove = a[above - 1];
    if (below > 0) change.lineBelow = a[a.size() - below];
    undone.push_back(std::move(change));
    // A new edit starts from the present text, so what had been undone can no longer be redone.
    redone.clear();
    return true;
}

bool TrackEditor::moveKeys(const std::string& name, const std::vector<std::pair<size_t, SyncKey>>& keys,
                           std::vector<std::string>& messages) {
    if (keys.empty()) return false;
    return edit(
        name,
        [&](const SyncSourceTrack& t) {
            // The new rows are gathered here and checked only once all keys have moved, so keys
            // that move together may land on each other's old rows: 10 and 20 can become 20 and 30
            // in one edit.
            std::vector<SyncKey> after = t.keys;
            std::string next = current;
            for (const auto& [index, key] : keys) {
                if (index >= t.keys.size()) return current;
                after[index] = key;
                // Line numbers are those of the text before the edit, for every key in turn; this
                // holds only while each replacement leaves the number of lines as it was.
                next = withKeyOnLine(next, t.keyLines[index], key);
            }
            // Equal rows are refused as well as reversed ones.
            for (size_t i = 1; i < after.size(); ++i)
                if (after[i].row <= after[i - 1].row) {
                    messages.push_back(file + ": the keys would pass others of " + name + "; the move is not written");
                    return current;
                }
            return next;
        },
        messages);
}

bool TrackEditor::removeKeys(const std::string& name, std::vector<size_t> indices, std::vector<std::string>& messages) {
    if (indices.empty()) return false;
    return edit(
        name,
        [&](const SyncSourceTrack& t) {
            std::vector<int> lines;
            for (size_t index : indices) {
                if (index >= t.keys.size()) return current;
                lines.push_back(t.keyLines[index]);
            }
            // From the last line up, so that the lines above stay where they were.
            std::sort(lines.rbegin(), lines.rend());
            lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
            std::string next = current;
            for (int line : lines) next = withoutLine(next, line);
            return next;
        },
        messages);
}

bool TrackEditor::addKeys(const std::string& name, const std::vector<SyncKey>& keys,
                          std::vector<std::string>& messages) {
    if (keys.empty()) return false;
    return edit(
        name,
        [&](const SyncSourceTrack&) {
            std::string next = current;
            // A working copy, parsed again after each key so that its rows and line numbers fit
            // next. A row given twice in keys is caught too, since the second finds the first
            // already there. The file is not touched until apply gets the finished text.
            SyncSource source = *parsed;
            for (const SyncKey& key : keys) {
                const SyncSourceTrack* into = nullptr;
                // Looked up afresh for each key, as parsing replaces the tracks this points to.
                for (const SyncSourceTrack& t : source.tracks)
                    if (t.name == name) into = &t;
                if (!into) return current;
                for (const SyncKey& other : into->keys)
                    if (other.row == key.row) {
                        messages.push_back(file + ": " + name + " has a key at row " + std::to_string(key.row) +
                                           " already; nothing is pasted");
                        return current;
                    }
                // Each key is laid out beside the keys of the text as it now is.
                next = withKeyAdded(next, *into, key);
                std::vector<std::string> faults;
                if (!parseTrackSource(next, file, source, faults)) {
                    messages.push_back(file + ": the keys were not pasted: " + (faults.empty() ? "" : faults.front()));
                    return current;
                }
            }
            return next;
        },
        messages);
}

bool TrackEditor::undo(std::vector<std::string>& messages) { return restore(undone, redone, "undone", messages); }

bool TrackEditor::redo(std::vector<std::string>& messages) { return restore(redone, undone, "redone", messages); }

bool TrackEditor::restore(std::vector<Change>& from, std::vector<Change>& to, const char* what,
                          std::vector<std::string>& messages) {
    if (from.empty() || !parsed) return false;
    bool changed = false;
    // Unlike edit, an outside change does not end the matter here: the lines are looked for in the
    // text just taken in.
    if (!catchUp(changed, messages)) return false;
    Change& change = from.back();
    // Where the edit's lines stand now: as many lines above them as when it
    // was made, or as many below (a change from outside before or after
    // them); exactly one place, or the edit is not applied.
    const std::vector<std::string> lines = linesOf(current);
    std::vector<size_t> places;
    const auto consider = [&](size_t at) {
        // Lines that the edit wrote are matched by their own content. After a pure removal there
        // are none, so the gap counts only where the same lines, or the same edge of the file,
        // still surround it.
        const bool neighbours =
            !change.now.empty() ||
            ((at == 0 ? !change.lineAbove : change.lineAbove && lines[at - 1] == *change.lineAbove) &&
             (at == lines.size() ? !change.lineBelow : change.lineBelow && lines[at] == *change.lineBelow));
        // With no outside change both counts lead to the same place, which must be listed once or
        // it would look ambiguous.
        if (linesAt(lines, at, change.now) && neighbours && std::find(places.begin(), places.end(), at) == places.end())
            places.push_back(at);
    };
    if (change.above + change.now.size() <= lines.size()) consider(change.above);
    // An edit of one line with 4 above and 5 below, in a file that has since gained 2 lines at its
    // top, has 12 lines to search: counting from above tries place 4, from below 12 - 5 - 1 = 6.
    // The size test keeps the unsigned subtraction from wrapping.
    if (change.below + change.now.size() <= lines.size()) consider(lines.size() - change.below - change.now.size());
    if (places.size() != 1) {
        messages.push_back(file + ": not " + what +
                           ": the lines it changes were changed outside the preview; the file is left as it is");
        return false;
    }
    std::vector<std::string> next(lines.begin(), lines.begin() + long(places[0]));
    next.insert(next.end(), change.was.begin(), change.was.end());
    next.insert(next.end(), lines.begin() + long(places[0] + change.now.size()), lines.end());
    if (!apply(joined(next), messages)) return false;
    // The reverse edit swaps was and now and takes its counts from the text just written. It is
    // built before pop_back, because change refers to the element that goes.
    Change turned{change.now,       change.was,      places[0], next.size() - places[0] - change.was.size(),
                  change.lineAbove, change.lineBelow};
    from.pop_back();
    to.push_back(std::move(turned));
    return true;
}

bool TrackEditor::catchUp(bool& changed, std::vector<std::string>& messages) {
    std::string text, fault;
    changed = false;
    if (!readBoundedFile(file, mostTrackSourceBytes, text, fault)) {
        messages.push_back(fault + "; nothing is written");
        return false;
    }
    if (text == current) return true;
    changed = true;
    // The file no longer holds this editor's last save, so isOwnSave must not match that text any
    // more.
    written.reset();
    std::vector<std::string> faults;
    if (!read(faults)) {
        messages.insert(messages.end(), faults.begin(), faults.end());
        return false;
    }
    return true;
}

bool TrackEditor::apply(std::string next, std::vector<std::string>& messages) {
    // An unchanged text counts as no edit: nothing is written and no undo step is made.
    if (!parsed || next == current) return false;
    SyncSource source;
    std::vector<std::string> faults;
    // The writer keeps rows in order, so this holds; a text with a fault
    // is never written over the author's file.
    if (!parseTrackSource(next, file, source, faults)) {
        messages.push_back(file + ": the edit was not written: " + (faults.empty() ? "" : faults.front()));
        return false;
    }
    // Writing comes before the two assignments, so a failed write leaves the editor with the text
    // and keys it had.
    if (!write(next, messages)) return false;
    current = std::move(next);
    parsed = std::move(source);
    return true;
}

bool TrackEditor::write(const std::string& next, std::vector<std::string>& messages) {
    std::string fault;
    if (!rewriteOutputFile(file, next, fault)) {
        messages.push_back(fault + "; the edit is not kept");
        return false;
    }
    // Remembered only after the write succeeded, for isOwnSave to compare with.
    written = next;
    return true;
}
