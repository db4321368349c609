#include "patch.h"

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace hxhost {
namespace {

struct PatchError {
  int line;
  std::string what;
};

std::vector<std::string> Tokenize(const std::string& text, int line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '#') break;
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::string t;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
      if (text[i] == '"') {
        const size_t close = text.find('"', i + 1);
        if (close == std::string::npos) throw PatchError{line, "unterminated quote"};
        t += text.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        t += text[i++];
      }
    }
    tokens.push_back(t);
  }
  return tokens;
}

double Number(const std::string& s, int line, const char* what) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0' || !std::isfinite(v))
    throw PatchError{line, std::string("expected a number for ") + what + ", got '" + s + "'"};
  return v;
}

struct Module {
  std::unique_ptr<Plugin> plugin;
  Instance* instance = nullptr;
};

class Patch {
 public:
  Patch(std::string pluginDir, std::string patchDir = {})
      : m_patchDir(std::move(patchDir)), m_pluginDir(std::move(pluginDir)) {}

  using Tokens = std::vector<std::string>;

  // One handler per command word; a new kind of line is a row here and a member below.
  void Line(const Tokens& t, int line) {
    static const struct {
      const char* word;
      void (Patch::*handle)(const Tokens&, int);
    } kCommands[] = {
        {"rate", &Patch::Setting},     {"block", &Patch::Setting},     {"length", &Patch::Setting},
        {"module", &Patch::AddModule}, {"wire", &Patch::Wire},         {"set", &Patch::Change},
        {"static", &Patch::Change},    {"stream", &Patch::Change},     {"record", &Patch::Record},
        {"midi", &Patch::MidiLine},    {"midifile", &Patch::MidiLine},
    };
    for (const auto& c : kCommands) {
      if (t[0] == c.word) return (this->*c.handle)(t, line);
    }
    throw PatchError{line, "unknown command '" + t[0] + "'"};
  }

  void Run(RenderResult* out, int lastLine) {
    if (!m_host) throw PatchError{lastLine, "the patch declares no module"};
    if (m_record.empty() && m_midiRecord.empty())
      throw PatchError{lastLine, "the patch records no pin"};
    out->sampleRate = m_rate;
    out->channels = static_cast<int>(m_record.size());
    const int64_t total = static_cast<int64_t>(std::llround(m_length * m_rate));
    const size_t channels = m_record.size();
    std::vector<const float*> recorded;
    for (auto& r : m_record) recorded.push_back(r.first->Buffer(r.second));
    out->interleaved.resize(static_cast<size_t>(total) * channels);
    float* to = out->interleaved.data();
    m_host->OpenAll();
    for (int64_t done = 0; done < total; done += m_block) {
      m_host->RunBlock();
      const size_t n = static_cast<size_t>(std::min<int64_t>(m_block, total - done));
      if (channels == 1) {
        std::copy(recorded[0], recorded[0] + n, to);
      } else {
        for (size_t k = 0; k < n; ++k)
          for (size_t c = 0; c < channels; ++c) to[k * channels + c] = recorded[c][k];
      }
      to += n * channels;
    }
    CollectMidi(out);
  }

  // Defaults of every module first, then the patch's own changes in file order.
  void ScheduleAll() {
    for (const std::string& name : m_order) m_host->ApplyDefaults(*m_modules[name].instance);
    for (auto& c : m_changes) c();
  }

 private:
  void Setting(const Tokens& t, int line) {
    const std::string& cmd = t[0];
    Expect(t, 2, line, cmd + " <number>");
    if (!m_modules.empty()) throw PatchError{line, cmd + " must come before the first module"};
    const double v = Number(t[1], line, cmd.c_str());
    if (v <= 0) throw PatchError{line, cmd + " must be positive"};
    if (cmd == "rate") m_rate = static_cast<float>(v);
    if (cmd == "block") m_block = static_cast<int32_t>(v);
    if (cmd == "length") m_length = v;
  }

  void AddModule(const Tokens& t, int line) {
    Expect(t, 3, line, "module <name> <library>");
    if (m_modules.count(t[1])) throw PatchError{line, "module '" + t[1] + "' is declared twice"};
    if (!m_host) m_host.reset(new Host(m_rate, m_block));
    std::string path = t[2].find('/') == std::string::npos ? m_pluginDir + "/" + t[2] : t[2];
    if (path.size() < 3 || path.compare(path.size() - 3, 3, ".so") != 0) path += ".so";
    std::string err;
    Module m;
    m.plugin = Plugin::Open(path, &err);
    if (!m.plugin) throw PatchError{line, err};
    m.instance = &m_host->Add(*m.plugin);
    if (!m.instance->Valid()) throw PatchError{line, "the library made no module object"};
    m_order.push_back(t[1]);
    m_modules[t[1]] = std::move(m);
  }

  void Wire(const Tokens& t, int line) {
    Expect(t, 4, line, "wire <module.pin> -> <module.pin>");
    if (t[2] != "->") throw PatchError{line, "expected '->' between the two pins"};
    auto from = Pin(t[1], line);
    auto to = Pin(t[3], line);
    if (from.first->Pin(from.second).direction != DR_OUT)
      throw PatchError{line, "'" + t[1] + "' is not an output"};
    if (to.first->Pin(to.second).direction == DR_OUT)
      throw PatchError{line, "'" + t[3] + "' is not an input"};
    if (from.first->Pin(from.second).datatype != to.first->Pin(to.second).datatype &&
        from.first->Pin(from.second).datatype == DT_FSAMPLE)
      throw PatchError{line, "a sample output can only drive a sample input"};
    m_host->Connect(*from.first, from.second, *to.first, to.second);
  }

  void Record(const Tokens& t, int line) {
    Expect(t, 2, line, "record <module.pin>");
    auto p = Pin(t[1], line);
    const PinSlot& slot = p.first->Pin(p.second);
    if (slot.datatype == DT_MIDI && slot.direction == DR_OUT) {
      m_midiRecord.push_back({t[1].substr(0, t[1].find('.')), p});
      return;
    }
    if (slot.datatype != DT_FSAMPLE)
      throw PatchError{line, "only sample pins and MIDI outputs can be recorded"};
    m_record.push_back(p);
  }

  static void Expect(const std::vector<std::string>& t, size_t n, int line,
                     const std::string& usage) {
    if (t.size() != n) throw PatchError{line, "usage: " + usage};
  }

  std::pair<Instance*, int32_t> Pin(const std::string& ref, int line) {
    const size_t dot = ref.find('.');
    if (dot == std::string::npos)
      throw PatchError{line, "expected <module>.<pin>, got '" + ref + "'"};
    const std::string name = ref.substr(0, dot);
    const std::string pin = ref.substr(dot + 1);
    auto it = m_modules.find(name);
    if (it == m_modules.end()) throw PatchError{line, "no module named '" + name + "'"};
    Instance* inst = it->second.instance;
    char* end = nullptr;
    const long index = std::strtol(pin.c_str(), &end, 10);
    if (!pin.empty() && *end == '\0') {
      if (index < 0 || index >= inst->PinCount())
        throw PatchError{line, "module '" + name + "' has no pin " + pin};
      return {inst, static_cast<int32_t>(index)};
    }
    for (int32_t i = 0; i < inst->PinCount(); ++i) {
      const int32_t d = inst->Pin(i).description;
      if (d >= 0 && inst->Descriptions()[d].name == pin) return {inst, i};
    }
    throw PatchError{line, "module '" + name + "' has no pin labelled '" + pin + "'"};
  }

  uint32_t Clock(const std::vector<std::string>& t, size_t at, int line) {
    if (t.size() == at) return 0;
    if (t.size() != at + 2 || t[at] != "at")
      throw PatchError{line, "expected 'at <seconds>' at the end"};
    const double s = Number(t[at + 1], line, "the time");
    if (s < 0) throw PatchError{line, "time must not be negative"};
    return static_cast<uint32_t>(std::llround(s * m_rate));
  }

  void Change(const Tokens& t, int line) {
    const std::string& cmd = t[0];
    if (t.size() < 3)
      throw PatchError{line, "usage: " + cmd + " <module.pin> <value...> [at <seconds>]"};
    auto p = Pin(t[1], line);
    Instance* inst = p.first;
    const int32_t pin = p.second;
    const PinSlot& slot = inst->Pin(pin);
    if (slot.direction == DR_OUT) throw PatchError{line, "'" + t[1] + "' is an output"};
    Host* host = m_host.get();
    if (cmd == "set") {
      const uint32_t clock = Clock(t, 3, line);
      const double v = Number(t[2], line, "the value");
      if (slot.datatype == DT_FLOAT) {
        m_changes.push_back([=] { host->SetFloatValue(*inst, pin, static_cast<float>(v), clock); });
      } else if (slot.datatype == DT_ENUM || slot.datatype == DT_INT || slot.datatype == DT_BOOL) {
        m_changes.push_back([=] { host->SetValue(*inst, pin, static_cast<int32_t>(v), clock); });
      } else {
        throw PatchError{line, "'set' takes a value pin; use 'static' or 'stream' for sample pins"};
      }
      return;
    }
    if (slot.datatype != DT_FSAMPLE) throw PatchError{line, "'" + cmd + "' takes a sample pin"};
    if (cmd == "static") {
      const uint32_t clock = Clock(t, 3, line);
      const float v = static_cast<float>(Number(t[2], line, "the volts") / 10.0);
      m_changes.push_back([=] { host->SetStatic(*inst, pin, v, clock); });
      return;
    }
    // stream <pin> sine|square|saw <hz> <volts> [at <seconds>]
    if (t.size() < 5)
      throw PatchError{line,
                       "usage: stream <module.pin> sine|square|saw <hz> <volts> [at <seconds>]"};
    Waveform shape;
    if (!WaveformNamed(t[2], &shape))
      throw PatchError{line, "unknown waveform '" + t[2] + "' (sine, square or saw)"};
    const double hz = Number(t[3], line, "the frequency");
    const double amp = Number(t[4], line, "the volts") / 10.0;
    const uint32_t clock = Clock(t, 5, line);
    m_changes.push_back([=] { host->SetWaveform(*inst, pin, shape, hz, amp, clock); });
  }

  // ---- MIDI: lines that send messages to MIDI inputs, and recorded MIDI outputs

  // midi <module.pin> <status> [<data> [<data>]] [at <s>]   bytes in hex
  // midifile <module.pin> <file.mid> [at <s>]              relative to the patch's folder
  void MidiLine(const std::vector<std::string>& t, int line) {
    const std::string& cmd = t[0];
    const std::string usage = cmd == "midi"
                                  ? "midi <module.pin> <status> [<data> [<data>]] [at <seconds>]"
                                  : "midifile <module.pin> <file.mid> [at <seconds>]";
    if (t.size() < 3) throw PatchError{line, "usage: " + usage};
    const auto p = Pin(t[1], line);
    const PinSlot& slot = p.first->Pin(p.second);
    if (slot.datatype != DT_MIDI || slot.direction == DR_OUT)
      throw PatchError{line, "'" + t[1] + "' is not a MIDI input"};
    Host* host = m_host.get();
    Instance* inst = p.first;
    const int32_t pin = p.second;
    if (cmd == "midi") {
      size_t end = t.size();
      if (end >= 4 && t[end - 2] == "at") end -= 2;
      if (end < 3 || end > 5) throw PatchError{line, "usage: " + usage};
      int32_t message = 0;
      std::string error;
      if (!ParseMidiBytes({t.begin() + 2, t.begin() + end}, &message, &error))
        throw PatchError{line, error};
      const uint32_t clock = Clock(t, end, line);
      m_changes.push_back([=] { host->SendMidi(*inst, pin, message, clock); });
      return;
    }
    if (t.size() != 3 && t.size() != 5) throw PatchError{line, "usage: " + usage};
    const uint32_t clock = Clock(t, 3, line);
    const std::string path = t[2].empty() || t[2][0] == '/' ? t[2] : m_patchDir + t[2];
    std::vector<TimedMidi> events;
    std::string error;
    if (!ReadMidiFile(path, m_rate, &events, &error)) throw PatchError{line, error};
    m_changes.push_back([=] {
      for (const TimedMidi& e : events) host->SendMidi(*inst, pin, e.message, clock + e.clock);
    });
  }

  // What each recorded MIDI output sent, from the host's log of the run.
  void CollectMidi(RenderResult* out) {
    for (const MidiRecord& r : m_midiRecord) {
      MidiRecording rec;
      rec.module = r.module;
      rec.pin = r.pin.second;
      rec.label = r.pin.first->Descriptions()[r.pin.first->Pin(r.pin.second).description].name;
      for (const Request& q : r.pin.first->log)
        if (q.opcode == REQUEST_MIDI_OUT && q.index == r.pin.second)
          rec.events.push_back({q.ptr, q.value, q.clock});
      out->midi.push_back(std::move(rec));
    }
  }

  struct MidiRecord {
    std::string module;
    std::pair<Instance*, int32_t> pin;
  };
  std::vector<MidiRecord> m_midiRecord;
  std::string m_patchDir;  // with a trailing slash, or empty for the working folder

  std::string m_pluginDir;
  float m_rate = 44100.0f;
  int32_t m_block = 64;
  double m_length = 1.0;
  std::map<std::string, Module> m_modules;  // declared before the host: the libraries outlive it
  std::unique_ptr<Host> m_host;
  std::vector<std::string> m_order;
  std::vector<std::function<void()>> m_changes;
  std::vector<std::pair<Instance*, int32_t>> m_record;
};

}  // namespace

bool RenderPatch(const std::string& patchPath, const std::string& pluginDir, RenderResult* out,
                 std::string* error) {
  std::ifstream in(patchPath);
  if (!in) {
    *error = patchPath + ": cannot open the patch file";
    return false;
  }
  // The host (and with it every module object) must go before the libraries
  // close, so the patch lives in this scope only.
  int line = 0;
  try {
    const size_t slash = patchPath.rfind('/');
    Patch patch(pluginDir, slash == std::string::npos ? "" : patchPath.substr(0, slash + 1));
    std::string text;
    while (std::getline(in, text)) {
      ++line;
      auto tokens = Tokenize(text, line);
      if (!tokens.empty()) patch.Line(tokens, line);
    }
    patch.ScheduleAll();
    patch.Run(out, line);
  } catch (const PatchError& e) {
    *error = patchPath + ":" + std::to_string(e.line) + ": " + e.what;
    return false;
  }
  return true;
}

bool WriteWav(const std::string& path, const RenderResult& result, std::string* error) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(result.sampleRate));
  info.channels = result.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) {
    *error = path + ": " + sf_strerror(nullptr);
    return false;
  }
  const sf_count_t frames = static_cast<sf_count_t>(result.interleaved.size()) / result.channels;
  const sf_count_t written = sf_writef_float(f, result.interleaved.data(), frames);
  sf_close(f);
  if (written != frames) {
    *error = path + ": short write";
    return false;
  }
  return true;
}

}  // namespace hxhost
