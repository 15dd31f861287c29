#include "trackEditor.h"

#include <algorithm>
#include <climits>

#include "boundedRead.h"
#include "toolFiles.h"

TrackEditor::TrackEditor(std::string path) : file(std::move(path)) {}

bool TrackEditor::read(std::vector<std::string>& messages) {
    std::string text, fault;
    if (!readBoundedFile(file, mostTrackSourceBytes, text, fault)) {
        messages.push_back(fault);
        parsed.reset();
        return false;
    }
    current = std::move(text);
    SyncSource source;
    if (!parseTrackSource(current, file, source, messages)) {
        parsed.reset();
        return false;
    }
    parsed = std::move(source);
    return true;
}

const SyncSourceTrack* TrackEditor::track(const std::string& name) const {
    if (!parsed) return nullptr;
    for (const SyncSourceTrack& t : parsed->tracks)
        if (t.name == name) return &t;
    return nullptr;
}

int32_t TrackEditor::heldRow(const SyncSourceTrack& t, size_t index, int32_t row) const {
    const int32_t low = index > 0 ? t.keys[index - 1].row + 1 : INT32_MIN;
    const int32_t high = index + 1 < t.keys.size() ? t.keys[index + 1].row - 1 : INT32_MAX;
    return std::clamp(row, low, high);
}

bool TrackEditor::moveKey(const std::string& name, size_t index, SyncKey key, std::vector<std::string>& messages) {
    const SyncSourceTrack* t = track(name);
    if (!t || index >= t->keys.size()) return false;
    key.row = heldRow(*t, index, key.row);
    return apply(withKeyOnLine(current, t->keyLines[index], key), messages, true);
}

bool TrackEditor::addKey(const std::string& name, SyncKey key, std::vector<std::string>& messages) {
    const SyncSourceTrack* t = track(name);
    if (!t) return false;
    for (const SyncKey& other : t->keys)
        if (other.row == key.row) return false;
    return apply(withKeyAdded(current, *t, key), messages, true);
}

bool TrackEditor::removeKey(const std::string& name, size_t index, std::vector<std::string>& messages) {
    const SyncSourceTrack* t = track(name);
    if (!t || index >= t->keys.size()) return false;
    return apply(withoutLine(current, t->keyLines[index]), messages, true);
}

bool TrackEditor::moveKeys(const std::string& name, const std::vector<std::pair<size_t, SyncKey>>& keys,
                           std::vector<std::string>& messages) {
    const SyncSourceTrack* t = track(name);
    if (!t || keys.empty()) return false;
    std::vector<SyncKey> after = t->keys;
    std::string next = current;
    for (const auto& [index, key] : keys) {
        if (index >= t->keys.size()) return false;
        after[index] = key;
        next = withKeyOnLine(next, t->keyLines[index], key);
    }
    for (size_t i = 1; i < after.size(); ++i)
        if (after[i].row <= after[i - 1].row) {
            messages.push_back(file + ": the keys would pass others of " + name + "; the move is not written");
            return false;
        }
    return apply(std::move(next), messages, true);
}

bool TrackEditor::removeKeys(const std::string& name, std::vector<size_t> indices, std::vector<std::string>& messages) {
    const SyncSourceTrack* t = track(name);
    if (!t || indices.empty()) return false;
    std::vector<int> lines;
    for (size_t index : indices) {
        if (index >= t->keys.size()) return false;
        lines.push_back(t->keyLines[index]);
    }
    // From the last line up, so that the lines above stay where they were.
    std::sort(lines.rbegin(), lines.rend());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::string next = current;
    for (int line : lines) next = withoutLine(next, line);
    return apply(std::move(next), messages, true);
}

bool TrackEditor::addKeys(const std::string& name, const std::vector<SyncKey>& keys,
                          std::vector<std::string>& messages) {
    if (!track(name) || keys.empty()) return false;
    std::string next = current;
    SyncSource source = *parsed;
    for (const SyncKey& key : keys) {
        const SyncSourceTrack* into = nullptr;
        for (const SyncSourceTrack& t : source.tracks)
            if (t.name == name) into = &t;
        if (!into) return false;
        for (const SyncKey& other : into->keys)
            if (other.row == key.row) {
                messages.push_back(file + ": " + name + " has a key at row " + std::to_string(key.row) +
                                   " already; nothing is pasted");
                return false;
            }
        // Each key is laid out beside the keys of the text as it now is.
        next = withKeyAdded(next, *into, key);
        std::vector<std::string> faults;
        if (!parseTrackSource(next, file, source, faults)) {
            messages.push_back(file + ": the keys were not pasted: " + (faults.empty() ? "" : faults.front()));
            return false;
        }
    }
    return apply(std::move(next), messages, true);
}

bool TrackEditor::undo(std::vector<std::string>& messages) { return restore(undone, redone, messages); }

bool TrackEditor::redo(std::vector<std::string>& messages) { return restore(redone, undone, messages); }

bool TrackEditor::restore(std::vector<std::string>& from, std::vector<std::string>& to,
                          std::vector<std::string>& messages) {
    if (from.empty()) return false;
    std::string text = from.back();
    to.push_back(current);
    from.pop_back();
    if (apply(std::move(text), messages, false)) return true;
    from.push_back(to.back());
    to.pop_back();
    return false;
}

bool TrackEditor::apply(std::string next, std::vector<std::string>& messages, bool record) {
    if (!parsed || next == current) return false;
    SyncSource source;
    std::vector<std::string> faults;
    // The writer keeps rows in order, so this holds; a text with a fault
    // is never written over the author's file.
    if (!parseTrackSource(next, file, source, faults)) {
        messages.push_back(file + ": the edit was not written: " + (faults.empty() ? "" : faults.front()));
        return false;
    }
    if (!write(next, messages)) return false;
    if (record) {
        undone.push_back(current);
        redone.clear();
    }
    current = std::move(next);
    parsed = std::move(source);
    return true;
}

bool TrackEditor::write(const std::string& next, std::vector<std::string>& messages) {
    std::string fault;
    if (!writeOutputFile(file, next, fault)) {
        messages.push_back(fault + "; the edit is not kept");
        return false;
    }
    written = next;
    return true;
}
