// Files for the host's tests: a folder of each test's own, the bytes of its files, and
// the hxhost command run in a child process as a user runs it.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hxtest {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A folder made unique in the temporary folder and removed with everything in it at
// the end, so that tests run in parallel (and two runs of the suite) never share a file.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "hxtest.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
      return;
    }
    m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, without a trailing slash.
  const std::string& Path() const { return m_path; }
  std::string Path(const std::string& name) const { return m_path + "/" + name; }
  // Writes a file in the folder and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    WriteAll(Path(name), bytes);
    return Path(name);
  }

 private:
  std::string m_path;
};

// Every file in a folder with its bytes (for folders of small files).
inline std::map<std::string, std::string> Folder(const std::string& dir) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") files[name] = ReadAll(dir + "/" + name);
  }
  closedir(d);
  return files;
}

// "name (size)" of each file, for messages.
inline std::string Sizes(const std::map<std::string, std::string>& files) {
  std::string s;
  for (const auto& f : files) s += f.first + " (" + std::to_string(f.second.size()) + ") ";
  return s;
}

struct Outcome {
  int status = -1;  // exit status, or -1 when a signal or the time bound stopped it
  int signal = 0;   // the signal that stopped it
  std::string out, err;
};

struct RunOptions {
  // A file size limit in bytes (0: no write may grow a file); negative for none.
  long long fileSizeLimit = -1;
  // Called in the parent once the child runs, with its process id.
  std::function<void(pid_t)> whileRunning;
  // Called in the child just before the command starts: to point its standard output
  // elsewhere, say (Outcome::out then holds nothing).
  std::function<void()> beforeMain;
};

// Runs `main` (the command's main function) in a child, as its own process would run,
// in `dir`, with a time bound. Its output goes through pipes, which no file size limit
// touches.
inline Outcome RunCommand(int (*main)(int, char**), const std::string& dir,
                          std::vector<std::string> args, const RunOptions& options = {}) {
  int out[2], err[2];
  if (pipe(out) != 0) return {};
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    for (const int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    return {};
  }
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (chdir(dir.c_str()) != 0) _exit(97);
    if (options.fileSizeLimit >= 0) {
      const rlim_t most = static_cast<rlim_t>(options.fileSizeLimit);
      const rlimit limit{most, most};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    alarm(120);
    if (options.beforeMain) options.beforeMain();
    args.insert(args.begin(), "hxhost");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const int status = main(static_cast<int>(args.size()), argv.data());
    fflush(stdout);
    _exit(status);
  }
  close(out[1]);
  close(err[1]);
  if (options.whileRunning) options.whileRunning(pid);
  Outcome o;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&o.out, &o.err};
  int open = 2;
  while (open > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  return o;
}

}  // namespace hxtest
