// Read-only text files of 8-bit characters, as the program's own
// configuration file uses them.
//
// A line ends at a carriage return (13), with a line feed (10) right after it
// belonging to the same line end, or at a line feed on its own: files made on
// the BBS's platform (CR LF) and on Linux (LF) read alike. Byte 26 ends the
// readable text: it is never consumed, so every read from there on gives an
// empty line. The end of the file is no failure.
//
// Only the first 64 KiB of a file are its text, read in reads as large as
// what is left of that: a sparse or binary file of any size is read in one
// or two calls, not to its end.
//
// Like every text-file operation, these do nothing while a failure is pending.
#pragma once

#include <cstddef>
#include <cstdint>

#include <string>
#include <vector>

#include "host/host_file_names.h"
#include "runtime/short_string.h"

namespace mirvak {

inline constexpr std::size_t kTextFileBound = 64 * 1024;

struct TextFile {
  int fd = -1;
  bool named = false;
  bool open_for_input = false;
  ShortString name;       // the BBS's name for it
  std::string host_path;  // what the open looked the name up as
  std::size_t next = 0;   // next unread byte in `buffer`
  std::size_t end = 0;    // bytes held in `buffer`
  bool at_end_of_file = false;
  std::vector<unsigned char> buffer;  // the text, read on first use
};

void AssignTextFile(TextFile& file, const ShortString& name);
// Opens the existing file for reading only, without blocking, found in
// `tree` as the BBS's own files are (in any case, by the identity rule, as
// a file that decides where the run writes). Only a regular file is a text
// file here: a FIFO, a device or a folder fails with access denied (5),
// since reading one could block or never end.
void OpenTextFileToRead(TextFile& file, HostTree& tree);
// Reads one line into `line`, keeping at most its first 255 characters and
// skipping the rest of the line with its line end.
void ReadTextLine(TextFile& file, ShortString& line);
// Whether no line is left to read: the end of the file, or byte 26, is next.
// True as well when the file cannot be read, with the failure left pending.
bool TextFileAtEnd(TextFile& file);
// From the next unread byte on, the first NUL ends the readable text, as
// byte 26 does.
void EndTextAtNul(TextFile& file);
void CloseTextFile(TextFile& file);

}  // namespace mirvak
