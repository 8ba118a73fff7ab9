#include "fuzz_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "host/system_calls.h"

namespace mirvak::fuzz {
namespace {

namespace fs = std::filesystem;

bool trap_armed = false;

// Thrown from the end of the process back to RunTrapped, so that the frames
// between run their destructors: what they hold is freed and closed, not
// left behind as a leak of the program's.
struct TrappedEnd {
  int status;
};

// The end of the process, in the system-call table: a trapped run goes back
// to RunTrapped with its exit status; anywhere else ending the run is a finding.
[[noreturn]] void EndOfRun(int status) {
  if (!trap_armed) Fail("EndRun", "the run ended with code " + std::to_string(status));
  throw TrappedEnd{status};
}

// In place before any target runs, so that no run ends the fuzzer unseen.
[[maybe_unused]] const bool end_of_run_trapped = (Sys().exit_process = EndOfRun, true);

}  // namespace

void KeepPathsOfTheStart(int* argc, char*** argv) {
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  const std::string start = fs::current_path().string() + "/";
  const auto absolute = [&](const std::string& path) {
    return path.empty() || path[0] == '/' ? path : start + path;
  };
  bool artifact_prefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string argument = (*argv)[i];
    if (i > 0 && argument[0] != '-') {
      argument = absolute(argument);
    } else {
      for (const std::string flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
        if (argument.rfind(flag, 0) != 0) continue;
        argument = flag + absolute(argument.substr(flag.size()));
        artifact_prefix = artifact_prefix || flag == "-artifact_prefix=";
      }
    }
    arguments.push_back(argument);
  }
  if (!artifact_prefix) arguments.push_back("-artifact_prefix=" + start);
  // Pointers are taken only once the vector is complete, since growing it can move the strings;
  // both are static because argv keeps pointing into them.
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(arguments.size());
  *argv = pointers.data();
}

const std::string& EnterWorkFolder() {
  static std::string folder;
  if (folder.empty()) {
    // A memory file system where there is one: the targets that make files
    // spend most of their time in the kernel, far more on a disk with discard.
    std::error_code no_shm;
    const fs::path base =
        fs::is_directory("/dev/shm", no_shm) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "mirvak-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("support", "mkdtemp failed");
    folder = fs::canonical(pattern).string();
    std::atexit([] { RemovePath(folder); });
  }
  if (chdir(folder.c_str()) != 0) Fail("support", "cannot return to " + folder);
  return folder;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  const fs::path file(path);
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.good()) Fail("support", "cannot write " + path);
}

void RemovePath(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

int RunTrapped(void (*body)(void*), void* context) {
  trap_armed = true;
  try {
    body(context);
  } catch (const TrappedEnd& end) {
    trap_armed = false;
    return end.status;
  }
  trap_armed = false;
  return -1;
}

void CloseDescriptorsFrom(int first) {
  close_range(static_cast<unsigned>(first), ~0u, 0);
}

void Fail(const char* target, const std::string& what) {
  std::fprintf(stderr, "\n%s: invariant broken: %s\n", target, what.c_str());
  std::abort();
}

}  // namespace mirvak::fuzz
