// toolFiles: the files a tool reads and writes, with faults that name the
// path and the system's reason.
//
//   std::string fault;
//   if (!checkReadable("in.exr", fault)) return toolInputError(tool, fault);
//       // "cannot read in.exr: No such file or directory"
//
//   OutputFile out;
//   if (!out.open("out/plot.svg", fault)) return toolInputError(tool, fault);
//   ... write the whole file at out.asidePath() (or through out.descriptor()) ...
//   if (!out.commit(fault)) return toolInputError(tool, fault);
//
// Every output is an OutputFile (outputFile.h): written aside, in its own
// folder, and put into place only when complete, so a failure or Ctrl-C
// never leaves a half-written file, and a link planted at a name is never
// followed.
#pragma once

#include "outputFile.h"

#include <string>

// "cannot read PATH: REASON" (and cannotWrite, "cannot write PATH: REASON").
std::string cannotRead(const std::string& path, const std::string& reason);

// A regular file that can be opened for reading. A pipe would hold the tool
// until someone writes to it and a device such as /dev/zero feed it without
// end, so both are refused, without waiting.
bool checkReadable(const std::string& path, std::string& fault);

// Ends a tool that printed on stdout: flushes it and, when a write failed
// (a full disk, a closed pipe), reports "cannot write stdout: REASON" and
// returns 1; otherwise returns code.
int toolFinishStdout(const std::string& tool, int code);
