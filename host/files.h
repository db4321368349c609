// Files the stand-in host reads and writes. Inputs are regular files of a bounded size,
// read without blocking on whatever else a path may name. Outputs are written beside
// their target under a temporary name and renamed onto it only once complete, so a
// failure leaves neither a partial file nor a damaged earlier one.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "patch_limits.h"

namespace hxhost {

// Copies s with every byte outside printable ASCII (control bytes, DEL, bytes >= 0x80)
// shown as \xHH, and a backslash as \\, so that a hand-written file's text cannot drive
// the terminal.
std::string Printable(const std::string& s);
// Printable, cut to its start when longer than `longest` bytes (a line by default), with
// its whole length said: a name or token quoted back in a message stays short whatever a
// file held.
std::string PrintableName(const std::string& s, size_t longest = 200);

// Reads a whole regular file of at most maxBytes. A folder, a device, a FIFO, a missing
// or unreadable file, or one larger than maxBytes gives false and "<path>: <reason>"
// (the path Printable, the reason the system's where it has one). Never blocks on a FIFO
// and never reads more than maxBytes + 1 bytes, whatever the file's size said.
bool ReadInputFile(const std::string& path, size_t maxBytes, std::string* bytes,
                   std::string* error);

// Writes all of data to fd, resuming after a signal or a short write: 0, or the errno
// value of the first failure.
int WriteWhole(int fd, const void* data, size_t size);

// Device and inode: two names of one file compare equal.
struct FileIdentity {
  uint64_t device;
  uint64_t inode;
  bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
  bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};
// False when the path names no existing file.
bool IdentifyFile(const std::string& path, FileIdentity* id);
// True when the path names a regular file (through any symbolic link): what a library,
// an input or an output may be, where a FIFO would block and a device be read or replaced.
bool IsRegularFile(const std::string& path);

// A file written under a temporary name in its target's folder (so the rename is atomic)
// and renamed onto the target only by Commit. Until then the target is untouched; the
// destructor, Discard, or any failed call removes the temporary file. An existing target
// must be a regular file: a folder or a device is refused at Open. Errors read
// "<target>: <the system's reason>".
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(OutputFile&& o) noexcept;
  OutputFile& operator=(OutputFile&& o) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(const std::string& target, std::string* error);
  bool Write(const void* data, size_t size, std::string* error);
  // For writers that need the descriptor (and seek through it); -1 when not open.
  int Descriptor() const { return m_fd; }
  const std::string& Target() const { return m_target; }
  const std::string& TemporaryPath() const { return m_temporary; }
  // Closes the temporary file, checked; nothing is renamed yet.
  bool Finish(std::string* error);
  // Finishes if not yet done, then renames onto the target.
  bool Commit(std::string* error);
  void Discard();
  // An error of this file: "<target>: " and the reason for errno `code`.
  std::string Failure(int code) const;

 private:
  bool Fail(int code, std::string* error);
  int m_fd = -1;
  std::string m_target, m_temporary;  // the temporary name is empty once renamed or removed
};

// Writes a whole output into a new OutputFile for target: finished, not yet committed.
bool WriteOutput(const std::string& target, const void* data, size_t size, OutputFile* file,
                 std::string* error);

// A 32-bit float WAV (libsndfile's) streamed into an OutputFile a block at a time, with
// at most a bounded buffer held in memory.
class WavWriter {
 public:
  static constexpr int kMaxChannels = patch_limits::kWavChannels;
  // Whether a float WAV takes this rate (a whole number of Hz) and channel count, with
  // the reason when not; checked before anything is opened.
  static bool Accepts(double rate, int channels, std::string* why);
  // The most frames a WAV's 32-bit sizes hold at this channel count.
  static int64_t MaxFrames(int channels);

  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool Open(const std::string& target, int rate, int channels, std::string* error);
  bool Write(const float* interleaved, int64_t frames, std::string* error);
  // Completes the header and closes the file, checked; nothing is renamed yet.
  bool Finish(std::string* error);
  // Finishes if not yet done, then renames onto the target.
  bool Commit(std::string* error);
  void Discard();
  int64_t Frames() const { return m_frames; }
  const std::string& Target() const { return m_file.Target(); }

 private:
  static sf_count_t Length(void* self);
  static sf_count_t Seek(sf_count_t offset, int whence, void* self);
  static sf_count_t Read(void* to, sf_count_t count, void* self);
  static sf_count_t Put(const void* from, sf_count_t count, void* self);
  static sf_count_t Tell(void* self);
  bool Flush(std::string* error);
  bool Failed(std::string* error);

  OutputFile m_file;
  SNDFILE* m_sndfile = nullptr;
  SF_VIRTUAL_IO m_io{};
  int m_channels = 0;
  int64_t m_frames = 0;
  int64_t m_maxFrames = 0;
  std::vector<float> m_pending;  // interleaved frames not yet handed to libsndfile
  size_t m_pendingCount = 0;     // samples of m_pending in use
  size_t m_pendingLimit = 0;
  std::string m_error;  // the first failure of a write libsndfile made
};

}  // namespace hxhost
