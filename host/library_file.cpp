// 64-bit sizes: fstat fails on a file past 2 GiB otherwise, and says nothing useful.
#define _FILE_OFFSET_BITS 64

#include "library_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "closes_on_exit.h"

namespace hxhost {
namespace {

// Up to `size` bytes from `offset`: fewer only where the file ends. -1 and errno on an
// error.
ssize_t ReadAt(int fd, void* to, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        pread(fd, static_cast<char*>(to) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

std::string Bytes(uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string TypeName(unsigned type) {
  switch (type) {
    case ET_EXEC:
      return "an executable";
    case ET_REL:
      return "a relocatable object";
    case ET_CORE:
      return "a core dump";
    default:
      return "of ELF type " + std::to_string(type);
  }
}

}  // namespace

bool CheckLibraryFile(const std::string& path, std::string* why) {
  auto fail = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  const ClosesOnExit fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.Get() < 0) return fail(std::strerror(errno));
  struct stat st;
  if (fstat(fd.Get(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const uint64_t size = static_cast<uint64_t>(st.st_size);

  // The identification bytes first: a file cut inside the header still shows what it is.
  Elf32_Ehdr header;
  std::memset(&header, 0, sizeof header);
  const ssize_t got = ReadAt(fd.Get(), &header, sizeof header, 0);
  if (got < 0) return fail(std::strerror(errno));
  const size_t have = static_cast<size_t>(got);
  const unsigned char* ident = header.e_ident;
  if (have == 0) return fail("an empty file, not an ELF file");
  if (std::memcmp(ident, ELFMAG, std::min<size_t>(have, SELFMAG)) != 0)
    return fail("not an ELF file");
  if (have > EI_CLASS && ident[EI_CLASS] != ELFCLASS32) {
    return fail(ident[EI_CLASS] == ELFCLASS64
                    ? "a 64-bit ELF file; the host loads 32-bit i386 libraries"
                    : "an ELF file of unknown class " + std::to_string(ident[EI_CLASS]));
  }
  if (have > EI_DATA && ident[EI_DATA] != ELFDATA2LSB) {
    return fail(ident[EI_DATA] == ELFDATA2MSB
                    ? "a big-endian ELF file; the host loads little-endian i386 libraries"
                    : "an ELF file of unknown byte order " + std::to_string(ident[EI_DATA]));
  }
  if (have < sizeof header) {
    return fail("cut short inside the ELF header: the file has " + Bytes(have) +
                ", the header needs " + std::to_string(sizeof header));
  }
  if (header.e_machine != EM_386) {
    return fail("built for machine " + std::to_string(header.e_machine) + ", not i386 (machine " +
                std::to_string(EM_386) + ")");
  }
  if (header.e_type != ET_DYN) return fail("not a shared object but " + TypeName(header.e_type));
  if (header.e_phentsize != sizeof(Elf32_Phdr)) {
    return fail("program header entries of " + Bytes(header.e_phentsize) + ", not " +
                std::to_string(sizeof(Elf32_Phdr)));
  }

  const uint64_t tableSize = uint64_t{header.e_phnum} * sizeof(Elf32_Phdr);
  const uint64_t tableEnd = uint64_t{header.e_phoff} + tableSize;
  const std::string pastEnd = "program headers past the end of the file: the file has " +
                              Bytes(size) + ", the headers need " + std::to_string(tableEnd);
  if (tableEnd > size) return fail(pastEnd);
  // At most 65535 entries of 32 bytes: a bounded read whatever the header claims.
  std::vector<Elf32_Phdr> segments(header.e_phnum);
  const ssize_t gotTable =
      ReadAt(fd.Get(), segments.data(), static_cast<size_t>(tableSize), header.e_phoff);
  if (gotTable < 0) return fail(std::strerror(errno));
  if (static_cast<uint64_t>(gotTable) < tableSize) return fail(pastEnd);

  for (size_t i = 0; i < segments.size(); ++i) {
    const Elf32_Phdr& s = segments[i];
    if (s.p_type != PT_LOAD) continue;
    const uint64_t end = uint64_t{s.p_offset} + s.p_filesz;
    if (end > size) {
      return fail("a loadable segment is cut short: the file has " + Bytes(size) +
                  ", the segment needs " + std::to_string(end) + " (program header " +
                  std::to_string(i) + ")");
    }
  }
  return true;
}

void* OpenLibrary(const std::string& path, std::string* error) {
  const std::string refused = "cannot load " + path + ": ";
  // A file cut short would make the loader fault on pages past its end.
  std::string why;
  if (!CheckLibraryFile(path, &why)) {
    if (error) *error = refused + why;
    return nullptr;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // The loader names the file itself when the fault is in it (and names another
    // file, a missing dependency, when that is at fault).
    why = dlerror();
    if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
    if (error) *error = refused + why;
  }
  return handle;
}

}  // namespace hxhost
