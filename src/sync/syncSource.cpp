#include "syncSource.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>

#include "syncWords.h"

namespace {

// Sources are written by hand, far below this; the bound keeps a file that
// grows while it is read from taking memory without end.
constexpr std::size_t mostSourceBytes = std::size_t(64) << 20;

// Names become parts of file names: no separators, no spaces. The base
// name has no '_', so a file name tells its base and track apart.
bool validName(std::string_view name, bool underscore) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || (underscore && c == '_');
        if (!plain) {
            return false;
        }
    }
    return true;
}

class SourceParser {
public:
    SourceParser(const std::string& fileName, SyncSource& source, std::vector<std::string>& errors)
        : fileName(fileName), source(source), errors(errors) {}

    void parse(std::string_view text) {
        // Editors on some systems start a UTF-8 file with a byte-order mark;
        // it is no part of the first line.
        if (text.starts_with(sourceByteOrderMark)) {
            text.remove_prefix(sourceByteOrderMark.size());
        }
        int line = 0;
        std::size_t at = 0;
        while (at <= text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            std::string_view content = text.substr(at, end - at);
            content = content.substr(0, content.find('#'));
            ++line;
            parseLine(line, splitWords(content));
            at = end + 1;
        }
        checkFileNames();
        if (source.tracks.empty() && errors.empty()) {
            errors.push_back(fileName + ": no tracks (start one with a line 'track NAME')");
        }
    }

private:
    const std::string& fileName;
    SyncSource& source;
    std::vector<std::string>& errors;
    int baseLine = 0;
    std::map<std::string, int, std::less<>> trackLines;
    std::vector<SyncKey>* keys = nullptr; // of the track being read; null before the first
    std::vector<int>* keyLines = nullptr;
    std::vector<SyncKey> faultyTrackKeys;
    std::vector<int> faultyTrackLines;

    void fail(int line, const std::string& message) {
        errors.push_back(fileName + ":" + std::to_string(line) + ": " + message);
    }

    void parseLine(int line, const std::vector<std::string_view>& words) {
        if (words.empty()) {
            return;
        }
        if (words[0] == "base") {
            parseBase(line, words);
        } else if (words[0] == "track") {
            parseTrack(line, words);
        } else {
            parseKey(line, words);
        }
    }

    void parseBase(int line, const std::vector<std::string_view>& words) {
        if (words.size() != 2) {
            fail(line, "a base line is 'base NAME'");
        } else if (baseLine != 0) {
            fail(line, "the base name is already given on line " + std::to_string(baseLine));
        } else if (!validName(words[1], false)) {
            fail(line, "bad base name " + quotedWord(words[1]) + " (letters, digits, '.' and '-' only)");
        } else {
            baseLine = line;
            source.baseName = words[1];
        }
    }

    void parseTrack(int line, const std::vector<std::string_view>& words) {
        // Keys after a faulty track line are still checked, but among
        // themselves and not reported as keys outside a track.
        faultyTrackKeys.clear();
        faultyTrackLines.clear();
        keys = &faultyTrackKeys;
        keyLines = &faultyTrackLines;
        if (words.size() != 2) {
            fail(line, "a track line is 'track NAME'");
            return;
        }
        auto known = trackLines.find(words[1]);
        if (known != trackLines.end()) {
            fail(line,
                 "track " + quotedWord(words[1]) + " is already defined on line " + std::to_string(known->second));
        } else if (!validName(words[1], true)) {
            fail(line, "bad track name " + quotedWord(words[1]) + " (letters, digits, '.', '-' and '_' only)");
        } else {
            trackLines.emplace(std::string(words[1]), line);
            source.tracks.push_back({std::string(words[1]), {}, line, {}});
            keys = &source.tracks.back().keys;
            keyLines = &source.tracks.back().keyLines;
        }
    }

    void parseKey(int line, const std::vector<std::string_view>& words) {
        if (words.size() != 3) {
            fail(line, words.size() < 3 ? "a key line is 'ROW VALUE KIND'"
                                        : "unexpected " + quotedWord(words[3]) + " after the kind");
            return;
        }
        SyncKey key{};
        std::string fault;
        if (!parseSourceRow(words[0], key.row, fault) || !parseSourceValue(words[1], key.value, fault) ||
            !parseSourceKind(words[2], key.interpolation, fault)) {
            fail(line, fault);
            return;
        }
        if (keys == nullptr) {
            fail(line, "key before any track (start one with a line 'track NAME')");
            return;
        }
        if (!keys->empty() && key.row <= keys->back().row) {
            fail(line, "row " + std::to_string(key.row) + " is not after the row before it (" +
                           std::to_string(keys->back().row) + "); rows must ascend");
            return;
        }
        keys->push_back(key);
        keyLines->push_back(line);
    }

    // Done last: the base line may come after the tracks.
    void checkFileNames() {
        for (const SyncSourceTrack& track : source.tracks) {
            std::string name = trackFileName(source.baseName, track.name);
            if (name.size() > static_cast<std::size_t>(syncMaxFileName)) {
                fail(track.line, "file name " + quotedWord(name) + " is longer than " +
                                     std::to_string(syncMaxFileName) + " characters");
            }
        }
    }
};

} // namespace

bool parseTrackSource(std::string_view text, const std::string& fileName, SyncSource& source,
                      std::vector<std::string>& errors) {
    std::size_t before = errors.size();
    source = SyncSource();
    SourceParser(fileName, source, errors).parse(text);
    return errors.size() == before;
}

bool readTrackSource(const std::string& path, SyncSource& source, std::vector<std::string>& errors) {
    FILE* file = syncOpenRegularFile(path.c_str(), "rb");
    if (file == nullptr) {
        errors.push_back(path + ": cannot be opened: " +
                         (errno == EINVAL ? std::string("not a regular file") : std::strerror(errno)));
        return false;
    }
    std::string text;
    char chunk[1 << 16];
    std::size_t got = 0;
    while (text.size() <= mostSourceBytes && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    bool failed = std::ferror(file) != 0;
    int fault = errno;
    std::fclose(file);
    if (failed) {
        errors.push_back(path + ": cannot be read: " + std::strerror(fault));
        return false;
    }
    if (text.size() > mostSourceBytes) {
        errors.push_back(path + ": larger than " + std::to_string(mostSourceBytes >> 20) +
                         " MiB, which no track source is");
        return false;
    }
    return parseTrackSource(text, path, source, errors);
}

std::string formatTrackSource(const SyncSource& source) {
    std::string text = "base " + source.baseName + "\n";
    for (const SyncSourceTrack& track : source.tracks) {
        text += "\ntrack " + track.name + "\n";
        for (const SyncKey& key : track.keys) {
            char line[128];
            std::snprintf(line, sizeof line, "%10d  %-15s  %-10s  # %s\n", static_cast<int>(key.row),
                          formatSourceValue(key.value).c_str(), formatSourceKind(key.interpolation).c_str(),
                          rowInSeconds(key.row).c_str());
            text += line;
        }
    }
    return text;
}

SyncTrack trackView(SyncSourceTrack& track) {
    return {track.name.data(), track.keys.empty() ? nullptr : track.keys.data(),
            static_cast<std::int32_t>(track.keys.size())};
}
