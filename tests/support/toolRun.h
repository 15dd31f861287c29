// Runs a tool's binary with arguments and captures what it prints; a test
// folder of its own for tests that run tools.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testFiles.h"

struct ToolRun {
    int code = -1;  // the exit code; -1 when the tool did not exit
    std::string out;
    std::string err;
};

inline std::string shellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The captures go to files in folder, removed afterwards.
inline ToolRun runTool(const std::string& tool, const std::vector<std::string>& arguments,
                       const std::filesystem::path& folder) {
    std::string command = shellQuoted(tool);
    for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
    const std::filesystem::path out = folder / ".stdout", err = folder / ".stderr";
    command += " >" + shellQuoted(out.string()) + " 2>" + shellQuoted(err.string()) + " </dev/null";
    const int status = std::system(command.c_str());
    ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out.string()), readFile(err.string())};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

// A fresh folder for each test, removed after it.
class ToolFolderTest : public testing::Test {
protected:
    std::filesystem::path folder;

    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "_" + test->name();
        for (char& c : name) c = c == '/' ? '_' : c;
        folder = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string at(const std::string& name) const { return (folder / name).string(); }
};
