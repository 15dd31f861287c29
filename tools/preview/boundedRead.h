// boundedRead: the whole of a file that an author saves, read only when it
// is a regular file of at most a given size.
//
//   std::string text, fault;
//   if (!readBoundedFile("overlay.frag", mostProgramBytes, text, fault)) messages.push_back(fault);
//       // "cannot read overlay.frag: not a regular file (a pipe)"
//
// A pipe saved in a file's place would hold the preview in open() until
// someone writes to it, a link to /dev/zero feed it without end, and a huge
// (even sparse) file freeze the window while it is read: each is refused at
// once, and the file is opened without blocking and judged by what was
// opened, so a file swapped meanwhile cannot slip past.
#pragma once

#include <cstddef>
#include <string>

// Far more than any of the piece's programs (the largest is 6 kB) or any
// program written by hand.
constexpr std::size_t mostProgramBytes = std::size_t(1) << 20;
// As the tracks tool takes them.
constexpr std::size_t mostTrackSourceBytes = std::size_t(64) << 20;

// False with fault set ("cannot read PATH: REASON") when the file cannot be
// opened or read, is not a regular file, or holds more than most bytes.
bool readBoundedFile(const std::string& path, std::size_t most, std::string& text, std::string& fault);
