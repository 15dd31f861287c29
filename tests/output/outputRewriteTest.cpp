// rewriteOutputFile, the way an edited file is saved, on what the file can
// be: its mode kept, a link edited at its target and kept as the link it
// was, a read-only file (root's too) refused and left as it is. What is
// beside the file must stay as it was.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "folderContents.h"
#include "outputFile.h"
#include "temporaryFolder.h"

namespace fs = std::filesystem;

namespace {

struct RewriteCase {
    const char* what;
    std::vector<Plant> planted;                            // in the folder, "real/" a folder in it
    std::string mode;                                      // a name given a mode first: "NAME=0444"
    std::string rewritten;                                 // the path given, in the folder
    std::string fault;                                     // empty: written; else the reason refused
    std::map<std::string, std::string> after, afterInReal; // as contents() shows them
    std::string modeAfter = {};                            // "NAME=0640", as stat says
};

const RewriteCase rewriteCases[] = {
    {"aFileKeepsItsMode",
     {{"a.tracks", "=old"}},
     "a.tracks=0640",
     "a.tracks",
     "",
     {{"a.tracks", "=new"}},
     {},
     "a.tracks=0640"},
    {"aLinkIsEditedAtItsTarget",
     {{"real", "/"}, {"real/a.tracks", "=old"}, {"real/b", "=beside"}, {"a.tracks", "->real/a.tracks"}},
     "real/a.tracks=0600",
     "a.tracks",
     "",
     {{"a.tracks", "->real/a.tracks"}, {"real", "/"}},
     {{"a.tracks", "=new"}, {"b", "=beside"}},
     "real/a.tracks=0600"},
    {"aLinkToALinkToo",
     {{"real", "/"}, {"real/a.tracks", "=old"}, {"real/link", "->a.tracks"}, {"a.tracks", "->real/link"}},
     "",
     "a.tracks",
     "",
     {{"a.tracks", "->real/link"}, {"real", "/"}},
     {{"a.tracks", "=new"}, {"link", "->a.tracks"}}},
    // Root, whom access() lets write anything, is refused by the mode.
    {"aReadOnlyFile",
     {{"a.tracks", "=old"}},
     "a.tracks=0444",
     "a.tracks",
     ::geteuid() == 0 ? "the file is read-only" : "Permission denied",
     {{"a.tracks", "=old"}},
     {},
     "a.tracks=0444"},
    {"aReadOnlyTargetOfALink",
     {{"real", "/"}, {"real/a.tracks", "=old"}, {"a.tracks", "->real/a.tracks"}},
     "real/a.tracks=0400",
     "a.tracks",
     ::geteuid() == 0 ? "the file is read-only" : "Permission denied",
     {{"a.tracks", "->real/a.tracks"}, {"real", "/"}},
     {{"a.tracks", "=old"}}},
    {"aLinkToNothing",
     {{"a.tracks", "->gone.tracks"}},
     "",
     "a.tracks",
     "No such file or directory",
     {{"a.tracks", "->gone.tracks"}},
     {}},
    {"nothingThere", {}, "", "a.tracks", "", {{"a.tracks", "=new"}}, {}},
};

void PrintTo(const RewriteCase& c, std::ostream* out) { *out << c.what; }

std::pair<std::string, mode_t> namedMode(const std::string& entry) {
    const size_t equals = entry.find('=');
    return {entry.substr(0, equals), mode_t(std::stoul(entry.substr(equals + 1), nullptr, 8))};
}

class OutputRewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(OutputRewrite, LosesNothingOfWhatTheFileIs) {
    const RewriteCase& c = GetParam();
    const TemporaryFolder folder;
    for (const Plant& p : c.planted) plant(folder.path, p);
    if (!c.mode.empty()) {
        const auto [name, mode] = namedMode(c.mode);
        ASSERT_EQ(::chmod((folder / name).c_str(), mode), 0);
    }
    struct stat before {};
    ::stat((folder / c.rewritten).c_str(), &before);
    std::string fault;
    const bool written = rewriteOutputFile(folder / c.rewritten, "new", fault);
    if (c.fault.empty()) {
        EXPECT_TRUE(written) << fault;
    } else {
        EXPECT_FALSE(written);
        EXPECT_EQ(fault, "cannot write " + folder / c.rewritten + ": " + c.fault);
        struct stat now {};
        ::stat((folder / c.rewritten).c_str(), &now);
        EXPECT_EQ(now.st_ino, before.st_ino);
    }
    EXPECT_EQ(contents(folder.path), c.after);
    if (fs::is_directory(folder.path / "real")) {
        EXPECT_EQ(contents(folder.path / "real"), c.afterInReal);
    }
    if (!c.modeAfter.empty()) {
        const auto [name, mode] = namedMode(c.modeAfter);
        struct stat now {};
        ASSERT_EQ(::stat((folder / name).c_str(), &now), 0);
        EXPECT_EQ(now.st_mode & 07777, mode);
    }
}

INSTANTIATE_TEST_SUITE_P(Each, OutputRewrite, testing::ValuesIn(rewriteCases),
                         [](const auto& info) { return std::string(info.param.what); });

// The rename that puts an edit in place needs only the folder: another
// user's file in a folder that anyone may write must still be refused, as
// access() refuses it, and stay as it was.
TEST(OutputRewrite, AnotherUsersFileInAFolderAnyoneWritesIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
    const TemporaryFolder folder;
    ASSERT_EQ(::chmod(folder.path.c_str(), 0777), 0);
    const std::string path = folder / "a.tracks";
    writeText(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // nobody, in no group of root's
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        std::string fault;
        const bool written = rewriteOutputFile(path, "new", fault);
        ::_exit(written ? 1 : fault == "cannot write " + path + ": Permission denied" ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(contents(folder.path), (std::map<std::string, std::string>{{"a.tracks", "=old"}}));
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, before.st_ino);
}

} // namespace
