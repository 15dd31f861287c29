// The track set and the loading of track files.
#include "sync.h"
#include "syncTestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Inheriting the memory set lets the test bodies use files and set directly. GoogleTest builds a
// new fixture for each test, so counters, files and tracks start afresh, and the base's destructor
// releases the set.
class SyncTrackSetTest : public testing::Test, protected MemoryTrackSet {
protected:
    // Loads a file through a track record of the test's own, so that the
    // loader's result can be seen.
    int load(const std::string& bytes, SyncTrack& track) {
        // The name is what the loader composes from the set "sync" and the track "t". Adding it
        // again replaces the bytes, so one test can load many cases in turn.
        files.add("sync_t.track", bytes);
        // The record holds a pointer to this name, so the array is static to outlive the call.
        static char name[] = "t";
        track = {name, nullptr, 0};
        // The record is not one of the set's tracks, so releasing the set does not free its keys;
        // the caller must.
        return readTrackFile(set, &track);
    }
};

TEST(SyncTrackSetCreate, CopiesTheNameAndStartsEmptyOnTheRuntimeFileOperations) {
    char name[] = "sync";
    SyncTrackSet* set = createTrackSet(name);
    ASSERT_NE(set, nullptr);
    // Changing the caller's buffer after creation shows that the set holds a copy of the name.
    name[0] = 'X';
    EXPECT_STREQ(set->baseName, "sync");
    EXPECT_EQ(set->tracks, nullptr);
    EXPECT_EQ(set->trackCount, 0);
    EXPECT_EQ(set->openFile, static_cast<SyncOpenFile>(syncOpenRegularFile));
    EXPECT_EQ(set->readFile, static_cast<SyncReadFile>(std::fread));
    EXPECT_EQ(set->closeFile, static_cast<SyncCloseFile>(std::fclose));
    EXPECT_EQ(trackIndex(set, "s1"), -1);
    releaseTrackSet(set);
}

TEST_F(SyncTrackSetTest, TracksAreKeptInTheOrderFirstAskedForAndFoundByExactName) {
    SyncTrack* s2 = getTrack(set, "s2");
    SyncTrack* s1 = getTrack(set, "s1");
    SyncTrack* upper = getTrack(set, "S1");
    ASSERT_EQ(set->trackCount, 3);
    EXPECT_EQ(set->tracks[0], s2);
    EXPECT_EQ(set->tracks[1], s1);
    EXPECT_EQ(set->tracks[2], upper);
    EXPECT_STREQ(upper->name, "S1");
    EXPECT_EQ(trackIndex(set, "s1"), 1);
    EXPECT_EQ(trackIndex(set, "S1"), 2);
    // "s" and "s10" are a shortened and a lengthened "s1", so a comparison of prefixes alone would
    // find a track here.
    EXPECT_EQ(trackIndex(set, "s"), -1);
    EXPECT_EQ(trackIndex(set, "s10"), -1);
    // No file was added, yet the names are logged, because the log is written before the lookup.
    EXPECT_EQ(files.opened, (std::vector<std::string>{"sync_s2.track", "sync_s1.track", "sync_S1.track"}));
    EXPECT_EQ(files.modes, (std::vector<std::string>{"rb", "rb", "rb"}));
}

TEST_F(SyncTrackSetTest, AskingTwiceGivesTheSameTrackAndReadsTheFileOnce) {
    files.add("sync_s1.track", trackFile(2, {{0, 1.0f, 1}, {16, 2.0f, 0}}));
    SyncTrack* first = getTrack(set, "s1");
    int opens = files.opens;
    // How many reads a load takes is the loader's affair, so the count is compared with itself
    // after the second call and not with a fixed number.
    int reads = files.reads;
    SyncTrack* second = getTrack(set, "s1");
    EXPECT_EQ(first, second);
    EXPECT_EQ(set->trackCount, 1);
    EXPECT_EQ(files.opens, 1);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(files.reads, reads);
    EXPECT_EQ(files.closes, 1);
    EXPECT_EQ(second->keyCount, 2);
}

TEST_F(SyncTrackSetTest, AMissingFileLeavesATrackWithoutKeysInTheSetAndIsNotTriedAgain) {
    SyncTrack* track = getTrack(set, "s4");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->keys, nullptr);
    EXPECT_EQ(track->keyCount, 0);
    // The track stays in the set although its load failed, so the second request finds it by name
    // and does not open the file that has appeared since.
    EXPECT_EQ(trackIndex(set, "s4"), 0);
    files.add("sync_s4.track", trackFile(1, {{0, 5.0f, 0}})); // appears too late
    EXPECT_EQ(getTrack(set, "s4"), track);
    EXPECT_EQ(files.opens, 1);
    EXPECT_EQ(track->keyCount, 0);
    EXPECT_EQ(trackValue(track, 3.0), 0.0);
}

// In the sanitized build the leak check fails this test for anything that
// the release leaves allocated (the allocation test counts it in the plain
// build).
TEST_F(SyncTrackSetTest, ReleaseTrackSetFreesASetWithTracksWithAndWithoutKeys) {
    // A set apart from the fixture's, so that the test itself decides when it is released; both
    // use the same files in memory.
    SyncTrackSet* own = createTrackSet("sync");
    ASSERT_NE(own, nullptr);
    files.install(own);
    files.add("sync_a.track", trackFile(2, {{0, 1.0f, 1}, {16, 2.0f, 0}}));
    files.add("sync_b.track", trackFile(1, {{0, 5.0f, 0}}));
    EXPECT_EQ(getTrack(own, "a")->keyCount, 2);
    EXPECT_EQ(getTrack(own, "b")->keyCount, 1);
    EXPECT_EQ(getTrack(own, "none")->keyCount, 0);
    ASSERT_EQ(own->trackCount, 3);
    releaseTrackSet(own);
    // Releasing a null set must be harmless.
    releaseTrackSet(nullptr);
}

// One file and what loading it must give: a result of 0 with exactly these keys, or -1 with none.
struct FileCase {
    const char* what;
    std::string bytes;
    int result;
    std::vector<SyncKey> keys;
    std::size_t bytesRead; // the loader never reads past the records
};

// The sizes follow from a 4-byte count and 9-byte records: two records end at 4 + 2 * 9 = 22, four
// at 40, and a record cut to 8 bytes ends the file at 12. A negative count must stop the loader
// after its 4 bytes. Kind bytes are signed, so 0xFF loads as -1, and unknown kinds are kept, not
// refused.
std::vector<FileCase> fileCases() {
    using K = SyncInterpolation;
    std::string twoRecords = trackFile(2, {{-5, 1.5f, 1}, {7, -2.25f, 3}});
    return {
        {"an empty file", "", 0, {}, 0},
        {"only a count of 0", trackFile(0, {}), 0, {}, 4},
        {"a count of 0 and more bytes", trackFile(0, {}, "abcdefghi"), 0, {}, 4},
        {"two records", twoRecords, 0, {{-5, 1.5f, K::Linear}, {7, -2.25f, K::Quadratic}}, 22},
        {"bytes after the last record", twoRecords + "xyz", 0, {{-5, 1.5f, K::Linear}, {7, -2.25f, K::Quadratic}}, 22},
        {"kind bytes 0xFF, 0x80, 0x7F, 7",
         trackFile(4, {{0, 0.0f, -1}, {1, 0.0f, -128}, {2, 0.0f, 127}, {3, 0.0f, 7}}),
         0,
         {{0, 0.0f, K{-1}}, {1, 0.0f, K{-128}}, {2, 0.0f, K{127}}, {3, 0.0f, K{7}}},
         40},
        {"a file cut inside its count", std::string("\x01\x00", 2), -1, {}, 2},
        {"a file cut after one of three records", trackFile(3, {{0, 1.0f, 0}}), -1, {}, 13},
        {"a file cut inside a record", trackFile(1, {}, std::string(8, '\0')), -1, {}, 12},
        {"a negative count", trackFile(-1, {{0, 1.0f, 0}}), -1, {}, 4},
        {"the lowest count", trackFile(INT32_MIN, {}), -1, {}, 4},
        {"a count far beyond the file", trackFile(INT32_MAX, {{0, 1.0f, 0}}), -1, {}, 13},
    };
}

TEST_F(SyncTrackSetTest, TrackFilesLoadExactlyTheirRecordsOrNothing) {
    for (const FileCase& c : fileCases()) {
        SCOPED_TRACE(c.what);
        // This mark only grows during reads, so without the reset a longer earlier file would hide
        // how far the current case was read.
        files.furthestByte = 0;
        SyncTrack track;
        EXPECT_EQ(load(c.bytes, track), c.result);
        // An assertion, because the loop below indexes the loaded keys by the expected count.
        ASSERT_EQ(track.keyCount, static_cast<std::int32_t>(c.keys.size()));
        // A valid file with a count of 0 must also leave a null pointer, not an empty allocation.
        EXPECT_EQ(track.keys == nullptr, c.keys.empty());
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(track.keys[i].row, c.keys[i].row) << "key " << i;
            EXPECT_EQ(track.keys[i].value, c.keys[i].value) << "key " << i;
            EXPECT_EQ(track.keys[i].interpolation, c.keys[i].interpolation) << "key " << i;
        }
        EXPECT_EQ(files.furthestByte, c.bytesRead);
        // Failed loads must close their file as well.
        EXPECT_EQ(files.openHandles(), 0);
        std::free(track.keys);
    }
}

TEST_F(SyncTrackSetTest, AFaultyFileStillGivesAUsableTrackThroughGetTrack) {
    // The count promises five records but two follow. If those two were kept, row 4 would give
    // 1.5, halfway from 1 to 2; the 0 expected below shows that they are dropped.
    files.add("sync_s1.track", trackFile(5, {{0, 1.0f, 1}, {8, 2.0f, 1}}));
    SyncTrack* track = getTrack(set, "s1");
    EXPECT_EQ(track->keyCount, 0);
    EXPECT_EQ(track->keys, nullptr);
    EXPECT_EQ(trackIndex(set, "s1"), 0);
    EXPECT_EQ(trackValue(track, 4.0), 0.0);
}

// The longest name fits the 260-character buffer with its terminator; one
// more character is refused rather than cut, so no other file is opened.
TEST_F(SyncTrackSetTest, AComposedNameOfMoreThan259CharactersIsRefusedWithoutOpening) {
    // The length is that of the whole composed name. The file holds one key, so the expected
    // number of opens is also the expected number of keys.
    struct {
        std::size_t length;
        int opens;
    } cases[] = {{258, 1}, {259, 1}, {260, 0}, {600, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(c.length);
        // The suffix "_t.track" takes 8 characters, so a length of 259 needs a base of 251 and
        // fills the buffer to 260 with the terminator.
        std::string base(c.length - std::string("_t.track").size(), 'b');
        SyncTrackSet* longSet = createTrackSet(base.c_str());
        files.install(longSet);
        std::string name = base + "_t.track";
        files.add(name, trackFile(1, {{0, 3.0f, 0}}));
        // Opens are counted even when the file is not found, so 0 means that no open was tried.
        // Clearing the log makes its first entry belong to this case.
        files.opens = 0;
        files.opened.clear();
        SyncTrack* track = getTrack(longSet, "t");
        EXPECT_EQ(files.opens, c.opens);
        EXPECT_EQ(track->keyCount, c.opens);
        if (c.opens == 1) {
            EXPECT_EQ(files.opened[0], name);
        }
        releaseTrackSet(longSet);
    }
}

// The real file operations: names relative to the working directory.
class SyncTrackFilesOnDisk : public testing::Test {
protected:
    fs::path previous;
    TemporaryFolder folder{"syncTrackSet"};

    void SetUp() override {
        // Saved before the assertion, since GoogleTest runs TearDown even when SetUp fails and it
        // needs a directory to return to.
        previous = fs::current_path();
        ASSERT_FALSE(folder.path.empty());
        fs::current_path(folder.path);
    }
    // The working directory belongs to the whole process, so a test that left it changed would
    // affect those that follow.
    void TearDown() override { fs::current_path(previous); }
};

TEST_F(SyncTrackFilesOnDisk, TheSetSyncReadsSyncUnderscoreNameDotTrackFromTheWorkingDirectory) {
    writeFile("sync_s1.track", trackFile(2, {{0, 10.0f, 1}, {16, 20.0f, 0}}));
    // This needs a file system that tells upper from lower case; otherwise it would overwrite
    // sync_s1.track.
    writeFile("sync_S1.track", trackFile(1, {{0, -7.0f, 0}}));
    fs::create_directory("data");
    writeFile("data/sync_s2.track", trackFile(1, {{0, 1.0f, 0}}));
    // No memory files are installed here, so the set keeps the runtime's file operations.
    SyncTrackSet* set = createTrackSet("sync");
    SyncTrack* lower = getTrack(set, "s1");
    SyncTrack* upper = getTrack(set, "S1");
    SyncTrack* inData = getTrack(set, "s2");
    EXPECT_NE(lower, upper);
    EXPECT_EQ(lower->keyCount, 2);
    // Row 8 is halfway through the linear segment from 10 to 20.
    EXPECT_EQ(trackValue(lower, 8.0), 15.0);
    EXPECT_EQ(upper->keyCount, 1);
    EXPECT_EQ(trackValue(upper, 8.0), -7.0);
    EXPECT_EQ(inData->keyCount, 0); // no data-folder prefix
    EXPECT_EQ(set->trackCount, 3);
    releaseTrackSet(set);
}

} // namespace

namespace {

// What is not a regular file is refused at once: a pipe nobody writes would
// hold the load (and the piece's set-up) for ever, /dev/zero would feed it
// without end, and a folder would read as a track without keys.
TEST_F(SyncTrackFilesOnDisk, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    // Asserted, because without the pipe the load would fail merely for a missing file and prove
    // nothing. The mode lets the owner read and write, so permissions are not the cause of the
    // refusal.
    ASSERT_EQ(::mkfifo("sync_pipe.track", 0600), 0);
    fs::create_directory("sync_folder.track");
    // The name is a link, so the refusal has to depend on what it points to.
    fs::create_symlink("/dev/zero", "sync_zero.track");
    writeFile("sync_file.track", trackFile(1, {{0, 3.0f, 0}}));
    SyncTrackSet* set = createTrackSet("sync");
    for (const char* name : {"pipe", "folder", "zero"}) {
        SCOPED_TRACE(name);
        // A record of the test's own shows the loader's -1, which getTrack does not return.
        SyncTrack track = {const_cast<char*>(name), nullptr, 0};
        EXPECT_EQ(readTrackFile(set, &track), -1);
        EXPECT_EQ(track.keyCount, 0);
    }
    EXPECT_EQ(getTrack(set, "file")->keyCount, 1) << "a regular file still loads";
    // Cleared first, so that the EISDIR below can only come from this call.
    errno = 0;
    EXPECT_EQ(syncOpenRegularFile("sync_folder.track", "rb"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    releaseTrackSet(set);
}

} // namespace
