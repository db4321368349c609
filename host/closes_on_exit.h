// A file descriptor closed on every way out of the scope that opened it.
#pragma once

#include <unistd.h>

namespace hxhost {

class ClosesOnExit {
 public:
  explicit ClosesOnExit(int fd) : m_fd(fd) {}
  ~ClosesOnExit() {
    if (m_fd >= 0) close(m_fd);
  }
  ClosesOnExit(const ClosesOnExit&) = delete;
  ClosesOnExit& operator=(const ClosesOnExit&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace hxhost
