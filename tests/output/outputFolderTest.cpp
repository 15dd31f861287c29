// OutputFolder, files written into a hidden folder of the run's own and
// moved in together: links planted at the files' names are replaced, never
// followed; a run that stops puts its folder beside the output under the
// first free name of FOLDER.partial, -2, -3, ...; a failed move keeps the
// files not moved; a folder the run made goes with a discard.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "folderContents.h"
#include "outputFile.h"
#include "temporaryFolder.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> frameNames = {"000001.png", "000002.png", "000003.png"};

// The frames written into the folder's run folder, each whole.
void addFrames(OutputFolder& frames) {
    for (const std::string& name : frameNames) {
        OutputFile out;
        std::string fault;
        ASSERT_TRUE(frames.openFile(name, out, fault)) << fault;
        ASSERT_TRUE(out.write("frame " + name, fault)) << fault;
        ASSERT_TRUE(frames.addFile(name, out, fault)) << fault;
    }
}

std::map<std::string, std::string> withFrames(std::map<std::string, std::string> seen) {
    for (const std::string& name : frameNames) seen[name] = "=frame " + name;
    return seen;
}

TEST(OutputFolder, FilesMoveInTogetherOverWhatIsThere) {
    TemporaryFolder folder;
    plant(folder.path, {"frames", "/"});
    const fs::path out = folder.path / "frames";
    plant(out, {"precious", "=the user's"});
    plant(out, {"000001.png", "->precious"});
    plant(out, {"000003.png", "=old"});
    const auto before = contents(out);
    OutputFolder frames("the frames");
    std::string fault;
    ASSERT_TRUE(frames.open(out.string(), "capture", fault)) << fault;
    EXPECT_EQ(frames.path(), out.string() + "/");
    EXPECT_EQ(frames.stagingPath().rfind(out.string() + "/.capture-", 0), 0u) << frames.stagingPath();
    addFrames(frames);
    EXPECT_EQ(frames.names(), frameNames);
    auto staged = contents(out);
    staged.erase(fs::path(frames.stagingPath()).parent_path().filename().string());
    EXPECT_EQ(staged, before) << "nothing moves in before commit";
    ASSERT_TRUE(frames.checkPlace(fault)) << fault;
    size_t moved = 0;
    ASSERT_TRUE(frames.commit(fault, moved)) << fault;
    EXPECT_EQ(moved, 3u);
    EXPECT_EQ(contents(out), withFrames(before)) << "the run's folder is gone, the link replaced";
}

// A stopped run's folder beside the output, under a name nothing has;
// the output folder, made by the run, goes when nothing is left in it.
TEST(OutputFolder, AStoppedRunTakesTheFirstFreePartialName) {
    struct Case {
        const char* what;
        std::vector<Plant> planted; // beside the output folder
        std::string placed;
    };
    const Case cases[] = {
        {"free", {}, "frames.partial"},
        {"taken", {{"frames.partial", "/"}, {"frames.partial-2", "->nowhere"}}, "frames.partial-3"},
        {"aFileThere", {{"frames.partial", "=mine"}}, "frames.partial-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        for (const Plant& p : c.planted) plant(folder.path, p);
        const auto before = contents(folder.path);
        OutputFolder frames("the frames");
        std::string fault, placed;
        ASSERT_TRUE(frames.open(folder / "frames/", "capture", fault)) << fault;
        addFrames(frames);
        frames.commitBeside(".partial", placed);
        EXPECT_EQ(placed, folder / c.placed + "/");
        auto expected = before;
        expected[c.placed] = "/";
        EXPECT_EQ(contents(folder.path), expected) << "the folder that open made is gone";
        EXPECT_EQ(contents(fs::path(placed)), withFrames({}));
        frames.discard();
        EXPECT_EQ(contents(fs::path(placed)), withFrames({})) << "placed files are not the run's to remove";
    }
}

TEST(OutputFolder, ADiscardLeavesTheFolderAsItWas) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "an existing folder" : "a folder the run made");
        TemporaryFolder folder;
        if (existed) plant(folder.path, {"frames", "/"});
        const auto before = contents(folder.path);
        {
            OutputFolder frames;
            std::string fault;
            ASSERT_TRUE(frames.open(folder / "frames", "capture", fault)) << fault;
            addFrames(frames);
        }
        EXPECT_EQ(contents(folder.path), before);
        if (existed) {
            EXPECT_EQ(contents(folder.path / "frames"), (std::map<std::string, std::string>{}));
        }
    }
}

// A place that changed while the files were written is found before
// commit; a move that fails keeps the files from it on in the run's folder.
TEST(OutputFolder, APlaceThatChangedIsFoundAndWhatIsNotMovedIsKept) {
    TemporaryFolder folder;
    OutputFolder gone("the frames"), blocked("the frames");
    std::string fault;
    ASSERT_TRUE(gone.open(folder / "gone/", "capture", fault)) << fault;
    ASSERT_TRUE(blocked.open(folder / "blocked/", "capture", fault)) << fault;
    addFrames(gone);
    addFrames(blocked);
    fs::remove_all(gone.stagingPath());
    EXPECT_FALSE(gone.checkPlace(fault));
    EXPECT_EQ(fault,
              "cannot write " + folder / "gone/" + ": it was removed or moved away while the frames were written");
    plant(folder.path / "blocked", {"000002.png", "/"});
    plant(folder.path / "blocked/000002.png", {"inside", "=mine"});
    EXPECT_FALSE(blocked.checkPlace(fault));
    EXPECT_EQ(fault, "cannot write " + folder / "blocked/000002.png" + ": Is a directory");
    const std::string staging = blocked.stagingPath();
    size_t moved = 0;
    EXPECT_FALSE(blocked.commit(fault, moved));
    EXPECT_EQ(fault, "cannot write " + folder / "blocked/000002.png" + ": Is a directory");
    EXPECT_EQ(moved, 1u);
    EXPECT_EQ(blocked.keptIn(), staging);
    blocked.discard();
    EXPECT_EQ(contents(fs::path(staging)), (std::map<std::string, std::string>{{"000002.png", "=frame 000002.png"},
                                                                               {"000003.png", "=frame 000003.png"}}));
    EXPECT_EQ(readFile(folder / "blocked/000001.png"), "frame 000001.png");
}

// In place, each file has its name once whole and keeps it however the run
// ends.
TEST(OutputFolder, InPlaceEveryFileStays) {
    TemporaryFolder folder;
    {
        OutputFolder frames;
        std::string fault;
        ASSERT_TRUE(frames.openInPlace(folder / "frames", fault)) << fault;
        EXPECT_EQ(frames.stagingPath(), folder / "frames/");
        addFrames(frames);
    }
    EXPECT_EQ(contents(folder.path / "frames"), withFrames({}));
}

// A file of the folder takes its name whatever is there: a link (to a
// device, to a user's file, to a folder), a pipe with no reader (which
// would block a writer that opened it). Nothing is opened through the
// name, what a link led to stays as it was, and a folder there is refused.
TEST(OutputFolder, AFileReplacesWhateverIsAtItsName) {
    struct Case {
        const char* what;
        void (*plant)(const std::string& at, const std::string& folder);
        bool writes = true;
    };
    const Case cases[] = {
        {"a link to /dev/zero", [](const std::string& at, const std::string&) { fs::create_symlink("/dev/zero", at); }},
        {"a link to a user's file",
         [](const std::string& at, const std::string& folder) { fs::create_symlink(folder + "/precious", at); }},
        {"a link to a folder",
         [](const std::string& at, const std::string& folder) { fs::create_symlink(folder + "/aFolder", at); }},
        {"a pipe", [](const std::string& at, const std::string&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
        {"a folder", [](const std::string& at, const std::string&) { fs::create_directory(at); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        writeText(folder / "precious", "the user's");
        fs::create_directory(folder.path / "aFolder");
        fs::create_directory(folder.path / "frames");
        const std::string at = folder / "frames/000001.png";
        c.plant(at, folder.string());
        OutputFolder frames;
        std::string fault, checked;
        ASSERT_TRUE(frames.openInPlace(folder / "frames", fault)) << fault;
        EXPECT_EQ(OutputFile::checkOpen(at, checked, true), c.writes) << checked;
        OutputFile out;
        ASSERT_EQ(frames.openFile("000001.png", out, fault), c.writes) << fault;
        EXPECT_EQ(checked, fault) << "the check fails as open does";
        if (!c.writes) continue;
        ASSERT_TRUE(out.write("frame", fault)) << fault;
        ASSERT_TRUE(frames.addFile("000001.png", out, fault)) << fault;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
        EXPECT_EQ(readFile(at), "frame");
        EXPECT_EQ(readFile(folder / "precious"), "the user's");
        EXPECT_TRUE(fs::is_empty(folder.path / "aFolder"));
    }
}

// What a run that only checks finds, against what open finds: the same
// verdict and the same words, and nothing made.
TEST(OutputFolder, ACheckFindsWhatOpenFinds) {
    TemporaryFolder folder;
    writeText(folder / "file", "a file");
    fs::create_directory(folder.path / "there");
    for (const std::string name : {"there/", "new/deeper/", "file/", "file/below/"}) {
        SCOPED_TRACE(name);
        std::string checked, fault;
        const bool fit = OutputFolder::checkOpen(folder / name, checked);
        EXPECT_FALSE(fs::exists(folder.path / "new")) << "a check makes nothing";
        OutputFolder frames;
        EXPECT_EQ(frames.openInPlace(folder / name, fault), fit) << fault;
        EXPECT_EQ(checked, fault);
        frames.discard();
        fs::remove_all(folder.path / "new");
    }
}

} // namespace
