// A stand-in for hxhost that fails in a chosen way, so the fuzz harness can show that it
// notices each kind of fault, under the emulator and the sanitizers alike.
//   misbehave <how> render <patch> -o <out.wav> --plugins <folder>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile int g_sink;

void Touch(std::vector<char>& v) {
  for (size_t i = 0; i < v.size(); i += 4096) v[i] = 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  const std::string how = argv[1];
  const std::string patch = argv[3];
  const std::string out = argv[5];
  if (how == "exit0") return 0;
  if (how == "exit1") {
    std::fprintf(stderr, "hxhost: %s:1: a refused line\n", patch.c_str());
    return 1;
  }
  if (how == "exit3") return 3;
  if (how == "segv") {  // not null: UBSan would report a null load first
    volatile uintptr_t address = 16;
    g_sink = *reinterpret_cast<volatile int*>(address);
  }
  if (how == "abort") std::abort();
  if (how == "hang")
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  if (how == "huge") {  // one allocation past the bound
    std::vector<char> v(size_t{1536} << 20);
    Touch(v);
    return static_cast<int>(v[4096]);
  }
  if (how == "grow") {  // many small ones past it
    std::vector<std::vector<char>> all;
    for (;;) {
      all.emplace_back(size_t{32} << 20);
      Touch(all.back());
    }
  }
  if (how == "caught") {  // a host that reports the exception, exit 1
    try {
      std::vector<char> v(size_t{1536} << 20);
      Touch(v);
    } catch (const std::bad_alloc& e) {
      std::fprintf(stderr, "hxhost: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  if (how == "overflow") {
    std::vector<int> v(4);
    volatile size_t i = 4;
    g_sink = v.data()[i];
  }
  if (how == "ub") {
    volatile double d = 1e300;
    g_sink = static_cast<int>(d);
  }
  if (how == "leftover") {  // output started, then the run fails
    std::ofstream(out) << "RIFF";
    std::ofstream(out + ".tmp") << "RIFF";
    return 1;
  }
  if (how == "temp") {  // success, with its temporary file left beside the output
    std::ofstream(out) << "RIFF";
    std::ofstream(out + ".part") << "RIFF";
    return 0;
  }
  if (how == "outputs") {
    const std::string stem = out.substr(0, out.rfind('.'));
    std::ofstream(out) << "RIFF";
    std::ofstream(stem + ".arp.10.mid") << "MThd";
    std::ofstream(stem + ".arp.10.txt") << "0 0 90 3c 64\n";
    return 0;
  }
  if (how == "rewrite") {  // the input overwritten
    std::ofstream(patch, std::ios::app) << "\n";
    return 1;
  }
  return 0;
}
