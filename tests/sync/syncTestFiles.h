// Test support for the track player: track files held in memory and
// reached through a set's replaceable file operations, with a log of the
// calls (track files themselves are written with trackFiles.h).
//
//   MemoryTrackSet memory;        // the set "sync" over files in memory
//   memory.files.add("sync_s1.track", trackFile(1, {{0, 1.5f, 1}}));
//   getTrack(memory.set, "s1");   // memory.files.opens == 1
#pragma once

#include "sync.h"
#include "trackFiles.h"

#include <cstdint>
#include <cstring>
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

class MemoryFiles {
public:
    struct Handle {
        const std::string* bytes = nullptr;
        std::size_t position = 0;
        bool open = false;
    };

    std::map<std::string, std::string> files;
    std::vector<std::string> opened; // every name asked for, found or not
    std::vector<std::string> modes;
    int opens = 0;
    int reads = 0;
    int closes = 0;
    std::size_t furthestByte = 0; // how far into a file any read reached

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
