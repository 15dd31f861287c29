// OutputSet, files put into place all or none: a set whose commit fails at
// its first, middle or last file leaves the folder as it was, byte for byte
// and link for link (an old file put back, a new one gone, no name of the
// set's own left), and one that succeeds replaces links at its names
// without following them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "folderContents.h"
#include "outputFile.h"
#include "temporaryFolder.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> trackNames = {"a.track", "b.track", "c.track"};

// The named aside file of output name in folder: the hidden ".STEM.*.part".
std::string asideOf(const fs::path& folder, const std::string& name) {
    const std::string stem = "." + fs::path(name).stem().string() + ".";
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string seen = entry.path().filename().string();
        if (seen.rfind(stem, 0) == 0 && seen.find(".part") != std::string::npos) return entry.path().string();
    }
    return "";
}

TEST(OutputSet, EveryFileIsReplacedOrNone) {
    struct Case {
        const char* what;
        std::vector<Plant> planted;
        int spoiled; // the file whose aside file goes before commit; -1: none
    };
    const std::vector<Plant> oldFiles = {{"precious", "=the user's"}, {"a.track", "->precious"}, {"c.track", "=old c"}};
    const Case cases[] = {
        {"allNew", {}, -1},
        {"replacesFilesAndLinks", oldFiles, -1},
        {"failsAtTheFirst", oldFiles, 0},
        {"failsInTheMiddle", oldFiles, 1},
        {"failsAtTheLast", oldFiles, 2},
        {"aDanglingLinkPutBack", {{"b.track", "->nowhere"}, {"c.track", "=old c"}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        for (const Plant& p : c.planted) plant(folder.path, p);
        const auto before = contents(folder.path);
        OutputSet set;
        std::string fault;
        // Named aside files, so that one can be taken away: the fault that
        // a rename in the middle of the set meets.
        for (const std::string& name : trackNames)
            ASSERT_TRUE(set.add(folder / name, "new " + name, fault, OutputFile::Aside::named)) << fault;
        EXPECT_EQ(set.size(), 3u);
        if (c.spoiled >= 0) {
            const std::string aside = asideOf(folder.path, trackNames[size_t(c.spoiled)]);
            ASSERT_FALSE(aside.empty());
            fs::remove(aside);
        }
        const bool committed = set.commit(fault);
        EXPECT_EQ(committed, c.spoiled < 0) << fault;
        auto expected = before;
        if (committed) {
            for (const std::string& name : trackNames) expected[name] = "=new " + name;
        } else {
            EXPECT_EQ(fault, "cannot write " + folder / trackNames[size_t(c.spoiled)] + ": No such file or directory");
        }
        EXPECT_EQ(contents(folder.path), expected);
    }
}

// The same set with files that have no name until commit, and a place that
// changed after they were written: found before anything is renamed.
TEST(OutputSet, APlaceThatChangedIsFoundBeforeAnyRename) {
    TemporaryFolder folder;
    writeText(folder / "a.track", "old a");
    OutputSet set;
    std::string fault;
    for (const std::string& name : trackNames) ASSERT_TRUE(set.add(folder / name, "new " + name, fault)) << fault;
    EXPECT_EQ(contents(folder.path), (std::map<std::string, std::string>{{"a.track", "=old a"}}));
    fs::create_directory(folder.path / "c.track");
    EXPECT_FALSE(set.commit(fault));
    EXPECT_EQ(fault, "cannot write " + folder / "c.track" + ": Is a directory");
    EXPECT_EQ(contents(folder.path), (std::map<std::string, std::string>{{"a.track", "=old a"}, {"c.track", "/"}}));

    OutputSet again;
    fs::remove(folder.path / "c.track");
    for (const std::string& name : trackNames) ASSERT_TRUE(again.add(folder / name, "new " + name, fault)) << fault;
    ASSERT_TRUE(again.commit(fault)) << fault;
    EXPECT_EQ(contents(folder.path),
              (std::map<std::string, std::string>{
                  {"a.track", "=new a.track"}, {"b.track", "=new b.track"}, {"c.track", "=new c.track"}}));
}

// A set dropped without commit, or refused at a file, leaves nothing.
TEST(OutputSet, ASetNotCommittedLeavesNothing) {
    TemporaryFolder folder;
    std::string fault;
    {
        OutputSet set;
        ASSERT_TRUE(set.add(folder / "a.track", "a", fault, OutputFile::Aside::named)) << fault;
        EXPECT_EQ(set.add(folder / "missing/b.track", "b", fault), false);
        EXPECT_EQ(fault, "cannot write " + folder / "missing/b.track" + ": No such file or directory");
        EXPECT_EQ(set.size(), 1u);
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

} // namespace
