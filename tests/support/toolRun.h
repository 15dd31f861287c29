// The tool tests' fixture: a fresh folder for each test, removed after it,
// and a tool's binary run in the test's working folder to its end.
//
//   class TracksBuild : public ToolFolderTest {};
//   TEST_F(TracksBuild, Writes) {
//       const ToolRun run = runTool(TRACKS_TOOL, {"build", at("a.tracks"), "--out", folder.string()});
//       EXPECT_EQ(run.code, 0) << run.err;
//   }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "temporaryFolder.h"
#include "testChild.h"
#include "testFiles.h"

// code: the exit code, -1 when the tool did not exit; out, err.
using ToolRun = ChildRun;

// A tool answers in well under a second; a hung one is killed and reported
// as not exited before the test's own time runs out.
constexpr double toolDeadline = 50;

inline ToolRun runTool(const std::string& tool, const std::vector<std::string>& arguments,
                       const ChildOptions& options = {}) {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(argv, options, toolDeadline);
}

class ToolFolderTest : public testing::Test {
protected:
    std::filesystem::path folder;

    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "_" + test->name();
        for (char& c : name) c = c == '/' ? '_' : c;
        temporary = std::make_unique<TemporaryFolder>(name);
        folder = temporary->path;
    }
    void TearDown() override { temporary.reset(); }

    std::string at(const std::string& name) const { return (folder / name).string(); }

private:
    std::unique_ptr<TemporaryFolder> temporary;
};
