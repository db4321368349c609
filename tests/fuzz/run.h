// Runs a program the way a user does, in child processes bounded in time, memory and
// file size, several at once, and names what went wrong: a signal, a timeout, a memory
// limit, a sanitizer report, an exit status other than 0 or 1, output left behind or an
// input changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fuzz {

// Sanitizer reports exit with this status, so that they never pass for the host's own
// exit 1.
constexpr int kSanitizerExit = 86;

struct Bounds {
  double seconds = 20;
  uint64_t memoryMb = 1024;
  bool sanitized = false;  // the program is built with ASan and UBSan
  std::string emulator;    // qemu-i386 where the kernel cannot run i386 programs, else ""
};

struct Launch {
  std::vector<std::string> args;  // the program and its arguments
  std::string folder;             // working folder
  std::string errPath;            // stderr goes here
  double seconds = 0;
};

struct Ended {
  bool timedOut = false;
  int status = 0;  // as waitpid gives it
  double seconds = 0;
  std::string err;  // the end of what the run printed on stderr
};

// The command that runs an i386 program: itself, or under the emulator. Without
// sanitizers the emulator's guest address space is the memory bound (a process limit
// would apply to the emulator, which reserves all 4 GiB up front).
std::vector<std::string> CommandLine(const Bounds& bounds, const std::vector<std::string>& args);

// Runs up to `jobs` launches at a time. `next` fills in the next launch and its id and
// returns false when there is none; `done` gets each as it ends.
void RunAll(const Bounds& bounds, int jobs, const std::function<bool(Launch*, size_t*)>& next,
            const std::function<void(size_t, const Ended&)>& done);

struct Problem {
  std::string kind;    // signal, timeout, memory, sanitizer, exit, leftover output, input modified
  std::string key;     // what tells this fault from others of its kind
  std::string detail;  // one line
};

// What the end of a run shows; nothing for exit 0 or 1 within every bound.
std::vector<Problem> JudgeExit(const Ended& e, const Bounds& bounds);

struct File {
  std::string name;
  std::string bytes;
};
// The run's folder afterwards: every input still there with its bytes; after exit 1
// nothing else; after exit 0 only out.wav and the out.*.mid / out.*.txt recordings.
std::vector<Problem> JudgeFolder(const std::string& folder, const std::vector<File>& inputs,
                                 const Ended& e);

// Exit status of a run that exited, or -1.
int ExitCode(const Ended& e);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
std::vector<std::string> FolderEntries(const std::string& folder);  // sorted, without . and ..
void RemoveTree(const std::string& path);

}  // namespace fuzz
