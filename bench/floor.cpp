// The least a run of mirvak has to do, as a plain program: write the screen's
// bytes in one write and append the broadcast record to every node's message
// file with open (O_APPEND), one write and close. The benchmark compares
// mirvak's instructions and time with this program's.
//
//   floor SCREEN_FILE RECORD_FILE DATA_DIR NODES
//
// SCREEN_FILE holds the bytes mirvak sent to the terminal in the same run,
// RECORD_FILE the record; DATA_DIR ends with '/'.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// Reads a small file whole into `buffer`; its length, or -1.
long ReadSmallFile(const char* path, char* buffer, std::size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = read(fd, buffer, size);
  close(fd);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  static char screen[1 << 16];
  static char record[256];
  const long screen_length = ReadSmallFile(argv[1], screen, sizeof screen);
  const long record_length = ReadSmallFile(argv[2], record, sizeof record);
  if (screen_length < 0 || record_length <= 0) return 1;
  if (write(1, screen, static_cast<std::size_t>(screen_length)) != screen_length) return 1;

  char path[512];
  const std::size_t folder = std::strlen(argv[3]);
  if (folder + 16 > sizeof path) return 1;
  std::memcpy(path, argv[3], folder);
  std::memcpy(path + folder, "MESSAGE.", 8);
  const int nodes = std::atoi(argv[4]);
  for (int node = 1; node <= nodes; ++node) {
    *std::to_chars(path + folder + 8, path + sizeof path - 1, node).ptr = '\0';
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    if (write(fd, record, static_cast<std::size_t>(record_length)) != record_length) return 1;
    close(fd);
  }
  return 0;
}
