/*
 * Reads bounded regular input files and writes outputs that only replace their target once they
 * are complete. ReadInputFile checks the path with stat, opens it without blocking, checks the
 * opened descriptor again with fstat, turns blocking back on, and reads at most one byte past the
 * bound. OutputFile holds a descriptor and a temporary path beside the target: Open creates the
 * temporary file, Write appends to it through WriteWhole, Finish closes it, and Commit renames it
 * onto the target; Discard, the destructor and every failed step unlink it instead. WavWriter puts
 * libsndfile's virtual I/O on top of an OutputFile: its static callbacks receive the writer as
 * `self` and act on the descriptor, keeping the first failure in m_error. Write buffers samples in
 * m_pending, Flush hands each full buffer to libsndfile, and Finish closes the sndfile first so
 * that the header is written before the descriptor is closed.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "closes_on_exit.h"

namespace hxhost {

// Each byte is handled on its own, and the backslash is doubled so that a literal backslash in the
// input cannot be read as the start of an escape. For example, byte 0x1B becomes the four
// characters \x1B, and a\b becomes a\\b.
std::string Printable(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char hex[5];
      // Five bytes hold the four characters and the terminating NUL; %02X always gives two digits
      // because b is at most 0xFF.
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

std::string PrintableName(const std::string& s, size_t longest) {
  constexpr size_t kShown = 64;
  if (s.size() <= longest) return Printable(s);
  // kShown does not depend on `longest`. A 300-byte name with the default limit shows its first 64
  // bytes, escaped, then "... (300 bytes)". A name of exactly `longest` bytes is shown whole.
  return Printable(s.substr(0, kShown)) + "... (" + std::to_string(s.size()) + " bytes)";
}

namespace {

std::string Reason(int code) {
  return std::strerror(code);
}

// What a path names when it is not a regular file.
std::string NotRegular(mode_t mode) {
  // A folder gets the system's EISDIR text; every other kind gets a fixed phrase.
  if (S_ISDIR(mode)) return Reason(EISDIR);
  if (S_ISFIFO(mode)) return "not a regular file (a FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
  if (S_ISSOCK(mode)) return "not a regular file (a socket)";
  return "not a regular file";
}

}  // namespace

bool ReadInputFile(const std::string& path, size_t maxBytes, std::string* bytes,
                   std::string* error) {
  // Each failure becomes a single return: the message is the printable path, then the reason, and
  // the result is false.
  auto fail = [&](const std::string& why) {
    *error = PrintableName(path) + ": " + why;
    return false;
  };
  // A look before opening keeps devices closed; the look after guards against a swap.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return fail(Reason(errno));
  if (!S_ISREG(st.st_mode)) return fail(NotRegular(st.st_mode));
  int fd;
  do {
    // O_NONBLOCK keeps open from waiting for a writer if a FIFO is put in place after the stat.
    // O_NOCTTY stops a terminal from becoming the controlling terminal. The open is retried after
    // EINTR.
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(Reason(errno));
  // `in` closes fd on every return below, successful or not.
  const ClosesOnExit in(fd);
  // This checks what was actually opened, because the path may have been replaced between stat and
  // open.
  if (fstat(fd, &st) != 0) return fail(Reason(errno));
  if (!S_ISREG(st.st_mode)) return fail(NotRegular(st.st_mode));
  const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
  // An oversized file fails here, before any byte is read.
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return fail(tooLarge);
  const int flags = fcntl(fd, F_GETFL);
  // Non-blocking mode was needed only for the open; clearing it lets the reads below wait as
  // usual.
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(Reason(errno));

  // The file may grow after fstat: read one byte past the bound to see it.
  const size_t limit = maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes;
  // Example: with maxBytes 1000 the limit is 1001. If the file grew to 1001 bytes or more, 1001
  // bytes are read and the size check below fails.
  bytes->clear();
  // The reservation is capped at maxBytes so that a huge st_size cannot ask for that much memory.
  bytes->reserve(std::min<size_t>(static_cast<size_t>(st.st_size), maxBytes));
  char chunk[65536];
  while (bytes->size() < limit) {
    // Each read asks for no more than the chunk and no more than what remains up to the limit, so
    // the total never passes the limit.
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, limit - bytes->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Reason(errno));
    if (n == 0) break;
    bytes->append(chunk, static_cast<size_t>(n));
  }
  if (bytes->size() > maxBytes) {
    // On the too-large path the bytes are cleared, so the caller is not left holding the truncated
    // prefix.
    bytes->clear();
    return fail(tooLarge);
  }
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts as one.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IdentifyFile(const std::string& path, FileIdentity* id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

int WriteWhole(int fd, const void* data, size_t size) {
  const char* from = static_cast<const char*>(data);
  while (size > 0) {
    // A short write moves `from` forward and shrinks `size`. Example: 10 bytes with 4 written
    // leaves 6 bytes for the next call.
    const ssize_t n = write(fd, from, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write of zero bytes is reported as EIO so that the loop cannot spin forever.
    if (n == 0) return EIO;
    from += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// ---------------------------------------------------------------- OutputFile

OutputFile::~OutputFile() {
  // An uncommitted temporary file is removed; a committed one has an empty path, so nothing is
  // touched.
  Discard();
}

OutputFile::OutputFile(OutputFile&& o) noexcept
    : m_fd(std::exchange(o.m_fd, -1)),
      m_target(std::move(o.m_target)),
      m_temporary(std::move(o.m_temporary)) {
  // A moved-from string has no guaranteed value, so it is cleared explicitly; otherwise the
  // source's destructor might unlink the file this object now owns.
  o.m_temporary.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& o) noexcept {
  if (this != &o) {
    // This object's own temporary file is removed before it takes over the other's.
    Discard();
    m_fd = std::exchange(o.m_fd, -1);
    m_target = std::move(o.m_target);
    m_temporary = std::move(o.m_temporary);
    o.m_temporary.clear();
  }
  return *this;
}

std::string OutputFile::Failure(int code) const {
  return PrintableName(m_target) + ": " + Reason(code);
}

bool OutputFile::Fail(int code, std::string* error) {
  *error = Failure(code);
  // Every failed step passes through here, so a failure always closes the descriptor and removes
  // the temporary file.
  Discard();
  return false;
}

bool OutputFile::Open(const std::string& target, std::string* error) {
  // Reopening drops any earlier temporary file first.
  Discard();
  m_target = target;
  // Renaming onto a folder fails, and onto a device would replace it: refuse both now.
  struct stat st;
  if (stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *error = PrintableName(target) + ": " + NotRegular(st.st_mode);
      return false;
    }
  } else if (errno != ENOENT) {
    return Fail(errno, error);
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  // Example: "out/a.wav" gives folder "out/" and name "a.wav"; "a.wav" gives folder "" and the
  // same name. "out/" gives an empty name, which is refused below.
  const std::string name = target.substr(folder.size());
  if (name.empty()) return Fail(EISDIR, error);
  // A hidden name of the process and a serial, kept within a file name's 255 bytes.
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Example: target "out/a.wav" with pid 1234 and serial 0 gives "out/.a.wav.1234-0.tmp". The
    // name is cut to 200 bytes so the added parts still fit in 255.
    const std::string temporary = folder + "." + name.substr(0, 200) + "." +
                                  std::to_string(getpid()) + "-" + std::to_string(serial++) +
                                  ".tmp";
    int fd;
    do {
      // O_EXCL never opens a file that already exists. A clash gives EEXIST and the next serial is
      // tried, up to 100 attempts.
      fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      m_fd = fd;
      m_temporary = temporary;
      return true;
    }
    if (errno != EEXIST) return Fail(errno, error);
  }
  return Fail(EEXIST, error);
}

bool OutputFile::Write(const void* data, size_t size, std::string* error) {
  // Writing after Finish or Discard fails with EBADF, and the failure discards the file.
  if (m_fd < 0) return Fail(EBADF, error);
  const int code = WriteWhole(m_fd, data, size);
  // On success `||` returns true without calling Fail; on failure Fail discards the file and
  // returns false.
  return code == 0 || Fail(code, error);
}

bool OutputFile::Finish(std::string* error) {
  // An empty temporary path means the file was never opened, or was already committed or
  // discarded.
  if (m_temporary.empty()) return Fail(EBADF, error);
  if (m_fd < 0) return true;  // finished before
  // fd is marked closed before close runs, so neither the failure path's Discard nor a later call
  // can close it twice.
  const int fd = std::exchange(m_fd, -1);
  // Linux releases the descriptor even when close reports EINTR; other errors are real
  // (a write the file system could not complete).
  if (close(fd) != 0 && errno != EINTR) return Fail(errno, error);
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (!Finish(error)) return false;
  // The temporary file sits in the target's folder, so rename replaces the target in one step. The
  // path is cleared afterwards so that Discard and the destructor leave the renamed file alone.
  if (rename(m_temporary.c_str(), m_target.c_str()) != 0) return Fail(errno, error);
  m_temporary.clear();
  return true;
}

void OutputFile::Discard() {
  // After the first call, further calls find nothing to close or unlink.
  if (m_fd >= 0) close(std::exchange(m_fd, -1));
  if (!m_temporary.empty()) unlink(m_temporary.c_str());
  m_temporary.clear();
}

bool WriteOutput(const std::string& target, const void* data, size_t size, OutputFile* file,
                 std::string* error) {
  // Each step runs only if the previous one succeeded, and each failure has already discarded the
  // file. Commit is left to the caller.
  return file->Open(target, error) && file->Write(data, size, error) && file->Finish(error);
}

// ---------------------------------------------------------------- WavWriter

namespace {

// 32-bit float samples in a WAV container.
constexpr int kWavFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
// Samples held before they go to libsndfile: few large writes, flat memory.
constexpr size_t kPendingSamples = 65536;
// Room left in the 32-bit sizes for the header (format, fact and peak chunks).
constexpr int64_t kHeaderRoom = 4096;

}  // namespace

bool WavWriter::Accepts(double rate, int channels, std::string* why) {
  // The rate is taken as a double so that NaN, infinities and fractions are refused; 44100.5, for
  // example, fails the floor test.
  if (!std::isfinite(rate) || rate != std::floor(rate) || rate < 1) {
    *why = "a WAV's rate is a whole number of Hz from 1 up";
    return false;
  }
  if (channels < 1 || channels > kMaxChannels) {
    *why = "a WAV holds 1 to " + std::to_string(kMaxChannels) + " channels, not " +
           std::to_string(channels);
    return false;
  }
  // The header holds bytes per second in 32 bits (signed, as libsndfile computes it).
  if (rate * channels * sizeof(float) > INT32_MAX) {
    *why = "a WAV of " + std::to_string(channels) + " channel(s) holds rates up to " +
           std::to_string(INT32_MAX / (channels * sizeof(float))) + " Hz";
    return false;
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = channels;
  info.format = kWavFormat;
  // libsndfile gives its own verdict on the combination.
  if (!sf_format_check(&info)) {
    *why = "libsndfile writes no float WAV at this rate and channel count";
    return false;
  }
  return true;
}

int64_t WavWriter::MaxFrames(int channels) {
  const int64_t bytesPerFrame = static_cast<int64_t>(sizeof(float)) * std::max(channels, 1);
  // std::max keeps the divisor positive for a channel count of 0 or below, and 8 more bytes per
  // channel are held back. Example: 2 channels gives (4294967295 − 4096 − 16) / 8 = 536870397
  // frames.
  return (int64_t{UINT32_MAX} - kHeaderRoom - 8 * int64_t{channels}) / bytesPerFrame;
}

WavWriter::~WavWriter() {
  Discard();
}

// libsndfile calls the callbacks with the WavWriter passed to sf_open_virtual as `self`. Length
// reports the file's current size, or 0 if there is no descriptor or fstat fails.
sf_count_t WavWriter::Length(void* self) {
  struct stat st;
  const int fd = static_cast<WavWriter*>(self)->m_file.Descriptor();
  return fd >= 0 && fstat(fd, &st) == 0 ? st.st_size : 0;
}

sf_count_t WavWriter::Seek(sf_count_t offset, int whence, void* self) {
  auto* w = static_cast<WavWriter*>(self);
  const int fd = w->m_file.Descriptor();
  const off_t at = fd >= 0 ? lseek(fd, offset, whence) : -1;
  // Only the first failure is kept, and a missing descriptor is reported as EBADF.
  if (at < 0 && w->m_error.empty()) w->m_error = w->m_file.Failure(fd >= 0 ? errno : EBADF);
  return at;
}

sf_count_t WavWriter::Read(void* to, sf_count_t count, void* self) {
  const int fd = static_cast<WavWriter*>(self)->m_file.Descriptor();
  sf_count_t done = 0;
  while (fd >= 0 && done < count) {
    // Reads repeat until `count` bytes arrive, end of file is reached, or a non-EINTR error
    // occurs; the bytes read so far are returned.
    const ssize_t n = read(fd, static_cast<char*>(to) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

sf_count_t WavWriter::Put(const void* from, sf_count_t count, void* self) {
  auto* w = static_cast<WavWriter*>(self);
  std::string error;
  // A failed write discards the OutputFile, so later callbacks find descriptor −1. Returning 0
  // shows libsndfile a short write.
  if (w->m_file.Write(from, static_cast<size_t>(count), &error)) return count;
  if (w->m_error.empty()) w->m_error = error;
  return 0;
}

sf_count_t WavWriter::Tell(void* self) {
  const int fd = static_cast<WavWriter*>(self)->m_file.Descriptor();
  return fd >= 0 ? lseek(fd, 0, SEEK_CUR) : -1;
}

bool WavWriter::Open(const std::string& target, int rate, int channels, std::string* error) {
  Discard();
  std::string why;
  // The rate and channel count are checked before any file is created, so a refused format leaves
  // nothing behind.
  if (!Accepts(rate, channels, &why)) {
    *error = PrintableName(target) + ": " + why;
    return false;
  }
  if (!m_file.Open(target, error)) return false;
  // The callbacks must be in place before sf_open_virtual, which writes through them.
  m_io = {&WavWriter::Length, &WavWriter::Seek, &WavWriter::Read, &WavWriter::Put,
          &WavWriter::Tell};
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = kWavFormat;
  m_sndfile = sf_open_virtual(&m_io, SFM_WRITE, &info, this);
  if (m_sndfile == nullptr) {
    *error = m_error.empty() ? PrintableName(target) + ": " + sf_strerror(nullptr) : m_error;
    Discard();
    return false;
  }
  m_channels = channels;
  m_frames = 0;
  m_maxFrames = MaxFrames(channels);  // a 64-bit division: once, not every block
  // The buffer always holds whole frames. Example: 3 channels gives 21845 frames, so the limit is
  // 65535 samples; 2 channels gives 65536.
  const size_t framesHeld = std::max<size_t>(1, kPendingSamples / static_cast<size_t>(channels));
  m_pendingLimit = framesHeld * static_cast<size_t>(channels);
  m_pending.assign(m_pendingLimit, 0.0f);
  m_pendingCount = 0;
  return true;
}

bool WavWriter::Failed(std::string* error) {
  *error = !m_error.empty() ? m_error
           : m_sndfile      ? PrintableName(Target()) + ": " + sf_strerror(m_sndfile)
                            : PrintableName(Target()) + ": not open";
  Discard();
  return false;
}

bool WavWriter::Write(const float* interleaved, int64_t frames, std::string* error) {
  if (m_sndfile == nullptr || frames < 0) return Failed(error);
  // Comparing against the room left avoids overflowing m_frames + frames.
  if (frames > m_maxFrames - m_frames) {
    m_error = PrintableName(Target()) + ": a WAV file holds at most " +
              std::to_string(m_maxFrames) + " frames of " + std::to_string(m_channels) +
              " channel(s)";
    return Failed(error);
  }
  m_frames += frames;
  size_t left = static_cast<size_t>(frames) * static_cast<size_t>(m_channels);
  while (left > 0) {
    const size_t take = std::min(left, m_pendingLimit - m_pendingCount);
    std::memcpy(m_pending.data() + m_pendingCount, interleaved, take * sizeof(float));
    m_pendingCount += take;
    interleaved += take;
    left -= take;
    // Example: in stereo, 40000 frames make 80000 samples. 65536 fill the buffer and are flushed;
    // the other 14464 wait.
    if (m_pendingCount == m_pendingLimit && !Flush(error)) return false;
  }
  return true;
}

bool WavWriter::Flush(std::string* error) {
  if (m_pendingCount == 0) return true;
  // m_pendingCount is always a multiple of m_channels, because the limit and every write are whole
  // frames.
  const sf_count_t frames = static_cast<sf_count_t>(m_pendingCount) / m_channels;
  const sf_count_t written = sf_writef_float(m_sndfile, m_pending.data(), frames);
  // The buffer is emptied before the result is checked, so a failed block is never handed over
  // again.
  m_pendingCount = 0;
  if (written != frames || !m_error.empty()) return Failed(error);
  return true;
}

bool WavWriter::Finish(std::string* error) {
  if (m_sndfile == nullptr) {
    // Finished before (the file is closed and waits for Commit), or never opened.
    if (!m_file.TemporaryPath().empty()) return true;
    return Failed(error);
  }
  if (!Flush(error)) return false;
  // Closing writes the header's final sizes through Put, which notes any failure.
  const int closed = sf_close(std::exchange(m_sndfile, nullptr));
  if (closed != 0 && m_error.empty())
    m_error = PrintableName(Target()) + ": " + sf_error_number(closed);
  if (!m_error.empty()) return Failed(error);
  // Only after the header is complete is the descriptor closed.
  return m_file.Finish(error);
}

bool WavWriter::Commit(std::string* error) {
  // Finish does nothing on a second call, so Commit works whether or not Finish was called first.
  return Finish(error) && m_file.Commit(error);
}

void WavWriter::Discard() {
  // The file goes first, so whatever libsndfile writes on closing goes nowhere.
  m_file.Discard();
  if (m_sndfile != nullptr) sf_close(std::exchange(m_sndfile, nullptr));
  m_pending.clear();
  // The buffer's memory is released as well as its contents, and m_error is cleared so the next
  // Open starts fresh.
  m_pending.shrink_to_fit();
  m_pendingCount = 0;
  m_error.clear();
}

}  // namespace hxhost
