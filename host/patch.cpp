#include "patch.h"

#include <cmath>
#include <cstdlib>
#include <map>

#include "files.h"

namespace hxhost {
namespace {

namespace limits = patch_limits;

// Thrown by every check. A line of 0 means no line was read yet, for example when Finish runs on
// an empty patch, and Read then leaves out the line number.
struct PatchError {
  int line;
  std::string what;
};

using Tokens = std::vector<std::string>;

// Splits a line at blanks. A quoted run is added to the current token without its quotes and may
// hold blanks, so `set m."a b"c 3 # x` gives "set", "m.a bc" and "3".
Tokens Tokenize(const std::string& text, int line) {
  // Number and Pin parse through c_str(), which would stop at an embedded NUL and accept the text
  // before it.
  if (text.find('\0') != std::string::npos) throw PatchError{line, "the line holds a NUL byte"};
  Tokens tokens;
  size_t i = 0;
  while (i < text.size()) {
    // '#' starts a comment only here, at the start of a token: inside a token it is kept as a
    // character.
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
    // A token may be empty when it was written as "".
    tokens.push_back(t);
  }
  return tokens;
}

// A token quoted back to the user, with anything that could drive a terminal escaped.
std::string Quote(const std::string& s) {
  return "'" + PrintableName(s) + "'";
}

// The whole token must parse: "1e3" gives 1000, while "3x" fails because end stops at 'x'.
// Infinity and NaN are also refused.
double Number(const std::string& s, int line, const std::string& what) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0' || !std::isfinite(v))
    throw PatchError{line, "expected a number for " + what + ", got " + Quote(s)};
  return v;
}

// A number that must be whole and within [lo, hi].
int64_t Whole(const std::string& s, int line, const std::string& what, double lo, double hi) {
  const double v = Number(s, line, what);
  // "2.5" is refused here, while "1e3" passes as 1000.
  if (v != std::floor(v)) throw PatchError{line, what + " must be a whole number, got " + Quote(s)};
  // The range check comes before the cast below, so the cast never gets a value out of range.
  if (v < lo || v > hi)
    throw PatchError{line, what + " must lie from " + std::to_string(static_cast<int64_t>(lo)) +
                               " to " + std::to_string(static_cast<int64_t>(hi)) + ", got " +
                               Quote(s)};
  return static_cast<int64_t>(v);
}

// A value that travels as a float: finite once it is one.
float FiniteFloat(double v, const std::string& s, int line, const std::string& what) {
  // A double such as 1e39 is finite but becomes infinity as a float, so it is refused here.
  const float f = static_cast<float>(v);
  if (!std::isfinite(f)) throw PatchError{line, what + " " + Quote(s) + " is beyond a float"};
  return f;
}

// A loaded library together with the object the host made from it. The Host holds the instance,
// and this struct only points to it.
struct Module {
  std::unique_ptr<Plugin> plugin;
  Instance* instance = nullptr;
};

using PinRef = std::pair<Instance*, int32_t>;

// "a sample", "an enum", ...: a pin type in a sentence.
std::string TypeName(int32_t datatype) {
  const std::string name = DataTypeName(datatype);
  return (name[0] == 'e' || name[0] == 'i' ? "an " : "a ") + name;
}

// Int inputs that take a table's address from the module that publishes it: a wire
// sets them, a number would be read as an address.
bool CarriesAddress(const std::string& label) {
  return label == "RZ_Osc_Link_2k";
}

}  // namespace

// Built line by line through Line, checked by Finish, then run once by Run. The settings must come
// before the first module, because the Host takes the rate and block when it is created.
class Patch {
 public:
  Patch(std::string pluginDir, std::string patchDir)
      : m_patchDir(std::move(patchDir)), m_pluginDir(std::move(pluginDir)) {}

  // One handler per command word; a new kind of line is a row here and a member below.
  void Line(const Tokens& t, int line) {
    // Each command word maps to a member function. Matching is exact and case-sensitive.
    static const struct {
      const char* word;
      void (Patch::*handle)(const Tokens&, int);
    } kCommands[] = {
        {"rate", &Patch::Rate},        {"block", &Patch::Block},       {"length", &Patch::Length},
        {"module", &Patch::AddModule}, {"wire", &Patch::Wire},         {"set", &Patch::Set},
        {"static", &Patch::Static},    {"stream", &Patch::Stream},     {"record", &Patch::Record},
        {"midi", &Patch::Midi},        {"midifile", &Patch::MidiFile},
    };
    for (const auto& c : kCommands) {
      // t is never empty here, because Read skips lines that have no tokens.
      if (t[0] == c.word) return (this->*c.handle)(t, line);
    }
    throw PatchError{line, "unknown command " + Quote(t[0])};
  }

  // The checks that need the whole patch.
  void Finish(int lastLine) {
    // The host is created with the first module line, so a null host means no module was declared.
    if (!m_host) throw PatchError{lastLine, "the patch declares no module"};
    if (m_record.empty() && m_midiRecord.empty())
      throw PatchError{lastLine, "the patch records no pin"};
  }

  float SampleRate() const { return m_rate; }
  int Channels() const { return static_cast<int>(m_record.size()); }
  // Rounds the same way CheckLength does, so the two always agree: 1.5 s at 44100 Hz gives 66150
  // frames.
  int64_t Frames() const { return std::llround(m_length * m_rate); }
  std::vector<std::string> inputs;  // the patch, its MIDI files and its libraries

  // Uses the module name as written and the pin's index, for example "osc.3", even when the patch
  // named the pin by its label.
  std::vector<std::string> MidiOutputNames() const {
    std::vector<std::string> names;
    for (const MidiRecord& r : m_midiRecord)
      names.push_back(r.module + "." + std::to_string(r.pin.second));
    return names;
  }

  bool Run(const FrameWriter& write, std::vector<MidiRecording>* midi, std::string* error,
           const volatile std::sig_atomic_t* stop) {
    // Defaults of every module first, then the patch's own changes in file order.
    for (const std::string& name : m_order) m_host->ApplyDefaults(*m_modules[name].instance);
    for (auto& c : m_changes) c();
    // Cleared once applied, so a second Run would apply only the defaults.
    m_changes.clear();

    std::vector<MidiRecording> recordings(m_midiRecord.size());
    for (size_t i = 0; i < m_midiRecord.size(); ++i) {
      recordings[i].module = m_midiRecord[i].module;
      recordings[i].pin = m_midiRecord[i].pin.second;
      recordings[i].label = Label(m_midiRecord[i].pin);
    }
    const int64_t total = Frames();
    const size_t channels = m_record.size();
    std::vector<const float*> recorded;
    for (auto& r : m_record) recorded.push_back(r.first->Buffer(r.second));
    // Only needed when there is more than one channel: a single channel is passed straight from
    // the pin's buffer.
    std::vector<float> block(channels > 1 ? static_cast<size_t>(m_block) * channels : 0);
    m_host->OpenAll();
    // The host always runs whole blocks, but the last write is cut short. With 100 frames and a
    // block of 64, the blocks write 64 and then 36 frames.
    for (int64_t done = 0; done < total; done += m_block) {
      // Checked before each block, so a stop lands between blocks.
      if (stop != nullptr && *stop != 0) {
        *error = "stopped by a signal";
        return false;
      }
      m_host->RunBlock();
      // Collected after every block, even when there are no sample channels, so that the host's
      // log stays small.
      CollectMidi(&recordings);
      const int64_t n = std::min<int64_t>(m_block, total - done);
      // A patch that records only MIDI still runs every block but writes nothing.
      if (channels == 0) continue;
      const float* frames = recorded[0];
      if (channels > 1) {
        // Frame k of channel c goes to k*channels+c, so two channels give L0 R0 L1 R1.
        for (int64_t k = 0; k < n; ++k)
          for (size_t c = 0; c < channels; ++c) block[k * channels + c] = recorded[c][k];
        frames = block.data();
      }
      if (!write(frames, n, error)) return false;
    }
    *midi = std::move(recordings);
    return true;
  }

 private:
  // ---- settings: before the first module

  double Setting(const Tokens& t, int line) {
    const std::string& cmd = t[0];
    Expect(t, 2, line, cmd + " <number>");
    if (!m_modules.empty()) throw PatchError{line, cmd + " must come before the first module"};
    const double v = Number(t[1], line, cmd);
    // This refuses 0 and negative numbers. For rate and block, Whole's lower bound of 1 then also
    // refuses a fraction such as 0.5.
    if (v <= 0) throw PatchError{line, cmd + " must be positive"};
    return v;
  }

  void Rate(const Tokens& t, int line) {
    Setting(t, line);
    m_rate = static_cast<float>(Whole(t[1], line, "rate", 1, limits::kRate));
    std::string why;
    // Checks the rate alone with one channel. Record checks again once the channels are known.
    if (!WavWriter::Accepts(m_rate, 1, &why)) throw PatchError{line, why};
    CheckLength(line);
  }

  void Block(const Tokens& t, int line) {
    Setting(t, line);
    m_block = static_cast<int32_t>(Whole(t[1], line, "block", 1, limits::kBlock));
    CheckLength(line);
  }

  void Length(const Tokens& t, int line) {
    m_length = Setting(t, line);
    CheckLength(line);
  }

  // Checked at each of the three lines, since any may come last. The host runs whole
  // blocks and counts its time in 32 bits: the last block ends before 2^32 samples.
  void CheckLength(int line) const {
    // For example, a length of 0.00001 s at 44100 Hz rounds to 0 frames and is refused.
    const double frames = std::round(m_length * m_rate);
    if (frames < 1) throw PatchError{line, "the length is less than one sample"};
    // Counts the samples the host actually runs: 100 frames with a block of 64 run 128 samples.
    if (std::ceil(frames / m_block) * m_block >= static_cast<double>(limits::kSamples))
      throw PatchError{line,
                       "the length, in whole blocks, reaches 2^32 samples, past one host run"};
  }

  // ---- modules and wires

  void AddModule(const Tokens& t, int line) {
    Expect(t, 3, line, "module <name> <library>");
    const std::string& name = t[1];
    // '.' is refused because Pin splits "module.pin" at the first dot. The check c <= ' ' covers
    // the blank, every control byte and NUL.
    for (unsigned char c : name) {
      if (c == '.' || c == '/' || c <= ' ' || c == 0x7F)
        throw PatchError{
            line, "a module name holds no '.', '/', blank or control byte, got " + Quote(name)};
    }
    // An empty name passes the loop above, so it is caught here.
    if (name.empty()) throw PatchError{line, "a module name must not be empty"};
    if (m_modules.count(name))
      throw PatchError{line, "module " + Quote(name) + " is declared twice"};
    if (m_modules.size() >= limits::kModules)
      throw PatchError{line, "more than " + std::to_string(limits::kModules) + " modules"};
    if (t[2].empty()) throw PatchError{line, "the library name is empty"};
    // A bare name such as "osc" becomes "<pluginDir>/osc.so". A name that already ends in ".so"
    // gets no second suffix, and a name with a slash is used as given.
    std::string path = t[2].find('/') == std::string::npos ? m_pluginDir + "/" + t[2] : t[2];
    if (path.size() < 3 || path.compare(path.size() - 3, 3, ".so") != 0) path += ".so";
    // dlopen would block on a FIFO and read a device: only regular files are libraries.
    if (!IsRegularFile(path))
      throw PatchError{line, "cannot load " + Quote(path) + ": no such library file"};
    // The host takes the rate and block as they stand at the first module. Setting keeps them from
    // changing afterwards.
    if (!m_host) m_host.reset(new Host(m_rate, m_block));
    std::string err;
    Module m;
    m.plugin = Plugin::Open(path, &err);
    if (!m.plugin) throw PatchError{line, Printable(err)};
    // Add returns the instance held by the host, and the patch keeps a pointer to it.
    m.instance = &m_host->Add(*m.plugin);
    if (!m.instance->Valid()) throw PatchError{line, "the library made no module object"};
    inputs.push_back(path);
    m_order.push_back(name);
    m_instances.push_back(m.instance);
    // m_modules is sorted by name, so m_order keeps the order the modules were declared in.
    m_modules[name] = std::move(m);
  }

  void Wire(const Tokens& t, int line) {
    Expect(t, 4, line, "wire <module.pin> -> <module.pin>");
    if (t[2] != "->") throw PatchError{line, "expected '->' between the two pins"};
    const PinRef from = Pin(t[1], line);
    const PinRef to = Pin(t[3], line);
    const PinSlot& out = from.first->Pin(from.second);
    const PinSlot& in = to.first->Pin(to.second);
    if (out.direction != DR_OUT) throw PatchError{line, Quote(t[1]) + " is not an output"};
    // Any pin that is not an output counts as an input.
    if (in.direction == DR_OUT) throw PatchError{line, Quote(t[3]) + " is not an input"};
    if (out.datatype != in.datatype)
      throw PatchError{line, TypeName(out.datatype) + " output cannot drive " +
                                 TypeName(in.datatype) + " input"};
    // An input takes one wire, and a wire cannot go to an input that a set, static, stream or midi
    // line already drives, whatever the order of the lines.
    const auto driven = m_drivers.find(to);
    if (driven != m_drivers.end())
      throw PatchError{
          line, Quote(t[3]) + " is already driven by line " + std::to_string(driven->second.line)};
    m_drivers[to] = Driver{line, true};
    m_host->Connect(*from.first, from.second, *to.first, to.second);
  }

  // An input takes values from one wire, or from any number of the patch's own lines.
  void Drive(const PinRef& pin, const std::string& ref, int line) {
    const auto driven = m_drivers.find(pin);
    if (driven == m_drivers.end()) {
      // Only the first line is kept: later lines on the same pin are allowed, as timed changes.
      m_drivers[pin] = Driver{line, false};
    } else if (driven->second.wire) {
      throw PatchError{line, Quote(ref) + " is driven by the wire at line " +
                                 std::to_string(driven->second.line)};
    }
  }

  // A MIDI output is kept under the module name before the dot. Each sample pin becomes one WAV
  // channel, in the order of the record lines.
  void Record(const Tokens& t, int line) {
    Expect(t, 2, line, "record <module.pin>");
    const PinRef p = Pin(t[1], line);
    const PinSlot& slot = p.first->Pin(p.second);
    if (slot.datatype == DT_MIDI && slot.direction == DR_OUT) {
      m_midiRecord.push_back({t[1].substr(0, t[1].find('.')), p});
      return;
    }
    if (slot.datatype != DT_FSAMPLE)
      throw PatchError{line, "only sample pins and MIDI outputs can be recorded"};
    const int channels = static_cast<int>(m_record.size()) + 1;
    std::string why;
    if (!WavWriter::Accepts(m_rate, channels, &why)) throw PatchError{line, why};
    // Frames() is already final here: a pin needs a module, and no setting may follow a module.
    if (Frames() > WavWriter::MaxFrames(channels))
      throw PatchError{line, std::to_string(channels) + " channel(s) of " +
                                 std::to_string(Frames()) + " samples pass a WAV file's 4 GiB"};
    m_record.push_back(p);
  }

  // Requires exactly n tokens, counting the command word itself.
  static void Expect(const Tokens& t, size_t n, int line, const std::string& usage) {
    if (t.size() != n) throw PatchError{line, "usage: " + usage};
  }

  // The text after the first dot is tried first as a decimal index, so "3" is pin 3. Any other
  // text is matched against the description names, and the first pin with that name wins.
  PinRef Pin(const std::string& ref, int line) {
    const size_t dot = ref.find('.');
    if (dot == std::string::npos)
      throw PatchError{line, "expected <module>.<pin>, got " + Quote(ref)};
    const std::string name = ref.substr(0, dot);
    const std::string pin = ref.substr(dot + 1);
    auto it = m_modules.find(name);
    if (it == m_modules.end()) throw PatchError{line, "no module named " + Quote(name)};
    Instance* inst = it->second.instance;
    char* end = nullptr;
    const long index = std::strtol(pin.c_str(), &end, 10);
    // The index path is taken only when the whole pin text is digits, possibly with a sign. "-1"
    // then fails the range check.
    if (!pin.empty() && *end == '\0') {
      if (index < 0 || index >= inst->PinCount())
        throw PatchError{line, "module " + Quote(name) + " has no pin " + PrintableName(pin)};
      return {inst, static_cast<int32_t>(index)};
    }
    for (int32_t i = 0; i < inst->PinCount(); ++i) {
      // A pin with a negative description has no label and can be reached only by its index.
      const int32_t d = inst->Pin(i).description;
      if (d >= 0 && inst->Descriptions()[d].name == pin) return {inst, i};
    }
    throw PatchError{line, "module " + Quote(name) + " has no pin labelled " + Quote(pin)};
  }

  // An input a value or a message goes to: not an output, and of the expected kind.
  PinRef Input(const std::string& ref, int line) {
    const PinRef p = Pin(ref, line);
    if (p.first->Pin(p.second).direction == DR_OUT)
      throw PatchError{line, Quote(ref) + " is an output"};
    return p;
  }

  const std::string& Label(const PinRef& p) {
    return p.first->Descriptions()[p.first->Pin(p.second).description].name;
  }

  // ---- timed values

  // "at <seconds>" after the value, or time 0.
  uint32_t Clock(const Tokens& t, size_t at, int line) const {
    // With no "at", the change is made at sample 0.
    if (t.size() == at) return 0;
    if (t.size() != at + 2 || t[at] != "at")
      throw PatchError{line, "expected 'at <seconds>' at the end"};
    const double s = Number(t[at + 1], line, "the time");
    if (s < 0) throw PatchError{line, "time must not be negative"};
    // Seconds become samples at the patch rate: 0.5 s at 44100 Hz gives clock 22050.
    const double clock = std::round(s * m_rate);
    if (clock >= static_cast<double>(limits::kSamples))
      throw PatchError{line, "the time " + Quote(t[at + 1]) + " lies past 2^32 samples"};
    return static_cast<uint32_t>(clock);
  }

  // set <pin> <value> [at <s>]: enum, int, bool and float inputs.
  void Set(const Tokens& t, int line) {
    if (t.size() < 3) throw PatchError{line, "usage: set <module.pin> <value> [at <seconds>]"};
    const PinRef p = Input(t[1], line);
    const int32_t type = p.first->Pin(p.second).datatype;
    // Parsed before the value, so the time is checked first.
    const uint32_t clock = Clock(t, 3, line);
    // Copied into locals so that the closure holds plain values. The host and its instances live
    // as long as the Patch.
    Host* host = m_host.get();
    Instance* inst = p.first;
    const int32_t pin = p.second;
    if (type == DT_FLOAT) {
      const float v = FiniteFloat(Number(t[2], line, "the value"), t[2], line, "the value");
      // Drive comes after the value checks, so a line that fails leaves no driver behind.
      Drive(p, t[1], line);
      m_changes.push_back([=] { host->SetFloatValue(*inst, pin, v, clock); });
      return;
    }
    double lo, hi;
    switch (type) {
      case DT_ENUM:
        lo = limits::kEnumMin, hi = limits::kEnumMax;
        break;
      case DT_INT:
        lo = limits::kIntMin, hi = limits::kIntMax;
        break;
      case DT_BOOL:
        lo = limits::kBoolMin, hi = limits::kBoolMax;
        break;
      default:
        throw PatchError{line, "'set' takes a value pin; use 'static' or 'stream' for sample pins"};
    }
    // Only this one label is refused, and only for enum, int and bool pins.
    if (CarriesAddress(Label(p)))
      throw PatchError{line, Quote(t[1]) + " takes a table's address: only a wire sets it"};
    const int32_t v = static_cast<int32_t>(Whole(t[2], line, TypeName(type) + " value", lo, hi));
    Drive(p, t[1], line);
    m_changes.push_back([=] { host->SetValue(*inst, pin, v, clock); });
  }

  PinRef SampleInput(const Tokens& t, int line) {
    const PinRef p = Input(t[1], line);
    if (p.first->Pin(p.second).datatype != DT_FSAMPLE)
      throw PatchError{line, "'" + t[0] + "' takes a sample pin"};
    return p;
  }

  // static <pin> <volts> [at <s>]
  void Static(const Tokens& t, int line) {
    if (t.size() < 3) throw PatchError{line, "usage: static <module.pin> <volts> [at <seconds>]"};
    const PinRef p = SampleInput(t, line);
    const uint32_t clock = Clock(t, 3, line);
    // The patch gives volts, and the pin is sent a tenth of that: 5 volts is sent as 0.5.
    const float v = FiniteFloat(Number(t[2], line, "the volts") / 10.0, t[2], line, "the volts");
    Drive(p, t[1], line);
    Host* host = m_host.get();
    m_changes.push_back([=] { host->SetStatic(*p.first, p.second, v, clock); });
  }

  // stream <pin> sine|square|saw <hz> <volts> [at <s>]
  void Stream(const Tokens& t, int line) {
    if (t.size() < 5)
      throw PatchError{line,
                       "usage: stream <module.pin> sine|square|saw <hz> <volts> [at <seconds>]"};
    const PinRef p = SampleInput(t, line);
    Waveform shape;
    if (!WaveformNamed(t[2], &shape))
      throw PatchError{line, "unknown waveform " + Quote(t[2]) + " (sine, square or saw)"};
    const double hz = Number(t[3], line, "the frequency");
    const double amp = Number(t[4], line, "the volts") / 10.0;
    // This checks only that the value fits in a float. The double amp is what goes to the host.
    FiniteFloat(amp, t[4], line, "the volts");
    // The "at" part can only follow the fifth token, so the line has exactly 5 or 7 tokens.
    const uint32_t clock = Clock(t, 5, line);
    Drive(p, t[1], line);
    Host* host = m_host.get();
    m_changes.push_back([=] { host->SetWaveform(*p.first, p.second, shape, hz, amp, clock); });
  }

  // ---- MIDI: lines that send messages to MIDI inputs, and recorded MIDI outputs

  PinRef MidiInput(const std::string& ref, int line) {
    const PinRef p = Pin(ref, line);
    const PinSlot& slot = p.first->Pin(p.second);
    if (slot.datatype != DT_MIDI || slot.direction == DR_OUT)
      throw PatchError{line, Quote(ref) + " is not a MIDI input"};
    return p;
  }

  void CountEvents(size_t n, int line) {
    // Written as a subtraction so the sum cannot wrap. m_midiEvents never goes above the limit, so
    // the subtraction cannot wrap either.
    if (n > limits::kMidiEvents - m_midiEvents)
      throw PatchError{line, "the patch sends more than " + std::to_string(limits::kMidiEvents) +
                                 " MIDI messages"};
    m_midiEvents += n;
  }

  // midi <module.pin> <status> [<data> [<data>]] [at <s>]   bytes in hex
  void Midi(const Tokens& t, int line) {
    const std::string usage = "usage: midi <module.pin> <status> [<data> [<data>]] [at <seconds>]";
    if (t.size() < 3) throw PatchError{line, usage};
    const PinRef p = MidiInput(t[1], line);
    size_t end = t.size();
    // A trailing "at <s>" is set aside first, so end marks the last byte token, one past it.
    if (end >= 4 && t[end - 2] == "at") end -= 2;
    // One status byte and up to two data bytes.
    if (end < 3 || end > 5) throw PatchError{line, usage};
    int32_t message = 0;
    std::string error;
    if (!ParseMidiBytes({t.begin() + 2, t.begin() + end}, &message, &error))
      throw PatchError{line, error};
    // A message is whole, as a MIDI file holds it: its status's data bytes, each below 80.
    const int status = message & 0xFF;
    const int need = MidiDataBytes(status);
    if (static_cast<int>(end) - 3 != need)
      throw PatchError{line, "status " + t[2] + " takes " + std::to_string(need) +
                                 " data byte(s), got " + std::to_string(end - 3)};
    for (int i = 1; i <= need; ++i) {
      if (((message >> (8 * i)) & 0xFF) >= 0x80)
        throw PatchError{line, "data byte " + t[2 + i] + " is 80 or more"};
    }
    const uint32_t clock = Clock(t, end, line);
    // Counted only after every check has passed.
    CountEvents(1, line);
    Host* host = m_host.get();
    m_changes.push_back([=] { host->SendMidi(*p.first, p.second, message, clock); });
  }

  // midifile <module.pin> <file.mid> [at <s>]   relative to the patch's folder
  void MidiFile(const Tokens& t, int line) {
    if (t.size() != 3 && t.size() != 5)
      throw PatchError{line, "usage: midifile <module.pin> <file.mid> [at <seconds>]"};
    const PinRef p = MidiInput(t[1], line);
    const uint32_t clock = Clock(t, 3, line);
    if (t[2].empty()) throw PatchError{line, "the MIDI file name is empty"};
    // m_patchDir is empty or ends in a slash, so plain joining gives "dir/song.mid".
    const std::string path = t[2][0] == '/' ? t[2] : m_patchDir + t[2];
    std::vector<TimedMidi> events;
    std::string error;
    // The reader is given only the events still allowed, so a large file fails while it is being
    // read.
    if (!ReadMidiFile(path, m_rate, &events, &error, limits::kMidiEvents - m_midiEvents))
      throw PatchError{line, error};
    uint32_t last = 0;
    for (const TimedMidi& e : events) last = std::max(last, e.clock);
    // Summed in 64 bits: two 32-bit clocks could wrap past 2^32 and pass this check.
    if (uint64_t{clock} + last >= limits::kSamples)
      throw PatchError{line, "the file's last message lies past 2^32 samples"};
    CountEvents(events.size(), line);
    inputs.push_back(path);
    Host* host = m_host.get();
    // The closure holds its own copy of the events.
    m_changes.push_back([=] {
      for (const TimedMidi& e : events)
        host->SendMidi(*p.first, p.second, e.message, clock + e.clock);
    });
  }

  // What each recorded MIDI output sent this block, from the host's log, which is then
  // emptied: a run of hours keeps only what it records.
  void CollectMidi(std::vector<MidiRecording>* recordings) {
    for (size_t i = 0; i < m_midiRecord.size(); ++i) {
      const PinRef& pin = m_midiRecord[i].pin;
      // Keeps only the MIDI-out requests for this pin's index, in log order.
      for (const Request& q : pin.first->log)
        if (q.opcode == REQUEST_MIDI_OUT && q.index == pin.second)
          (*recordings)[i].events.push_back({q.ptr, q.value, q.clock});
    }
    // Every instance's log is emptied, not only the recorded ones.
    for (Instance* instance : m_instances)
      if (!instance->log.empty()) instance->log.clear();
  }

  struct MidiRecord {
    std::string module;
    PinRef pin;
  };
  // wire is true for a wire line and false for a line that sets or sends values.
  struct Driver {
    int line;
    bool wire;
  };
  std::vector<MidiRecord> m_midiRecord;
  std::string m_patchDir;  // with a trailing slash, or empty for the working folder

  std::string m_pluginDir;
  // The defaults, used when the patch has no rate, block or length line.
  float m_rate = 44100.0f;
  int32_t m_block = 64;
  double m_length = 1.0;
  // The midi and midifile messages scheduled so far.
  size_t m_midiEvents = 0;
  std::map<std::string, Module> m_modules;  // declared before the host: the libraries outlive it
  std::unique_ptr<Host> m_host;
  // Module names in the order they were declared, the order in which defaults are applied.
  std::vector<std::string> m_order;
  std::vector<Instance*> m_instances;  // in m_order
  // The queued changes, applied in file order by Run.
  std::vector<std::function<void()>> m_changes;
  // Channel order in the WAV file.
  std::vector<PinRef> m_record;
  std::map<PinRef, Driver> m_drivers;  // inputs the patch drives, by the line that first did
};

// ---------------------------------------------------------------- LoadedPatch

LoadedPatch::LoadedPatch(std::unique_ptr<Patch> patch) : m_patch(std::move(patch)) {}
// Defined here, where Patch is a complete type, as unique_ptr<Patch> requires to delete it.
LoadedPatch::~LoadedPatch() = default;

std::unique_ptr<LoadedPatch> LoadedPatch::Read(const std::string& patchPath,
                                               const std::string& pluginDir, std::string* error) {
  std::string text;
  // Reading stops at kPatchBytes, so an oversized file fails before any parsing.
  if (!ReadInputFile(patchPath, patch_limits::kPatchBytes, &text, error)) return nullptr;
  int line = 0;
  try {
    const size_t slash = patchPath.rfind('/');
    std::unique_ptr<Patch> patch(
        new Patch(pluginDir, slash == std::string::npos ? "" : patchPath.substr(0, slash + 1)));
    patch->inputs.push_back(patchPath);
    // Text editors may begin a UTF-8 file with a byte order mark.
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size()) {
      // A '\r' before the '\n' counts as a blank for Tokenize, so CRLF files read the same.
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      ++line;
      const Tokens tokens = Tokenize(text.substr(start, end - start), line);
      if (!tokens.empty()) patch->Line(tokens, line);
      // A last line without a newline is still read, and a final newline ends the loop.
      start = end + 1;
    }
    // Given the count of lines read, so its errors point to the end of the file.
    patch->Finish(line);
    return std::unique_ptr<LoadedPatch>(new LoadedPatch(std::move(patch)));
  } catch (const PatchError& e) {
    // An empty patch has no line to point at.
    const std::string where = e.line > 0 ? ":" + std::to_string(e.line) : "";
    *error = PrintableName(patchPath) + where + ": " + e.what;
    return nullptr;
  }
}

float LoadedPatch::SampleRate() const {
  return m_patch->SampleRate();
}
int LoadedPatch::Channels() const {
  return m_patch->Channels();
}
int64_t LoadedPatch::Frames() const {
  return m_patch->Frames();
}
const std::vector<std::string>& LoadedPatch::Inputs() const {
  return m_patch->inputs;
}
std::vector<std::string> LoadedPatch::MidiOutputNames() const {
  return m_patch->MidiOutputNames();
}
bool LoadedPatch::Run(const FrameWriter& write, std::vector<MidiRecording>* midi,
                      std::string* error, const volatile std::sig_atomic_t* stop) {
  return m_patch->Run(write, midi, error, stop);
}

// ---------------------------------------------------------------- in memory

bool RenderPatch(const std::string& patchPath, const std::string& pluginDir, RenderResult* out,
                 std::string* error) {
  std::unique_ptr<LoadedPatch> patch = LoadedPatch::Read(patchPath, pluginDir, error);
  if (!patch) return false;
  out->sampleRate = patch->SampleRate();
  out->channels = patch->Channels();
  out->interleaved.clear();
  // When the patch records only MIDI there are 0 channels. Run then never calls the writer, and
  // interleaved stays empty.
  const size_t channels = static_cast<size_t>(out->channels);
  return patch->Run(
      [&](const float* frames, int64_t n, std::string*) {
        out->interleaved.insert(out->interleaved.end(), frames,
                                frames + static_cast<size_t>(n) * channels);
        return true;
      },
      &out->midi, error);
}

bool WriteWav(const std::string& path, const RenderResult& result, std::string* error) {
  WavWriter wav;
  // The rate is rounded to whole Hz, and frames are the sample count divided by the channels.
  // Open, Write and Commit run in turn, and the first one that fails stops the rest.
  return wav.Open(path, static_cast<int>(std::lround(result.sampleRate)), result.channels, error) &&
         wav.Write(result.interleaved.data(),
                   static_cast<int64_t>(result.interleaved.size()) / result.channels, error) &&
         wav.Commit(error);
}

}  // namespace hxhost
