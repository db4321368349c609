// 64-bit directory entries: a 32-bit readdir fails on file systems with large inode numbers.
#define _FILE_OFFSET_BITS 64

#include "stress_support.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HX_STRESS_ASAN 1
#endif

namespace stress {

// `%.9g` alone does not show a NaN's payload or a subnormal's exact bits, so NaNs, zeros and
// subnormals also get the raw word in hex. For example, -0.0f prints as "-0 (0x80000000)".
std::string FloatText(float f) {
  char text[64];
  if (std::isnan(f) || f == 0.0f || std::fpclassify(f) == FP_SUBNORMAL) {
    std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(f), ToBits(f));
  } else {
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
  }
  return text;
}

// ---------------------------------------------------------------- guarded buffers

namespace {
// Counts the buffers constructed so far. Each count seeds one buffer's canaries, so the same order
// of construction gives the same canaries.
uint32_t g_buffers = 0;
}

// The canaries are signalling NaNs: arithmetic on one sets the quiet bit, so no
// result equals a canary.
GuardedBuffer::GuardedBuffer(int32_t size)
    : m_size(size), m_storage(static_cast<size_t>(size + 2 * kGuard), 0.0f) {
  const uint32_t id = ++g_buffers;
  // The exponent field is all ones and the mask keeps only the low 22 mantissa bits, leaving the
  // quiet bit clear. The `| 1` keeps the mantissa non-zero, so the word is a signalling NaN and
  // never infinity.
  for (int32_t w = 0; w < 2 * kGuard; ++w)
    m_canary[w] =
        0x7F800000u | ((static_cast<uint32_t>(Mix(id, static_cast<uint64_t>(w))) & 0x3FFFFFu) | 1u);
  // Copied as words: a float returned through the x87 stack would come back quiet.
  std::memcpy(m_storage.data(), m_canary, kGuard * sizeof(uint32_t));
  // The back zone starts at storage index `kGuard + size`: with size 64 it spans words 96..127 and
  // takes the second half of `m_canary`.
  std::memcpy(m_storage.data() + kGuard + size, m_canary + kGuard, kGuard * sizeof(uint32_t));
  // Poisoning comes last, because the canary writes above would themselves be reported under ASan.
  Poison(true);
}

GuardedBuffer::~GuardedBuffer() {
  // Member destructors run after this body, so the zones are unpoisoned before `m_storage`
  // releases its memory.
  Poison(false);
}

void GuardedBuffer::Poison(bool on) {
#ifdef HX_STRESS_ASAN
  const size_t bytes = kGuard * sizeof(float);
  float* front = m_storage.data();
  float* back = m_storage.data() + kGuard + m_size;
  if (on) {
    ASAN_POISON_MEMORY_REGION(front, bytes);
    ASAN_POISON_MEMORY_REGION(back, bytes);
  } else {
    ASAN_UNPOISON_MEMORY_REGION(front, bytes);
    ASAN_UNPOISON_MEMORY_REGION(back, bytes);
  }
#else
  (void)on;
#endif
}

bool GuardedBuffer::Intact(int32_t* firstBad) const {
  const_cast<GuardedBuffer*>(this)->Poison(false);
  const uint32_t* front = reinterpret_cast<const uint32_t*>(m_storage.data());
  const uint32_t* back = front + kGuard + m_size;
  const size_t bytes = kGuard * sizeof(uint32_t);
  bool intact =
      std::memcmp(front, m_canary, bytes) == 0 && std::memcmp(back, m_canary + kGuard, bytes) == 0;
  // A failed compare means at least one word differs. If the front zone is whole, the unbounded
  // back loop is sure to stop. Front word 31 gives `*firstBad` = -1, just before `data()[0]`; with
  // `m_size` 64, back word 0 gives 64.
  if (!intact) {
    int32_t i = 0;
    while (i < kGuard && front[i] == m_canary[i]) ++i;
    if (i < kGuard) {
      *firstBad = i - kGuard;
    } else {
      i = 0;
      while (back[i] == m_canary[kGuard + i]) ++i;
      *firstBad = m_size + i;
    }
  }
  const_cast<GuardedBuffer*>(this)->Poison(true);
  return intact;
}

// ---------------------------------------------------------------- isolated runs

namespace {

// Stays -1 in the parent and in-process. A forked child sets it to the write end of the result
// pipe, so `Fail` reports there.
int g_resultFd = -1;
// This exit code marks a failed check, told apart from other non-zero exits, which count as
// crashes.
constexpr int kCheckExit = 3;

// Loops over partial writes, and gives up silently on an error or a zero-length write.
void WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The kind of a crash, from what the run printed: the assertion's condition,
// the sanitizer's error type, or the signal.
std::string CrashKey(const std::string& err, int status) {
  // "Assertion failed: " is 18 characters. The key is the text up to ", file ", or at most 60
  // characters without it, e.g. "assertion x > 0".
  const size_t a = err.find("Assertion failed: ");
  if (a != std::string::npos) {
    const size_t end = err.find(", file ", a);
    return "assertion " + err.substr(a + 18, end == std::string::npos ? 60 : end - a - 18);
  }
  const size_t s = err.find("AddressSanitizer: ");
  if (s != std::string::npos) {
    // Takes the error-type word after the 18-character prefix. If no space or newline follows, the
    // substring runs to the end of the text.
    const size_t end = err.find_first_of(" \n", s + 18);
    return "asan " + err.substr(s + 18, end - s - 18);
  }
  if (err.find("runtime error:") != std::string::npos) return "undefined behaviour";
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

std::string Tail(const std::string& s, size_t n) {
  return s.size() <= n ? s : "..." + s.substr(s.size() - n);
}

}  // namespace

// With no parent listening, printing and aborting is all that is left. In a child, the key goes on
// the first line because `RunIsolated` splits at the first newline; `_exit` then ends the child
// with `kCheckExit` without running exit handlers.
void Fail(const std::string& key, const std::string& message) {
  if (g_resultFd < 0) {
    std::fprintf(stderr, "stress check failed: %s: %s\n", key.c_str(), message.c_str());
    std::abort();
  }
  WriteAll(g_resultFd, key + "\n" + message);
  _exit(kCheckExit);
}

Outcome RunIsolated(const std::function<void()>& body, double seconds) {
  Outcome out;
  // The body runs in this process and the outcome stays `kPass`; a failing `Fail` aborts the whole
  // process instead.
  if (GetSettings().inProcess) {
    body();
    return out;
  }
  int result[2], err[2];
  if (pipe(result) != 0 || pipe(err) != 0) {
    out.kind = Outcome::kCrash;
    out.key = out.message = "cannot create pipes";
    return out;
  }
  // Flushing before `fork` keeps buffered output from being printed once by each process.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(result[0]);
    close(err[0]);
    // The child's stderr goes into the pipe so `CrashKey` can classify a crash from sanitizer and
    // assertion text.
    dup2(err[1], 2);
    g_resultFd = result[1];
    body();
    _exit(0);
  }
  // Closing the parent's copies of the write ends lets `read` return 0 once the child's ends
  // close; otherwise the loop would run to the deadline.
  close(result[1]);
  close(err[1]);
  std::string resultText, errText;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  bool hung = false;
  pollfd fds[2] = {{result[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      hung = true;
      kill(pid, SIGKILL);
      break;
    }
    // Each wait lasts at most one second, and a failed `poll` is retried, so the deadline is
    // rechecked at least every second.
    if (poll(fds, 2, static_cast<int>(std::min<int64_t>(left, 1000))) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? resultText : errText).append(buf, static_cast<size_t>(n));
        // Only the last 64 KiB of stderr is kept, which is enough for the key and the
        // 6000-character tail.
        if (errText.size() > 65536) errText.erase(0, errText.size() - 65536);
      }
    }
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);

  if (hung) {
    out.kind = Outcome::kHang;
    out.key = "hang";
    out.message = "the run did not end within " + std::to_string(seconds) + " s";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    out.kind = Outcome::kPass;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kCheckExit && !resultText.empty()) {
    out.kind = Outcome::kCheck;
    const size_t nl = resultText.find('\n');
    out.key = resultText.substr(0, nl);
    out.message = nl == std::string::npos ? "" : resultText.substr(nl + 1);
  } else {
    out.kind = Outcome::kCrash;
    out.key = CrashKey(errText, status);
    out.message = Tail(errText, 6000);
  }
  return out;
}

// ---------------------------------------------------------------- settings

Settings& GetSettings() {
  static Settings s;
  return s;
}

// Environment values are read first, so `--seeds` and `--seed` on the command line override them.
// An empty variable counts as unset, and a non-numeric value reads as 0.
void ReadSettings(int* argc, char** argv) {
  Settings& s = GetSettings();
  auto env = [](const char* name) -> const char* {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
  };
  if (const char* v = env("HX_STRESS_SEEDS")) s.seeds = std::atoi(v);
  if (const char* v = env("HX_STRESS_SEED")) s.onlySeed = std::atoi(v);
  if (const char* v = env("HX_STRESS_TIMEOUT")) s.timeout = std::atof(v);
  if (const char* v = env("HX_STRESS_SAMPLES")) s.sampleBudget = std::atoll(v);
  if (const char* v = env("HX_STRESS_INPROCESS")) s.inProcess = std::atoi(v) != 0;
  if (const char* v = env("HX_STRESS_VERBOSE")) s.verbose = std::atoi(v) != 0;
  int out = 1;
  // Arguments that are kept are compacted in place from index 1, so `argv[0]` survives. A trailing
  // `--seed` without a value is kept as it stands.
  for (int i = 1; i < *argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--seeds" || a == "--seed") && i + 1 < *argc) {
      (a == "--seeds" ? s.seeds : s.onlySeed) = std::atoi(argv[++i]);
    } else {
      argv[out++] = argv[i];
    }
  }
  *argc = out;
  argv[out] = nullptr;
}

// ---------------------------------------------------------------- libraries

std::string PluginDir() {
  const char* dir = std::getenv("HX_PLUGIN_DIR");
  // The environment overrides the compiled-in folder; an empty value counts as unset.
  return dir != nullptr && *dir != '\0' ? dir : HX_PLUGIN_DIR;
}

std::vector<std::string> LibraryNames() {
  std::vector<std::string> names;
  DIR* d = opendir(PluginDir().c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string file = e->d_name;
    // The `size() > 3` test skips a file named just ".so".
    if (file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0)
      names.push_back(file.substr(0, file.size() - 3));
  }
  closedir(d);
  // `readdir` order is unspecified, so sorting keeps test order the same across runs.
  std::sort(names.begin(), names.end());
  return names;
}

std::string LibraryPath(const std::string& name) {
  return PluginDir() + "/" + name + ".so";
}

}  // namespace stress
