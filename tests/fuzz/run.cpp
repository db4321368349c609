// 64-bit file offsets and inodes: a 32-bit stat or readdir fails on large file systems.
#define _FILE_OFFSET_BITS 64

#include "run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

// ChildEnvironment copies the test's own environment from this list before adding the sanitizer
// settings.
extern char** environ;

namespace fuzz {

namespace {

using Clock = std::chrono::steady_clock;

// Outputs larger than this are a runaway writer: the capped renders need a few MB.
constexpr rlim_t kMaxFileBytes = 256u << 20;
// RunAll keeps only the last 64 KiB of each run's stderr file in Ended::err, so JudgeExit searches
// that tail and nothing earlier.
constexpr size_t kErrTail = 64 * 1024;

// compare clamps the count to what s holds, so an s shorter than p compares unequal instead of
// reading past its end.
bool StartsWith(const std::string& s, const std::string& p) {
  return s.compare(0, p.size(), p) == 0;
}
// The size test must come first: with s shorter than p, s.size() - p.size() wraps around and
// compare would throw out_of_range.
bool EndsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// The child's environment: the test's own, with sanitizer settings that make every
// report fatal, distinct from exit 1, and every memory limit a report.
std::vector<std::string> ChildEnvironment(const Bounds& b) {
  // Sanitizer options already set for the test itself are dropped, so the child's options come
  // only from the two entries added below.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (StartsWith(v, "ASAN_OPTIONS=") || StartsWith(v, "UBSAN_OPTIONS=") ||
        StartsWith(v, "LSAN_OPTIONS="))
      continue;
    env.push_back(v);
  }
  // memoryMb bounds both a single allocation and the resident size: with 1024 the options read
  // max_allocation_size_mb=1024:hard_rss_limit_mb=1024.
  const std::string mb = std::to_string(b.memoryMb);
  const std::string code = std::to_string(kSanitizerExit);
  env.push_back("ASAN_OPTIONS=exitcode=" + code +
                ":halt_on_error=1:detect_leaks=0:abort_on_error=0:allocator_may_return_null=0"
                ":max_allocation_size_mb=" +
                mb + ":hard_rss_limit_mb=" + mb);
  env.push_back("UBSAN_OPTIONS=exitcode=" + code + ":halt_on_error=1:print_stacktrace=1");
  return env;
}

// The pointers point into the strings' own buffers, so `strings` must outlive them and must not be
// resized; the trailing null ends the list the way execve needs it.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(&s[0]);
  p.push_back(nullptr);
  return p;
}

// Between fork and exec: only calls that are safe there.
[[noreturn]] void Child(const Bounds& b, const Launch& l, char* const* argv, char* const* envp) {
  // The child leads its own process group, so RunAll's kill(-pid) also reaches any process it
  // starts.
  setpgid(0, 0);
  const int in = open("/dev/null", O_RDONLY);
  const int out = open("/dev/null", O_WRONLY);
  const int err = open(l.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Any failure to set up the descriptors ends the child with 127, the same status RunAll records
  // for a failed fork.
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
    _exit(127);
  // Relative paths in the arguments resolve in the case folder, and outputs land there, where
  // JudgeFolder looks for them.
  if (chdir(l.folder.c_str()) != 0) _exit(127);
  // No core files in the case folder: qemu writes its own there otherwise.
  const rlimit core = {0, 0};
  const rlimit files = {kMaxFileBytes, kMaxFileBytes};
  setrlimit(RLIMIT_CORE, &core);
  setrlimit(RLIMIT_FSIZE, &files);
  // ASan reserves its shadow beyond any useful address-space limit; its own options
  // bound it instead. Under the emulator the guest address space is the bound.
  if (!b.sanitized && b.emulator.empty()) {
    // MiB to bytes: 1024 becomes 2^30.
    const rlim_t bytes = static_cast<rlim_t>(b.memoryMb) << 20;
    const rlimit as = {bytes, bytes};
    setrlimit(RLIMIT_AS, &as);
  }
  // execve returns only on failure; the message then goes to the case's stderr file, which is
  // already fd 2, without its terminating NUL.
  execve(argv[0], argv, envp);
  const char msg[] = "cannot execute the program\n";
  (void)!write(2, msg, sizeof msg - 1);
  _exit(127);
}

// One launched child: deadline is start plus Launch::seconds, and killed is set once SIGKILL has
// gone out, so it is sent once and the end is reported as a timeout.
struct Running {
  pid_t pid;
  size_t id;
  Clock::time_point start;
  Clock::time_point deadline;
  bool killed;
  std::string errPath;
};

std::string Tail(const std::string& s, size_t n) {
  return s.size() <= n ? s : s.substr(s.size() - n);
}

// Returns the whole line holding the first match: for "a\nERROR: x\nb" and needle "ERROR" it gives
// "ERROR: x"; a match on the first or last line runs to the start or end of s.
std::string LineWith(const std::string& s, const std::string& needle) {
  const size_t at = s.find(needle);
  if (at == std::string::npos) return "";
  const size_t begin = s.rfind('\n', at);
  const size_t end = s.find('\n', at);
  return s.substr(
      begin == std::string::npos ? 0 : begin + 1,
      (end == std::string::npos ? s.size() : end) - (begin == std::string::npos ? 0 : begin + 1));
}

std::string Basename(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first stack frame after `from` with a source line of the project's own (not a
// system header, not the sanitizer runtime): "function file:line".
std::string FirstFrame(const std::string& err, size_t from) {
  // Clamping `from` keeps substr from throwing when the offset lies past the end.
  std::istringstream lines(err.substr(std::min(from, err.size())));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t hash = line.find('#');
    const size_t in = line.find(" in ");
    // Frame lines look like "#2 0x... in Func(args) /src/voice.cpp:40:7": a line without both '#'
    // and " in " is not a frame.
    if (hash == std::string::npos || in == std::string::npos) continue;
    const std::string where = line.substr(in + 4);
    // The file is the last space-separated word, because the function part may itself hold spaces.
    const size_t space = where.rfind(' ');
    if (space == std::string::npos) continue;
    const std::string file = where.substr(space + 1);
    if ((file.find(".cpp:") == std::string::npos && file.find(".h:") == std::string::npos) ||
        file.compare(0, 5, "/usr/") == 0 || file.find("libsanitizer/") != std::string::npos)
      continue;
    std::string function = where.substr(0, space);
    const size_t paren = function.find('(');
    // The argument list is cut off, so "#2 0x... in hx::Voice::Run(int) /src/voice.cpp:40:7" gives
    // "hx::Voice::Run voice.cpp:40:7".
    if (paren != std::string::npos) function.resize(paren);
    return function + " " + Basename(file);
  }
  return "";
}

// What an uncaught exception was, from the terminate handler's words.
std::string Uncaught(const std::string& err) {
  const std::string lead = "terminate called after throwing an instance of '";
  const size_t at = err.find(lead);
  if (at == std::string::npos) return "";
  // Without a closing quote, end is npos, and the oversized count makes substr run to the end of
  // err.
  const size_t end = err.find('\'', at + lead.size());
  return err.substr(at + lead.size(), end - at - lead.size());
}

}  // namespace

std::vector<std::string> CommandLine(const Bounds& b, const std::vector<std::string>& args) {
  if (b.emulator.empty()) return args;
  // "-L /" makes the emulator look for the guest's libraries under the root itself; without
  // sanitizers "-R" sizes the guest address space, e.g. "-R 1024M" for 1024 MiB.
  std::vector<std::string> cmd = {b.emulator, "-L", "/"};
  if (!b.sanitized) {
    cmd.push_back("-R");
    cmd.push_back(std::to_string(b.memoryMb) + "M");
  }
  cmd.insert(cmd.end(), args.begin(), args.end());
  return cmd;
}

void RunAll(const Bounds& bounds, int jobs, const std::function<bool(Launch*, size_t*)>& next,
            const std::function<void(size_t, const Ended&)>& done) {
  // The environment is built once, and envp points into env for the whole call, so every fork
  // shares it.
  std::vector<std::string> env = ChildEnvironment(bounds);
  std::vector<char*> envp = Pointers(env);
  std::vector<Running> running;
  bool more = true;
  for (;;) {
    // A jobs value below 1 still runs one launch at a time.
    while (more && static_cast<int>(running.size()) < std::max(jobs, 1)) {
      Launch l;
      size_t id = 0;
      if (!next(&l, &id)) {
        more = false;
        break;
      }
      // The arguments are copied, so Pointers can hand out non-const pointers; argv lives past the
      // fork into Child.
      std::vector<std::string> args = l.args;
      std::vector<char*> argv = Pointers(args);
      // Stdio buffers are emptied before fork, so the child holds no copy of unwritten parent
      // output.
      std::fflush(stdout);
      std::fflush(stderr);
      const Clock::time_point start = Clock::now();
      const pid_t pid = fork();
      if (pid == 0) Child(bounds, l, argv.data(), envp.data());
      if (pid < 0) {
        Ended e;
        // 127 << 8 is how waitpid encodes exit 127, so ExitCode sees 127 and the failed launch is
        // judged like one whose exec failed.
        e.status = 127 << 8;
        e.err = std::string("fork failed: ") + std::strerror(errno);
        done(id, e);
        continue;
      }
      // Seconds to whole milliseconds, truncated: 2.5 s gives 2500 ms.
      const auto limit = std::chrono::milliseconds(static_cast<int64_t>(l.seconds * 1000));
      running.push_back({pid, id, start, start + limit, false, l.errPath});
    }
    if (running.empty()) return;
    // Children are polled every 10 ms, so a deadline is enforced and a duration measured only to
    // within about that.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (size_t i = 0; i < running.size();) {
      Running& r = running[i];
      int status = 0;
      const pid_t w = waitpid(r.pid, &status, WNOHANG);
      if (w == 0) {
        if (!r.killed && Clock::now() > r.deadline) {
          // The group kill misses a child that has not yet called setpgid, so the child is also
          // killed by its own pid.
          kill(-r.pid, SIGKILL);
          kill(r.pid, SIGKILL);
          r.killed = true;
        }
        // An ended run is erased below without advancing i, because the next run shifts into its
        // place.
        ++i;
        continue;
      }
      Ended e;
      e.timedOut = r.killed;
      e.status = status;
      e.seconds = std::chrono::duration<double>(Clock::now() - r.start).count();
      e.err = Tail(ReadFile(r.errPath), kErrTail);
      const size_t id = r.id;
      running.erase(running.begin() + static_cast<ptrdiff_t>(i));
      done(id, e);
    }
  }
}

int ExitCode(const Ended& e) {
  // -1 for a timeout or a death by signal; otherwise the status passed to exit.
  return !e.timedOut && WIFEXITED(e.status) ? WEXITSTATUS(e.status) : -1;
}

std::vector<Problem> JudgeExit(const Ended& e, const Bounds& b) {
  const std::string& err = e.err;
  const int code = ExitCode(e);
  // The order of the checks below sets the kind: a timeout wins over everything, and sanitizer
  // text is searched before the exit status, so a report still counts after exit 0.
  if (e.timedOut) {
    char what[64];
    std::snprintf(what, sizeof what, "still running after %.1f s, killed", e.seconds);
    return {{"timeout", "timeout", what}};
  }
  const size_t asan = err.find("ERROR: AddressSanitizer: ");
  if (asan != std::string::npos) {
    // 25 is the length of "ERROR: AddressSanitizer: "; the type runs to the next space, newline or
    // colon, e.g. "heap-buffer-overflow", and the key becomes "heap-buffer-overflow in Func
    // voice.cpp:40:7".
    const size_t typeAt = asan + 25;
    const std::string type = err.substr(typeAt, err.find_first_of(" \n:", typeAt) - typeAt);
    const std::string line = LineWith(err, "ERROR: AddressSanitizer: ");
    const std::string frame = FirstFrame(err, asan);
    const std::string key = type + (frame.empty() ? "" : " in " + frame);
    // The type holds only the report's first word, so reports whose names run to several words are
    // matched here by that first word, such as "out".
    static const char* const kMemory[] = {"out",
                                          "allocation-size-too-big",
                                          "requested",
                                          "calloc-overflow",
                                          "rss-limit-exceeded",
                                          "malloc-limit-exceeded",
                                          "pvalloc-overflow",
                                          "hard"};
    static const char* const kSignal[] = {"SEGV", "BUS", "FPE", "ILL", "ABRT", "stack-overflow"};
    for (const char* m : kMemory)
      if (type == m) return {{"memory", key, line}};
    for (const char* s : kSignal)
      if (type == s) return {{"signal", key, line}};
    return {{"sanitizer", key, line}};
  }
  // Under the emulator a 32-bit ASan process runs out of address space before its RSS
  // limit, and the allocator's mmap fails one of its own checks.
  if (err.find("AddressSanitizer: CHECK failed") != std::string::npos)
    return {{"memory", "address space exhausted", LineWith(err, "CHECK failed")}};
  if (err.find("hard rss limit exhausted") != std::string::npos)
    return {{"memory", "hard rss limit", LineWith(err, "hard rss limit exhausted")}};
  const size_t ub = err.find("runtime error: ");
  if (ub != std::string::npos) {
    const std::string line = LineWith(err, "runtime error: ");
    const size_t colon = line.find(": runtime error");
    // UBSan lines begin with "file:line:col: runtime error", so the text before ": runtime error"
    // is the location, reduced to its base name.
    const std::string where = Basename(line.substr(0, colon));
    const std::string frame = FirstFrame(err, ub);
    return {{"sanitizer", "undefined behaviour at " + where + (frame.empty() ? "" : " in " + frame),
             line}};
  }
  // Exit 86 without any report text counts only when the program is sanitized; from an unsanitized
  // program it falls through to the exit check below.
  if (b.sanitized && code == kSanitizerExit)
    return {{"sanitizer", "sanitizer exit", "exit " + std::to_string(code) + " without a report"}};
  // Exit 0 with no sanitizer text is clean; the memory and signal checks below only see failed
  // runs.
  if (code == 0) return {};
  // A host that meets its memory bound either dies of the exception or reports it.
  static const char* const kNoMemory[] = {"bad_alloc", "Cannot allocate memory", "out of memory",
                                          "memory exhausted"};
  for (const char* m : kNoMemory)
    if (err.find(m) != std::string::npos)
      return {{"memory", m, "past " + std::to_string(b.memoryMb) + " MiB: " + LineWith(err, m)}};
  if (!e.timedOut && WIFSIGNALED(e.status)) {
    const std::string name = strsignal(WTERMSIG(e.status));
    const std::string thrown = Uncaught(err);
    const std::string key = "signal " + std::to_string(WTERMSIG(e.status)) + " (" + name + ")" +
                            (thrown.empty() ? "" : ", uncaught " + thrown);
    return {{"signal", key, key}};
  }
  // Exit 1 is the host's own refusal and is not a problem; any other status, e.g. 2, is reported
  // as "exit 2".
  if (code != 1) {
    const std::string key = "exit " + std::to_string(code);
    return {{"exit", key, key}};
  }
  return {};
}

std::vector<Problem> JudgeFolder(const std::string& folder, const std::vector<File>& inputs,
                                 const Ended& e) {
  std::vector<Problem> problems;
  for (const File& f : inputs) {
    struct stat st;
    const std::string path = folder + "/" + f.name;
    // lstat does not follow links: an input replaced by a symlink is not a regular file and is
    // reported as rewritten.
    if (lstat(path.c_str(), &st) != 0) {
      problems.push_back({"input modified", "input removed", f.name + " is gone"});
      continue;
    }
    const std::string now = ReadFile(path);
    if (!S_ISREG(st.st_mode) || now != f.bytes) {
      size_t at = 0;
      while (at < now.size() && at < f.bytes.size() && now[at] == f.bytes[at]) ++at;
      problems.push_back({"input modified", "input rewritten",
                          f.name + " changed: " + std::to_string(f.bytes.size()) + " -> " +
                              std::to_string(now.size()) + " bytes, first difference at byte " +
                              std::to_string(at)});
    }
  }
  // After a crash or a timeout the run has already failed; what it left is no news.
  const int code = ExitCode(e);
  // The leftover check runs only after exit 0 or 1; ExitCode gives -1 for timeouts and signals, so
  // those return here.
  if (code != 0 && code != 1) return problems;
  std::vector<std::string> left;
  for (const std::string& name : FolderEntries(folder)) {
    if (std::any_of(inputs.begin(), inputs.end(), [&](const File& f) { return f.name == name; }))
      continue;
    struct stat st;
    const bool regular = lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // "out." plus ".mid" already takes 8 bytes, so the size test requires something between them:
    // "out.mid" is refused and "out.a.mid" passes.
    const bool output =
        regular && (name == "out.wav" || (StartsWith(name, "out.") && name.size() > 8 &&
                                          (EndsWith(name, ".mid") || EndsWith(name, ".txt"))));
    // After exit 1 every name that is not an input is left over, outputs included.
    if (code == 1 || !output) left.push_back(name);
  }
  if (!left.empty()) {
    std::string names;
    for (const std::string& n : left) names += (names.empty() ? "" : ", ") + n;
    problems.push_back({"leftover output",
                        code == 1 ? "left behind by a failed run" : "left behind by a success",
                        "exit " + std::to_string(code) + " left " + names});
  }
  return problems;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as "", the same as an empty one.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // True only when opening, writing and closing all succeeded, since the stream's failure state
  // persists through close.
  return static_cast<bool>(out);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  // readdir gives no order; sorting keeps listings and leftover messages stable.
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTree(const std::string& path) {
  struct stat st;
  // lstat keeps a symlink to a folder from being followed: the link itself is unlinked. Errors are
  // ignored throughout.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string& n : FolderEntries(path)) RemoveTree(path + "/" + n);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace fuzz
