// Test support for the track player: track files held in memory and
// reached through a set's replaceable file operations, with a log of the
// calls; the bytes of a track file written out by hand; the release of a
// set (the player itself never releases one); a fresh folder for files on
// disk.
//
//   MemoryTrackSet memory;        // the set "sync" over files in memory
//   memory.files.add("sync_s1.track", trackFile(1, {{0, 1.5f, 1}}));
//   getTrack(memory.set, "s1");   // memory.files.opens == 1
//
//   std::filesystem::path folder = makeTemporaryFolder("mine");
//   writeFile(folder / "sync_s1.track", trackFile(0, {}));
#pragma once

#include "sync.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// Allocations made while this is above 0 belong to the test's own
// machinery; an allocation counter leaves them out.
inline int testMachineryDepth = 0;

struct TestMachinery {
    TestMachinery() { ++testMachineryDepth; }
    ~TestMachinery() { --testMachineryDepth; }
};

struct TrackRecord {
    std::int32_t row;
    float value;
    std::int8_t kind;
};

inline void appendBytes(std::string& bytes, const void* data, std::size_t size) {
    // Little-endian machine: the in-memory bytes are the file's bytes.
    bytes.append(static_cast<const char*>(data), size);
}

// A track file: the count as given (it need not match the records), the
// packed 9-byte records, then any trailing bytes.
inline std::string trackFile(std::int32_t count, const std::vector<TrackRecord>& records, const std::string& tail = "") {
    std::string bytes;
    appendBytes(bytes, &count, 4);
    for (const TrackRecord& record : records) {
        appendBytes(bytes, &record.row, 4);
        appendBytes(bytes, &record.value, 4);
        appendBytes(bytes, &record.kind, 1);
    }
    return bytes + tail;
}

class MemoryFiles {
public:
    struct Handle {
        const std::string* bytes = nullptr;
        std::size_t position = 0;
        bool open = false;
    };

    std::map<std::string, std::string> files;
    std::vector<std::string> opened;  // every name asked for, found or not
    std::vector<std::string> modes;
    int opens = 0;
    int reads = 0;
    int closes = 0;
    std::size_t furthestByte = 0;  // how far into a file any read reached

    MemoryFiles() { current() = this; }
    ~MemoryFiles() { current() = nullptr; }

    void add(const std::string& name, const std::string& bytes) { files[name] = bytes; }

    void install(SyncTrackSet* set) const {
        set->openFile = open;
        set->readFile = read;
        set->closeFile = close;
    }

    int openHandles() const {
        int count = 0;
        for (const Handle& handle : handles) {
            count += handle.open ? 1 : 0;
        }
        return count;
    }

private:
    Handle handles[8];

    static MemoryFiles*& current() {
        static MemoryFiles* files = nullptr;
        return files;
    }

    static FILE* open(const char* path, const char* mode) {
        TestMachinery machinery;
        MemoryFiles& self = *current();
        self.opens += 1;
        self.opened.push_back(path);
        self.modes.push_back(mode);
        auto file = self.files.find(path);
        if (file == self.files.end()) {
            return nullptr;
        }
        for (Handle& handle : self.handles) {
            if (!handle.open) {
                handle = {&file->second, 0, true};
                return reinterpret_cast<FILE*>(&handle);
            }
        }
        return nullptr;
    }

    // As the runtime's read: whole elements are counted, a part element is
    // still copied.
    static std::size_t read(void* destination, std::size_t size, std::size_t count, FILE* file) {
        MemoryFiles& self = *current();
        self.reads += 1;
        Handle& handle = *reinterpret_cast<Handle*>(file);
        if (size == 0 || count == 0) {
            return 0;
        }
        std::size_t left = handle.bytes->size() - handle.position;
        std::size_t wanted = size * count;
        std::size_t copied = wanted < left ? wanted : left;
        std::memcpy(destination, handle.bytes->data() + handle.position, copied);
        handle.position += copied;
        if (handle.position > self.furthestByte) {
            self.furthestByte = handle.position;
        }
        return copied / size;
    }

    static int close(FILE* file) {
        MemoryFiles& self = *current();
        self.closes += 1;
        reinterpret_cast<Handle*>(file)->open = false;
        return 0;
    }
};

inline void releaseTrack(SyncTrack* track) {
    std::free(track->name);
    std::free(track->keys);
    std::free(track);
}

inline void releaseTrackSet(SyncTrackSet* set) {
    if (set == nullptr) {
        return;
    }
    for (std::int32_t i = 0; i < set->trackCount; ++i) {
        releaseTrack(set->tracks[i]);
    }
    std::free(set->tracks);
    std::free(set->baseName);
    std::free(set);
}

// A set that reads the files in memory, released with its owner.
struct MemoryTrackSet {
    MemoryFiles files;
    SyncTrackSet* set;

    explicit MemoryTrackSet(const char* baseName = "sync") : set(createTrackSet(baseName)) {
        if (set != nullptr) {
            files.install(set);
        }
    }
    ~MemoryTrackSet() { releaseTrackSet(set); }
    MemoryTrackSet(const MemoryTrackSet&) = delete;
    MemoryTrackSet& operator=(const MemoryTrackSet&) = delete;
};

// A new, empty folder under the system's temporary folder, named after the
// prefix; an empty path if none could be made.
inline std::filesystem::path makeTemporaryFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    return mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
