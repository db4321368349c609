// Library files the system loader must not see: a real plug-in cut short anywhere its
// headers or loadable segments reach (where the loader would fault on pages past the
// end), and headers of other ELF kinds. Each is refused by `render` and `describe` with
// the file named, the reason in words and exit status 1, never a signal.
#include "library_file.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_files.h"
#include "hxhost_cli.h"

namespace {

using hxtest::Folder;
using hxtest::Outcome;

const std::string kLibrary = HX_PLUGIN_DIR "/soft_limiter.so";

// The library's own ELF header and program headers, read as the format lays them out.
struct Layout {
  Elf32_Ehdr header{};
  std::vector<Elf32_Phdr> segments;  // every program header
  uint64_t tableEnd = 0;             // where the program headers end
};

Layout ReadLayout(const std::string& bytes) {
  Layout l;
  if (bytes.size() < sizeof l.header) return l;
  std::memcpy(&l.header, bytes.data(), sizeof l.header);
  l.tableEnd = uint64_t{l.header.e_phoff} + uint64_t{l.header.e_phnum} * sizeof(Elf32_Phdr);
  if (l.tableEnd > bytes.size()) return l;
  l.segments.resize(l.header.e_phnum);
  for (size_t i = 0; i < l.segments.size(); ++i)
    std::memcpy(&l.segments[i], bytes.data() + l.header.e_phoff + i * sizeof(Elf32_Phdr),
                sizeof(Elf32_Phdr));
  return l;
}

struct Row {
  std::string name;
  std::string bytes;               // the library file
  std::vector<std::string> words;  // in the message
};

// A copy cut at `length`, and what the message must say: the first of the ELF header,
// the program headers and the loadable segments (in header order) that the cut reaches.
Row CutRow(const std::string& bytes, const Layout& l, uint64_t length) {
  Row r{"cut at byte " + std::to_string(length), bytes.substr(0, static_cast<size_t>(length)), {}};
  const std::string has = "the file has " + std::to_string(length) + " byte";
  if (length == 0) {
    r.words = {"empty", "not an ELF file"};
  } else if (length < sizeof(Elf32_Ehdr)) {
    r.words = {"cut short inside the ELF header", has, std::to_string(sizeof(Elf32_Ehdr))};
  } else if (length < l.tableEnd) {
    r.words = {"program headers past the end", has, "need " + std::to_string(l.tableEnd)};
  } else {
    for (const Elf32_Phdr& s : l.segments) {
      const uint64_t end = uint64_t{s.p_offset} + s.p_filesz;
      if (s.p_type != PT_LOAD || end <= length) continue;
      r.words = {"loadable segment is cut short", has, "needs " + std::to_string(end)};
      break;
    }
  }
  return r;
}

// Where the loader maps and reads: the headers' ends and, in every loadable segment, its
// start, its first and last page boundary (just before, at, just after) and one byte short
// of its end.
std::set<uint64_t> CutLengths(const Layout& l) {
  std::set<uint64_t> cuts = {0, 1, SELFMAG, EI_NIDENT, sizeof(Elf32_Ehdr) - 1};
  cuts.insert(sizeof(Elf32_Ehdr));
  cuts.insert(l.tableEnd - 1);
  uint64_t last = 0;
  for (const Elf32_Phdr& s : l.segments) {
    if (s.p_type != PT_LOAD || s.p_filesz == 0) continue;
    const uint64_t begin = s.p_offset, end = begin + s.p_filesz;
    const uint64_t page = s.p_align > 1 ? s.p_align : 4096;
    const uint64_t first = (begin / page + 1) * page, final = (end - 1) / page * page;
    for (uint64_t c : {begin, begin + 1, first - 1, first, first + 1, final - 1, final, final + 1})
      if (c >= l.tableEnd && c < end) cuts.insert(c);
    cuts.insert(end - 1);
    last = std::max(last, end);
  }
  cuts.insert(last - 1);
  return cuts;
}

// The whole library with some header bytes changed.
std::string Patched(std::string bytes, size_t at, const void* value, size_t size) {
  std::memcpy(&bytes[at], value, size);
  return bytes;
}

class LibraryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    m_bytes = hxtest::ReadAll(kLibrary);
    m_layout = ReadLayout(m_bytes);
    const unsigned char* ident = m_layout.header.e_ident;
    ASSERT_EQ(std::memcmp(ident, ELFMAG, SELFMAG), 0) << kLibrary;
    ASSERT_EQ(ident[EI_CLASS], ELFCLASS32);
    ASSERT_EQ(m_layout.header.e_phentsize, sizeof(Elf32_Phdr));
    ASSERT_FALSE(m_layout.segments.empty()) << "program headers past the end of " << kLibrary;
  }

  // `render` of a patch that loads the library, and `describe` of it, in a folder of
  // their own.
  std::vector<Outcome> RenderAndDescribe(const std::string& library,
                                         std::map<std::string, std::string>* before,
                                         std::map<std::string, std::string>* after) {
    hxtest::TempFolder dir;
    dir.Write("t.so", library);
    dir.Write("p.patch", "module a ./t.so\nrecord a.0\n");
    *before = Folder(dir.Path());
    std::vector<Outcome> o;
    o.push_back(
        hxtest::RunCommand(&HxhostMain, dir.Path(),
                           {"render", "p.patch", "-o", "out.wav", "--plugins", HX_PLUGIN_DIR}));
    o.push_back(hxtest::RunCommand(&HxhostMain, dir.Path(), {"describe", "./t.so"}));
    *after = Folder(dir.Path());
    return o;
  }

  // Both refuse the library with its reason, exit 1 and the folder as it was.
  void ExpectRefused(const Row& row) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.words.empty());
    std::map<std::string, std::string> before, after;
    for (const Outcome& o : RenderAndDescribe(row.bytes, &before, &after)) {
      EXPECT_EQ(o.signal, 0) << o.err;
      EXPECT_EQ(o.status, 1) << o.err;
      EXPECT_NE(o.err.find("cannot load ./t.so: "), std::string::npos) << o.err;
      for (const std::string& w : row.words) EXPECT_NE(o.err.find(w), std::string::npos) << o.err;
    }
    EXPECT_TRUE(after == before) << "left behind or changed: " << hxtest::Sizes(after);
  }

  std::string m_bytes;
  Layout m_layout;
};

TEST_F(LibraryFile, TheWholeLibraryLoads) {
  std::map<std::string, std::string> before, after;
  const std::vector<Outcome> o = RenderAndDescribe(m_bytes, &before, &after);
  EXPECT_EQ(o[0].status, 0) << o[0].err;
  EXPECT_EQ(o[1].status, 0) << o[1].err;
  EXPECT_NE(o[1].out.find("./t.so"), std::string::npos) << o[1].out;
  EXPECT_EQ(after.count("out.wav"), 1u);
}

TEST_F(LibraryFile, CutAndForeignLibrariesAreRefusedWithTheirReason) {
  // One copy at a time: a sanitized library under the emulator is large.
  for (uint64_t length : CutLengths(m_layout)) ExpectRefused(CutRow(m_bytes, m_layout, length));

  std::vector<Row> rows;

  const unsigned char class64 = ELFCLASS64, bigEndian = ELFDATA2MSB;
  const Elf32_Half arm = EM_ARM, executable = ET_EXEC;
  const Elf32_Off farTable = 0xFFFFFFF0u;
  rows.push_back({"64-bit", Patched(m_bytes, EI_CLASS, &class64, 1), {"64-bit"}});
  rows.push_back({"big-endian", Patched(m_bytes, EI_DATA, &bigEndian, 1), {"big-endian"}});
  rows.push_back({"for ARM",
                  Patched(m_bytes, offsetof(Elf32_Ehdr, e_machine), &arm, sizeof arm),
                  {"machine " + std::to_string(EM_ARM), "not i386"}});
  rows.push_back({"an executable",
                  Patched(m_bytes, offsetof(Elf32_Ehdr, e_type), &executable, sizeof executable),
                  {"not a shared object", "executable"}});
  rows.push_back({"a text file", "module a soft_limiter\nrecord a.0\n", {"not an ELF file"}});
  // Offsets whose sum with a size passes 2^32: wrapped in 32 bits, they would look inside.
  const uint64_t farTableEnd = uint64_t{farTable} + m_layout.header.e_phnum * sizeof(Elf32_Phdr);
  rows.push_back({"program headers at 2^32 - 16",
                  Patched(m_bytes, offsetof(Elf32_Ehdr, e_phoff), &farTable, sizeof farTable),
                  {"program headers past the end", "need " + std::to_string(farTableEnd)}});
  for (size_t i = 0; i < m_layout.segments.size(); ++i) {
    if (m_layout.segments[i].p_type != PT_LOAD) continue;
    Elf32_Phdr far = m_layout.segments[i];
    far.p_offset = farTable;
    far.p_filesz = 0x20;
    rows.push_back(
        {"a segment at 2^32 - 16",
         Patched(m_bytes, m_layout.header.e_phoff + i * sizeof far, &far, sizeof far),
         {"loadable segment is cut short", "needs " + std::to_string(uint64_t{farTable} + 0x20)}});
    break;
  }

  for (const Row& row : rows) ExpectRefused(row);
}

// The check itself, on what the command refuses before it: it never blocks on a FIFO,
// and its reason leaves the path to the caller.
TEST(CheckLibraryFile, NamesNoPathAndNeverBlocks) {
  hxtest::TempFolder dir;
  const std::string fifo = dir.Path("pipe.so");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = dir.Write("text.so", "not a library\n");
  struct Row {
    std::string path;
    const char* words;
  };
  const Row rows[] = {
      {fifo, "not a regular file"},
      {dir.Path(), "not a regular file"},
      {dir.Path("missing.so"), std::strerror(ENOENT)},
      {text, "not an ELF file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    std::string why;
    EXPECT_FALSE(hxhost::CheckLibraryFile(row.path, &why));
    EXPECT_NE(why.find(row.words), std::string::npos) << why;
    EXPECT_EQ(why.find(dir.Path()), std::string::npos) << why;
  }
  std::string why;
  EXPECT_TRUE(hxhost::CheckLibraryFile(kLibrary, &why)) << why;
}

}  // namespace
