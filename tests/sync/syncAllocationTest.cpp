// The track set when memory runs out. The runtime's allocator is wrapped
// here so that one chosen allocation fails; this program holds nothing
// else, since the wrap covers all of it.
#include "sync.h"
#include "syncTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// These wrappers replace the program's malloc, realloc and free, so that the tests can make one
// numbered allocation fail and see which blocks stay held. A test calls startCounting with the
// number to fail, makes one call into the track code, then clears counting before it asserts,
// because gtest allocates too. The __libc_ functions declared here are glibc's own entry points;
// the wrappers go through them, as calling malloc inside malloc would recurse.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);
extern "C" void __libc_free(void* pointer);

namespace {

bool counting = false;
int failAt = 0; // the allocation to fail, counting from 1; 0 fails none
int seen = 0;
void* live[256]; // what the counted allocations still hold
int liveCount = 0;

bool counted() { return counting && testMachineryDepth == 0; }

bool shouldFail() { return ++seen == failAt; }

// The last entry fills the gap, as order does not matter. Pointers taken before counting began are
// not found and change nothing.
void forget(void* pointer) {
    auto end = live + liveCount;
    auto found = std::find(live, end, pointer);
    if (found != end) {
        *found = live[--liveCount];
    }
}

void remember(void* pointer) {
    if (pointer != nullptr && liveCount < 256) {
        live[liveCount++] = pointer;
    }
}

void startCounting(int failing) {
    counting = true;
    failAt = failing;
    seen = 0;
    liveCount = 0;
}

} // namespace

extern "C" void* malloc(std::size_t size) noexcept {
    if (!counted()) {
        return __libc_malloc(size);
    }
    void* pointer = shouldFail() ? nullptr : __libc_malloc(size);
    remember(pointer);
    return pointer;
}

extern "C" void* realloc(void* pointer, std::size_t size) noexcept {
    if (!counted()) {
        return __libc_realloc(pointer, size);
    }
    // The failure comes before the old block is touched or forgotten: a failed realloc leaves that
    // block allocated, and its owner must still free it.
    if (shouldFail()) {
        return nullptr;
    }
    void* moved = __libc_realloc(pointer, size);
    forget(pointer);
    remember(moved);
    return moved;
}

extern "C" void free(void* pointer) noexcept {
    if (counted()) {
        forget(pointer);
    }
    __libc_free(pointer);
}

namespace {

class SyncAllocationTest : public testing::Test, protected MemoryTrackSet {
protected:
    void SetUp() override {
        std::vector<TrackRecord> many;
        for (int i = 0; i < 100; ++i) {
            many.push_back({i * 4, static_cast<float>(i), 1});
        }
        files.add("sync_s1.track", trackFile(2, {{0, 1.0f, 1}, {16, 3.0f, 0}}));
        files.add("sync_many.track", trackFile(100, many));
    }
    void TearDown() override { counting = false; }
};

// Allocations of getTrack for a new track, in order: the record, its name,
// the grown list of tracks, then the key array in steps (64 keys first).
TEST_F(SyncAllocationTest, ATrackThatCannotBeMadeIsAUsableTrackWithoutKeysOutsideTheSet) {
    for (int failing : {1, 2, 3}) {
        SCOPED_TRACE(failing);
        startCounting(failing);
        SyncTrack* track = getTrack(set, "s1");
        counting = false;
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->keys, nullptr);
        EXPECT_EQ(track->keyCount, 0);
        EXPECT_EQ(trackValue(track, 8.0), 0.0);
        EXPECT_EQ(set->trackCount, 0);
        EXPECT_EQ(trackIndex(set, "s1"), -1);
        EXPECT_EQ(liveCount, 0) << "nothing stays allocated";
    }
    SyncTrack* track = getTrack(set, "s1"); // memory is back: the file is read now
    EXPECT_EQ(set->trackCount, 1);
    EXPECT_EQ(trackValue(track, 8.0), 2.0);
}

TEST_F(SyncAllocationTest, AKeyArrayThatCannotBeMadeLeavesTheTrackInTheSetWithoutKeys) {
    struct {
        const char* name;
        int failing;
    } cases[] = {{"s1", 4}, {"many", 4}, {"many", 5}};
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.name) + " failing " + std::to_string(c.failing));
        SyncTrackSet* own = createTrackSet("sync");
        files.install(own);
        startCounting(c.failing);
        SyncTrack* track = getTrack(own, c.name);
        counting = false;
        ASSERT_EQ(own->trackCount, 1);
        EXPECT_EQ(track, own->tracks[0]);
        EXPECT_EQ(track->keys, nullptr);
        EXPECT_EQ(track->keyCount, 0);
        EXPECT_EQ(files.openHandles(), 0);
        EXPECT_EQ(liveCount, 3) << "only the record, its name and the list of tracks stay";
        releaseTrackSet(own);
    }
}

TEST_F(SyncAllocationTest, WithMemoryEnoughEveryKeyIsRead) {
    // Loading 100 keys takes five allocations, so the sixth, which would fail, is never reached.
    startCounting(6);
    SyncTrack* track = getTrack(set, "many");
    counting = false;
    EXPECT_EQ(track->keyCount, 100);
    EXPECT_EQ(trackValue(track, 398.0), 99.0);
}

// A set made with all its allocations counted: the set and its base name,
// the list of tracks, each track's record and name, and the key arrays of
// the two files that load (the hundred keys come in two steps, one realloc).
TEST_F(SyncAllocationTest, ReleasingASetFreesAllThatItsTracksAndKeysHold) {
    startCounting(0);
    SyncTrackSet* own = createTrackSet("sync");
    files.install(own);
    EXPECT_EQ(getTrack(own, "s1")->keyCount, 2);
    EXPECT_EQ(getTrack(own, "many")->keyCount, 100);
    EXPECT_EQ(getTrack(own, "missing")->keyCount, 0);
    EXPECT_EQ(liveCount, 2 + 1 + 3 * 2 + 2) << "what the set holds";
    releaseTrackSet(own);
    releaseTrackSet(nullptr);
    counting = false;
    EXPECT_EQ(liveCount, 0) << "left allocated after the release";
}

// The track given out when memory ran out is no set's: releasing the set
// that was asked for it leaves it usable.
TEST_F(SyncAllocationTest, ReleasingASetLeavesTheTrackGivenWhenMemoryRanOut) {
    SyncTrackSet* own = createTrackSet("sync");
    files.install(own);
    startCounting(1);
    SyncTrack* shared = getTrack(own, "s1");
    counting = false;
    ASSERT_EQ(own->trackCount, 0);
    releaseTrackSet(own);
    EXPECT_EQ(shared->keyCount, 0);
    EXPECT_EQ(trackValue(shared, 8.0), 0.0);
    EXPECT_EQ(getTrack(nullptr, "s1"), shared);
}

TEST(SyncAllocationCreate, ASetThatCannotBeMadeIsNullAndLeavesNothingAllocated) {
    // When the second allocation fails, the first has already succeeded and must be given back.
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        startCounting(failing);
        SyncTrackSet* set = createTrackSet("sync");
        counting = false;
        EXPECT_EQ(set, nullptr);
        EXPECT_EQ(liveCount, 0);
    }
}

TEST(SyncAllocationCreate, GetTrackOnASetThatWasNotMadeGivesATrackWithoutKeys) {
    SyncTrack* track = getTrack(nullptr, "s1");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->keyCount, 0);
    EXPECT_EQ(trackValue(track, 1.0), 0.0);
}

} // namespace
