// OutputFile, the way every tool writes a file, in folders where the names
// it could use are already taken: links planted at every aside name the
// tools ever used, a user's own file there, a folder at the output's name,
// names at the system's limit, two writers at once and a writer killed.
// What was in the folder must stay as it was, byte for byte and link for
// link, and the output be the whole of one writer's bytes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "folderContents.h"
#include "outputFile.h"
#include "temporaryFolder.h"
#include "testFiles.h"

namespace fs = std::filesystem;

namespace {

struct OutputCase {
    const char* what;
    std::string name; // the output, in the folder
    std::vector<Plant> planted;
    bool writes;            // false: open is refused
    std::string fault = {}; // the refusal's reason
};

const std::string pid = std::to_string(::getpid());

// Every test with each kind of aside file: with no name (where the file
// system allows it) and named, as on a file system without unnamed files.
class OutputFileAside : public testing::TestWithParam<OutputFile::Aside> {};

// Names of the folder that are not a user's: the named aside files, while
// they are written.
std::map<std::string, std::string> withoutAsides(std::map<std::string, std::string> seen) {
    for (auto at = seen.begin(); at != seen.end();)
        at = at->first.find(".part") != std::string::npos && at->first[0] == '.' && at->second == "=" &&
                     at->first.size() > 14
                 ? seen.erase(at)
                 : std::next(at);
    return seen;
}

TEST_P(OutputFileAside, WritesItsFileAndLeavesEveryOtherNameAsItWas) {
    const std::string longName(251, 'n');
    const OutputCase cases[] = {
        // The aside names that capture and render-farm once used, each a link
        // to a file of the user's, and the user's own file of such a name.
        {"linksAtOldAsideNames",
         "out.mp4",
         {{"precious", "=the user's"},
          {"out.mp4.part", "->precious"},
          {"out.mp4.video.part", "->precious"},
          {".out.part" + pid + ".mp4", "->precious"},
          {".out.mp4.part", "->precious"}},
         true},
        {"usersOwnPartFile", "out.mp4", {{"out.mp4.part", "=mine"}, {".out.part" + pid + ".mp4", "=mine too"}}, true},
        {"linkToAFolderElsewhere", "sheet.png", {{"sheet.png.part", "->/"}, {"SHEET.png.part", "->/tmp"}}, true},
        {"danglingLinkAtTheName", "x.png", {{"x.png", "->nowhere"}}, true},
        {"anOldFileReplaced", "x.png", {{"x.png", "=old"}}, true},
        {"nameAtTheLimit", longName + ".mp4", {{longName + ".mp4.part", "=mine"}}, true},
        {"aFolderAtTheName", "DIR.mp4", {{"DIR.mp4", "/"}}, false, "Is a directory"},
        {"aLinkToAFolderAtTheName", "d.mp4", {{"d.mp4", "->/tmp"}}, false, "Is a directory"},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        for (const Plant& p : c.planted) plant(folder.path, p);
        const auto before = contents(folder.path);
        const std::string path = folder / c.name;
        std::string fault;
        {
            OutputFile out;
            ASSERT_EQ(out.open(path, fault, GetParam()), c.writes) << fault;
            if (!c.writes) {
                EXPECT_EQ(fault, "cannot write " + path + ": " + c.fault);
                EXPECT_EQ(contents(folder.path), before) << "nothing made or changed";
                continue;
            }
            if (GetParam() == OutputFile::Aside::unnamedWherePossible) {
                EXPECT_EQ(contents(folder.path), before) << "the aside file has no name";
            }
            EXPECT_EQ(withoutAsides(contents(folder.path)), before);
            writeText(out.asidePath(), "new bytes");
            ASSERT_TRUE(out.commit(fault)) << fault;
        }
        auto expected = before;
        expected[c.name] = "=new bytes";
        EXPECT_EQ(contents(folder.path), expected);
        EXPECT_FALSE(fs::is_symlink(path)) << "the output is a file of its own";
    }
}

TEST_P(OutputFileAside, ADroppedWriterLeavesNothing) {
    TemporaryFolder folder;
    writeText(folder / "x.png", "old");
    {
        OutputFile out;
        std::string fault;
        ASSERT_TRUE(out.open(folder / "x.png", fault, GetParam())) << fault;
        writeText(out.asidePath(), "half");
    }
    EXPECT_EQ(contents(folder.path), (std::map<std::string, std::string>{{"x.png", "=old"}}));
}

// With no name, even a kill leaves nothing (a named aside file is left).
TEST(OutputFile, AKilledWriterLeavesNothing) {
    TemporaryFolder folder;
    writeText(folder / "x.png", "old");
    // A child that writes and is killed before it commits.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutputFile out;
        std::string fault;
        if (out.open(folder / "x.png", fault)) writeText(out.asidePath(), "half");
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(contents(folder.path), (std::map<std::string, std::string>{{"x.png", "=old"}}));
}

// Two writers of one output at once: each file is whole, the last commit
// wins, and neither touches the other's bytes.
TEST_P(OutputFileAside, TwoWritersAtOnceEachCommitAWholeFile) {
    TemporaryFolder folder;
    const std::string path = folder / "out.mp4";
    OutputFile first, second;
    std::string fault;
    ASSERT_TRUE(first.open(path, fault, GetParam())) << fault;
    ASSERT_TRUE(second.open(path, fault, GetParam())) << fault;
    EXPECT_NE(first.asidePath(), second.asidePath());
    writeText(first.asidePath(), std::string(100000, 'a'));
    writeText(second.asidePath(), std::string(50000, 'b'));
    ASSERT_TRUE(first.commit(fault)) << fault;
    EXPECT_EQ(readFile(path), std::string(100000, 'a'));
    ASSERT_TRUE(second.commit(fault)) << fault;
    EXPECT_EQ(readFile(path), std::string(50000, 'b'));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.mp4"});
}

// An interrupted run's file beside the output, under a name nothing has,
// within the system's limit however long the output's name.
TEST_P(OutputFileAside, APartialFileTakesANameOfItsOwnAndReplacesNothing) {
    struct Case {
        std::string name;
        std::vector<Plant> planted;
        std::string placed;
    };
    const std::string stem(251, 's');
    const Case cases[] = {
        {"piece.mp4", {{"piece.mp4", "=whole"}}, "piece.partial.mp4"},
        {"piece.mp4", {{"piece.partial.mp4", "=older"}, {"piece.partial-2.mp4", "->nowhere"}}, "piece.partial-3.mp4"},
        {"sheet.png", {}, "sheet.partial.png"},
        {stem + ".mp4", {}, std::string(255 - 12, 's') + ".partial.mp4"},
        {"noextension", {}, "noextension.partial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20));
        TemporaryFolder folder;
        for (const Plant& p : c.planted) plant(folder.path, p);
        const auto before = contents(folder.path);
        OutputFile out;
        std::string fault, placed;
        ASSERT_TRUE(out.open(folder / c.name, fault, GetParam())) << fault;
        EXPECT_EQ(out.replaces(), !c.planted.empty() && c.planted[0].name == c.name);
        writeText(out.asidePath(), "partial");
        ASSERT_TRUE(out.commitBeside(".partial", placed, fault)) << fault;
        EXPECT_EQ(placed, folder / c.placed);
        EXPECT_LE(fs::path(placed).filename().string().size(), 255u);
        auto expected = before;
        expected[c.placed] = "=partial";
        EXPECT_EQ(contents(folder.path), expected);
    }
}

// A place that changed while the file was written is found before commit;
// a folder that goes after that check is told the same way by the commit.
TEST_P(OutputFileAside, APlaceThatChangedIsFoundBeforeCommit) {
    TemporaryFolder folder;
    fs::create_directory(folder.path / "sub");
    OutputFile gone, blocked;
    std::string fault;
    ASSERT_TRUE(gone.open(folder / "sub/x.png", fault)) << fault;
    ASSERT_TRUE(blocked.open(folder / "y.png", fault)) << fault;
    EXPECT_TRUE(gone.checkPlace(fault)) << fault;
    fs::rename(folder.path / "sub", folder.path / "moved");
    fs::create_directory(folder.path / "y.png");
    EXPECT_FALSE(gone.checkPlace(fault));
    EXPECT_EQ(fault,
              "cannot write " + folder / "sub/x.png" + ": its folder was removed or moved away while it was written");
    EXPECT_FALSE(blocked.checkPlace(fault));
    EXPECT_EQ(fault, "cannot write " + folder / "y.png" + ": Is a directory");
    std::string placed;
    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "commitBeside" : "commit");
        const std::string moved =
            "cannot write " + folder / "sub/x.png" + ": its folder was removed or moved away while it was written";
        OutputFile out;
        fs::create_directory(folder.path / "sub");
        ASSERT_TRUE(out.open(folder / "sub/x.png", fault, GetParam())) << fault;
        writeText(out.asidePath(), "whole");
        ASSERT_TRUE(out.checkPlace(fault)) << fault;
        fs::remove_all(folder.path / "sub");
        EXPECT_FALSE(beside ? out.commitBeside(".partial", placed, fault) : out.commit(fault));
        EXPECT_EQ(fault, moved);
    }
}

TEST(OutputFile, NamesAreCutToTheLimitAtAWholeCharacter) {
    EXPECT_EQ(nameWithin("piece", ".partial", ".mp4"), "piece.partial.mp4");
    EXPECT_EQ(nameWithin("abcdef", ".p", ".x", 7), "abc.p.x");
    // "é" is two bytes: cut in the middle it goes whole.
    EXPECT_EQ(nameWithin("ab\xc3\xa9", ".p", "", 5), "ab.p");
    EXPECT_EQ(nameWithin("ab\xc3\xa9", ".p", "", 6), "ab\xc3\xa9.p");
    EXPECT_EQ(nameWithin("\xe2\x82\xac\xe2\x82\xac", "", "", 5), "\xe2\x82\xac");
}

// A device is written as it is, never replaced by a file.
TEST(OutputFile, ADeviceIsWrittenDirectly) {
    TemporaryFolder folder;
    fs::create_symlink("/dev/null", folder.path / "null.png");
    OutputFile out;
    std::string fault;
    ASSERT_TRUE(out.open(folder / "null.png", fault)) << fault;
    EXPECT_EQ(out.asidePath(), folder / "null.png");
    ASSERT_TRUE(out.commit(fault)) << fault;
    EXPECT_TRUE(fs::is_symlink(folder.path / "null.png"));
}

// A finished file moved into place, from the same file system and from
// another (a memory file system, where there is one): a link at the name
// is replaced, never followed, and the file leaves where it was.
TEST(OutputFile, AMovedFileReplacesALinkAndLeavesWhereItWas) {
    TemporaryFolder folder;
    const std::string precious = folder / "precious";
    writeText(precious, "the user's");
    std::vector<std::string> sources = {folder.string()};
    struct stat here {
    }, shm{};
    if (::stat(folder.string().c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev)
        sources.push_back("/dev/shm");
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        const std::string from = source + "/chunk-" + pid + ".mp4", to = folder / "kept.mp4";
        fs::remove(to);
        fs::create_symlink(precious, to);
        writeText(from, "whole chunk");
        std::string fault;
        ASSERT_TRUE(moveOutputFile(from, to, fault)) << fault;
        EXPECT_FALSE(fs::is_symlink(to));
        EXPECT_EQ(readFile(to), "whole chunk");
        EXPECT_EQ(readFile(precious), "the user's");
        EXPECT_FALSE(fs::exists(from));
    }
    if (sources.size() == 1) std::printf("no second file system here: the copy across was not tried\n");
    std::string fault;
    EXPECT_FALSE(moveOutputFile(folder / "missing.mp4", folder / "sub/kept.mp4", fault));
    EXPECT_EQ(fault, "cannot write " + folder / "sub/kept.mp4" + ": No such file or directory");
}

INSTANTIATE_TEST_SUITE_P(Each, OutputFileAside,
                         testing::Values(OutputFile::Aside::unnamedWherePossible, OutputFile::Aside::named),
                         [](const testing::TestParamInfo<OutputFile::Aside>& info) {
                             return std::string(info.param == OutputFile::Aside::named ? "named" : "unnamed");
                         });

} // namespace
