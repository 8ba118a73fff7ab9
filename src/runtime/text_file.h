// Read-only text files of 8-bit characters, as the program's own
// configuration file uses them.
//
// A line ends at a carriage return (13), with a line feed (10) right after it
// belonging to the same line end, or at a line feed on its own: files made on
// the BBS's platform (CR LF) and on Linux (LF) read alike. Byte 26 ends the
// readable text: it is never consumed, so every read from there on gives an
// empty line. The end of the file is no failure.
//
// Like every text-file operation, these do nothing while a failure is pending.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/short_string.h"

namespace mirvak {

struct TextFile {
  int fd = -1;
  bool named = false;
  // The file is opened only when it is no link (a link is refused: failure
  // 3), for a folder others may plant links in.
  bool no_follow = false;
  bool open_for_input = false;
  ShortString name;
  std::uint16_t next = 0;  // next unread byte in `buffer`
  std::uint16_t end = 0;   // bytes held in `buffer`
  bool at_end_of_file = false;
  unsigned char buffer[128] = {};
};

void AssignTextFile(TextFile& file, const ShortString& name);
// Opens the existing file for reading only, without blocking. Only a regular
// file is a text file here: a FIFO, a device or a folder fails with access
// denied (5), since reading one could block or never end.
void OpenTextFileToRead(TextFile& file);
// Reads one line into `line`, keeping at most its first 255 characters and
// skipping the rest of the line with its line end.
void ReadTextLine(TextFile& file, ShortString& line);
// Whether no line is left to read: the end of the file, or byte 26, is next.
// True as well when the file cannot be read, with the failure left pending.
bool TextFileAtEnd(TextFile& file);
void CloseTextFile(TextFile& file);

}  // namespace mirvak
