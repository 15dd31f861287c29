// Runs a tool's binary with arguments and captures what it prints.
#pragma once

#include <sys/wait.h>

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
