#include "sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Track files are little-endian and fields are read straight into memory.
static_assert(std::endian::native == std::endian::little, "track files are read on little-endian machines only");
static_assert(sizeof(float) == 4 && sizeof(std::int32_t) == 4);

namespace {

// Shared by every load of every set; the reason loading is not re-entrant.
char fileName[syncMaxFileName + 1];

// Handed out when memory runs out, so callers always get a usable track.
char emptyName[] = "";
SyncTrack emptyTrack = {emptyName, nullptr, 0};

// Keys are collected in steps, so a count the file cannot back costs no
// more memory than the records actually read.
constexpr std::int32_t firstKeyCapacity = 64;

char* copyText(const char* text) {
    std::size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

SyncTrack* sharedEmptyTrack() {
    emptyTrack.keys = nullptr;
    emptyTrack.keyCount = 0;
    return &emptyTrack;
}

// Refuses a name that does not fit instead of cutting it: a cut name
// would open some other file.
bool composeFileName(const char* baseName, const char* trackName) {
    int length = std::snprintf(fileName, sizeof fileName, "%s_%s.track", baseName, trackName);
    return length >= 0 && length <= syncMaxFileName;
}

enum class CountRead { Empty, Cut, Read };

// Read as four single bytes so that an empty file (a track without keys)
// can be told from one cut inside its count.
CountRead readKeyCount(const SyncTrackSet* set, FILE* file, std::int32_t* count) {
    unsigned char bytes[4];
    std::size_t got = set->readFile(bytes, 1, sizeof bytes, file);
    if (got == 0) {
        return CountRead::Empty;
    }
    if (got != sizeof bytes) {
        return CountRead::Cut;
    }
    std::memcpy(count, bytes, sizeof bytes);
    return CountRead::Read;
}

// Field by field: the record is packed (9 bytes), the key in memory is not.
bool readKey(const SyncTrackSet* set, FILE* file, SyncKey* key) {
    std::int8_t kind = 0;
    if (set->readFile(&key->row, 4, 1, file) != 1 || set->readFile(&key->value, 4, 1, file) != 1 ||
        set->readFile(&kind, 1, 1, file) != 1) {
        return false;
    }
    key->interpolation = static_cast<SyncInterpolation>(kind);
    return true;
}

bool growKeys(SyncKey** keys, std::int32_t* capacity, std::int32_t count) {
    std::int32_t next =
        *capacity == 0 ? std::min(count, firstKeyCapacity) : (*capacity > count / 2 ? count : *capacity * 2);
    void* grown = std::realloc(*keys, static_cast<std::size_t>(next) * sizeof(SyncKey));
    if (grown == nullptr) {
        return false;
    }
    *keys = static_cast<SyncKey*>(grown);
    *capacity = next;
    return true;
}

// All count records, or nothing: the array ends up exactly count long.
bool readKeys(const SyncTrackSet* set, FILE* file, std::int32_t count, SyncKey** result) {
    SyncKey* keys = nullptr;
    std::int32_t capacity = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        SyncKey key;
        if (!readKey(set, file, &key) || (i == capacity && !growKeys(&keys, &capacity, count))) {
            std::free(keys);
            return false;
        }
        keys[i] = key;
    }
    *result = keys;
    return true;
}

} // namespace

FILE* syncOpenRegularFile(const char* path, const char* mode) {
    int file = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        return nullptr;
    }
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        int fault = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(file);
        errno = fault;
        return nullptr;
    }
    // Reads of a regular file never wait anyway; the flag only kept the
    // open from waiting for a pipe's writer.
    ::fcntl(file, F_SETFL, ::fcntl(file, F_GETFL) & ~O_NONBLOCK);
    FILE* stream = ::fdopen(file, mode);
    if (stream == nullptr) {
        ::close(file);
    }
    return stream;
}

SyncTrackSet* createTrackSet(const char* baseName) {
    if (baseName == nullptr) {
        return nullptr;
    }
    SyncTrackSet* set = static_cast<SyncTrackSet*>(std::malloc(sizeof(SyncTrackSet)));
    if (set == nullptr) {
        return nullptr;
    }
    set->baseName = copyText(baseName);
    if (set->baseName == nullptr) {
        std::free(set);
        return nullptr;
    }
    set->tracks = nullptr;
    set->trackCount = 0;
    set->openFile = syncOpenRegularFile;
    set->readFile = std::fread;
    set->closeFile = std::fclose;
    return set;
}

void releaseTrackSet(SyncTrackSet* set) {
    if (set == nullptr) {
        return;
    }
    for (std::int32_t i = 0; i < set->trackCount; ++i) {
        std::free(set->tracks[i]->keys);
        std::free(set->tracks[i]->name);
        std::free(set->tracks[i]);
    }
    std::free(set->tracks);
    std::free(set->baseName);
    std::free(set);
}

std::int32_t trackIndex(const SyncTrackSet* set, const char* name) {
    if (set == nullptr || name == nullptr) {
        return -1;
    }
    for (std::int32_t i = 0; i < set->trackCount; ++i) {
        if (std::strcmp(set->tracks[i]->name, name) == 0) {
            return i;
        }
    }
    return -1;
}

SyncTrack* getTrack(SyncTrackSet* set, const char* name) {
    if (set == nullptr || name == nullptr) {
        return sharedEmptyTrack();
    }
    std::int32_t index = trackIndex(set, name);
    if (index >= 0) {
        return set->tracks[index];
    }
    if (set->trackCount == INT32_MAX) {
        return sharedEmptyTrack();
    }
    SyncTrack* track = static_cast<SyncTrack*>(std::malloc(sizeof(SyncTrack)));
    char* nameCopy = track != nullptr ? copyText(name) : nullptr;
    std::size_t entries = static_cast<std::size_t>(set->trackCount) + 1;
    // An array of pointers to tracks, so the size of a pointer is meant.
    void* tracks = nameCopy != nullptr
                       ? std::realloc(set->tracks, entries * sizeof(SyncTrack*)) // NOLINT(bugprone-sizeof-expression)
                       : nullptr;
    if (tracks == nullptr) {
        std::free(nameCopy);
        std::free(track);
        return sharedEmptyTrack();
    }
    *track = {nameCopy, nullptr, 0};
    set->tracks = static_cast<SyncTrack**>(tracks);
    set->tracks[set->trackCount] = track;
    set->trackCount += 1;
    readTrackFile(set, track);
    return track;
}

int readTrackFile(SyncTrackSet* set, SyncTrack* track) {
    if (!composeFileName(set->baseName, track->name)) {
        return -1;
    }
    FILE* file = set->openFile(fileName, "rb");
    if (file == nullptr) {
        return -1;
    }
    std::int32_t count = 0;
    CountRead countRead = readKeyCount(set, file, &count);
    SyncKey* keys = nullptr;
    bool complete = countRead == CountRead::Empty ||
                    (countRead == CountRead::Read && count >= 0 && readKeys(set, file, count, &keys));
    set->closeFile(file);
    if (!complete) {
        return -1;
    }
    track->keys = keys;
    track->keyCount = count;
    return 0;
}
