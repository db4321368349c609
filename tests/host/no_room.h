// A file size limit of 0 for a test's span.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace hxtest {

// A file size limit of 0 for the test's span: every write that would grow a file fails
// with EFBIG (SIGXFSZ ignored, as a careful program does).
class NoRoom {
 public:
  NoRoom() {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = m_saved;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoRoom() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
  }

 private:
  rlimit m_saved;
  void (*m_handler)(int);
};

}  // namespace hxtest
