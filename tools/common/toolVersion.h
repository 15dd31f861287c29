// The project's version and the git revision the tools were built from,
// written by the build (toolVersion.cmake).
#pragma once

extern const char toolProjectVersion[];
extern const char toolGitRevision[]; // "" when not built from a git checkout
