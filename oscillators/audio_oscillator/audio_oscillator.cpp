/*
 * Renders an oscillator output from two wavetables, A and B, combined per sample by one of the
 * mode structs below. PinStatusChanged caches each pin event into member state and then calls
 * Select, which maps the pitch path and wave mode to a selection code and installs that entry of
 * processTable. Each generator is one instantiation of Generate<Path, Mode>, which reads the
 * tables through ReadCycles and carries the phase across calls in m_phase. When sync streams, a
 * splitter cuts each call at rising edges, runs the remembered generator on each piece and resets
 * m_phase at each edge. Nothing is selected until a pin event arrives, and no pin event does
 * anything unless the link pin was connected at open.
 */
#include "audio_oscillator.h"

#include "pitch_tables.h"

namespace {

// Entries in this list order are the values of both Waveform pins, 0 to 10.
const char kWaveforms[] =
    "Sine,Saw,Ramp,Soft Ramp,Peak Ramp,Square,Triangle,Peak,Octava,Cluster1,Cluster2";
// The ten entries must follow the WaveMode order, because Select adds m_waveMode directly to a
// pitch group's base code in processTable.
const char kWaveModes[] =
    "Single,Dual A+B,Dual A-B,Dual Mix,Dual Width A+B,Dual Width A-B,Ring Width,Ring Width +A,"
    "PhaseDistort,PhaseDist Ext";

// The wave modes: one output sample from tables A and B at running phase p (cycles)
// and modulation value c. A(y), B(y) read their table at y cycles.
using osc::ReadCycles;

struct Single {
  // When kUsesB is false, Generate neither needs B's table set nor selects a B table, so Single
  // still plays with no B set.
  static constexpr bool kUsesB = false;
  static double Sample(const float* a, const float*, long double p, float c) {
    // c works here as a phase offset in cycles that is added before the read.
    return ReadCycles(a, p + c);
  }
};
struct DualSum {
  static constexpr bool kUsesB = true;
  static double Sample(const float* a, const float* b, long double p, float c) {
    // The sum is formed in double, and Generate narrows it to float for the output.
    return static_cast<double>(ReadCycles(a, p + c)) + ReadCycles(b, p + c);
  }
};
struct DualDifference {
  static constexpr bool kUsesB = true;
  static double Sample(const float* a, const float* b, long double p, float c) {
    return static_cast<double>(ReadCycles(a, p + c)) - ReadCycles(b, p + c);
  }
};
// c is a plain mix factor, not clamped: outside 0..1 it extrapolates.
struct DualMix {
  static constexpr bool kUsesB = true;
  static double Sample(const float* a, const float* b, long double p, float c) {
    // Both tables are read at the same phase, and only the weights depend on c. For example, c =
    // 0.25 gives 0.75·A + 0.25·B, and c = 1.5 gives -0.5·A + 1.5·B.
    return ReadCycles(a, p) * (1.0 - c) + static_cast<double>(ReadCycles(b, p)) * c;
  }
};
// In the width and ring modes c is the distance of B behind A, in cycles.
struct WidthSum {
  static constexpr bool kUsesB = true;
  static double Sample(const float* a, const float* b, long double p, float c) {
    return static_cast<double>(ReadCycles(a, p)) + ReadCycles(b, p + c);
  }
};
struct WidthDifference {
  static constexpr bool kUsesB = true;
  static double Sample(const float* a, const float* b, long double p, float c) {
    return static_cast<double>(ReadCycles(a, p)) - ReadCycles(b, p + c);
  }
};
struct RingWidth {
  static constexpr bool kUsesB = true;
  static double Sample(const float* a, const float* b, long double p, float c) {
    // The output is the product of A and the lagged B, doubled.
    return 2.0 * ReadCycles(a, p) * ReadCycles(b, p + c);
  }
};
struct RingWidthPlusA {
  static constexpr bool kUsesB = true;
  static double Sample(const float* a, const float* b, long double p, float c) {
    const double av = ReadCycles(a, p);
    // This equals A·(1 + 2·B), so A passes through even where B is 0.
    return av + 2.0 * av * ReadCycles(b, p + c);
  }
};
// B modulates the position at which the carrier A is read; c is the depth.
struct PhaseDistort {
  static constexpr bool kUsesB = true;
  static double Sample(const float* a, const float* b, long double p, float c) {
    // B is read at the undistorted phase p, and its value scaled by c is added to A's read
    // position. With c = 0 the result is plain A.
    return ReadCycles(a, p + static_cast<double>(c) * ReadCycles(b, p));
  }
};

}  // namespace

// These rows are positional, so they must stay in the order of the header's Pin enum that
// PinStatusChanged switches on. The Harmonics default of "255" becomes a count of 256 in
// PinStatusChanged.
const HXPinRow<Module> Module::pinTable[] = {
    {"Pitch", DT_FSAMPLE, DR_IN, &Module::m_pitchBuffer, "5.000"},
    {"Phase/Mix/Width/Depth +/-10", DT_FSAMPLE, DR_IN, &Module::m_modBuffer, "0.0"},
    {"Sync", DT_FSAMPLE, DR_IN, &Module::m_syncBuffer, "0.0"},
    {"Wave.Out", DT_FSAMPLE, DR_OUT, &Module::m_outBuffer},
    {"Waveform A", DT_ENUM, DR_IN, &Module::m_waveformA, "0", kWaveforms},
    {"Waveform B", DT_ENUM, DR_IN, &Module::m_waveformB, "0", kWaveforms},
    {"Harmonics A", DT_ENUM, DR_IN, &Module::m_harmonicsChoiceA, "255",
     osc::kHarmonicsChoices.text},
    {"Harmonics B", DT_ENUM, DR_IN, &Module::m_harmonicsChoiceB, "255",
     osc::kHarmonicsChoices.text},
    {"Wave Mode", DT_ENUM, DR_IN, &Module::m_waveMode, "0", kWaveModes},
    {"Freq Limit (Hz)", DT_FSAMPLE, DR_IN, &Module::m_freqLimitBuffer, "20000",
     "22050,100,22050,100"},
    {"Limit Freq?", DT_ENUM, DR_IN, &Module::m_limitFreq, "1", "OFF,ON"},
    {"Pitch Mode", DT_ENUM, DR_IN, &Module::m_pitchMode, "0", "Oct,Khz,Hz"},
    {"PitchMod Accuracy", DT_ENUM, DR_IN, &Module::m_pitchModAccuracy, "1", "Low,High"},
    {"Sync Accuracy", DT_ENUM, DR_IN, &Module::m_syncAccuracy, "1", "Low,High"},
    {"HOLD: On/Off", DT_ENUM, DR_IN, &Module::m_hold, "0", "OFF,ON"},
    {"Active", DT_ENUM, DR_IN, &Module::m_active, "0", "OFF,ON"},
    {"RZ_Osc_Link_2k", DT_INT, DR_IN, &Module::m_link},
};
HX_CHECK_PIN_TABLE(Module);

// Indexed by the selection codes, so the order must match the kCode enum. Each pitch group holds
// ten entries in WaveMode order, with GeneratePhaseDistExt repeated in slot 9. For example, octave
// path with Dual Mix is 12 + 3 = 15, which is GenerateDualMixOctavePitch.
const Module::Process Module::processTable[kCodeCount] = {
    &Module::ProcessHold,
    &Module::ProcessSilence,
    // linear per-sample pitch
    &Module::GenerateSingleLinearPitch,
    &Module::GenerateDualSumLinearPitch,
    &Module::GenerateDualDifferenceLinearPitch,
    &Module::GenerateDualMixLinearPitch,
    &Module::GenerateWidthSumLinearPitch,
    &Module::GenerateWidthDifferenceLinearPitch,
    &Module::GenerateRingWidthLinearPitch,
    &Module::GenerateRingWidthPlusALinearPitch,
    &Module::GeneratePhaseDistortLinearPitch,
    &Module::GeneratePhaseDistExt,
    // octave per-sample pitch
    &Module::GenerateSingleOctavePitch,
    &Module::GenerateDualSumOctavePitch,
    &Module::GenerateDualDifferenceOctavePitch,
    &Module::GenerateDualMixOctavePitch,
    &Module::GenerateWidthSumOctavePitch,
    &Module::GenerateWidthDifferenceOctavePitch,
    &Module::GenerateRingWidthOctavePitch,
    &Module::GenerateRingWidthPlusAOctavePitch,
    &Module::GeneratePhaseDistortOctavePitch,
    &Module::GeneratePhaseDistExt,
    // block pitch
    &Module::GenerateSingleBlockPitch,
    &Module::GenerateDualSumBlockPitch,
    &Module::GenerateDualDifferenceBlockPitch,
    &Module::GenerateDualMixBlockPitch,
    &Module::GenerateWidthSumBlockPitch,
    &Module::GenerateWidthDifferenceBlockPitch,
    &Module::GenerateRingWidthBlockPitch,
    &Module::GenerateRingWidthPlusABlockPitch,
    &Module::GeneratePhaseDistortBlockPitch,
    &Module::GeneratePhaseDistExt,
    // sync splitters
    &Module::SyncIntraSampleLinear,
    &Module::SyncIntraSampleOctave,
    &Module::SyncSampleAccurate,
};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_Audio_Osc_A_2k";
  info->name = "Audio_Osc_A_2k_RZ2006";
  info->about =
      "Audio Oscillator A\n"
      "Ver:3.00\n"
      "\n"
      "Pitch Mod Accuracy: High: Realtime Modulation (Recommended)  Low: Block Accurate (ok for "
      "Slow modulation)\n"
      "Sync Accuracy: High: (Recommended)\n"
      "Waveform A/B: Selects waveform shape\n"
      "Harmonics A/B: Set the number of active harmonics - can be used as a simple filter by "
      "removing high harmonics\n"
      "Wave Mode: Various Oscillator modes\n"
      "Freq Limit: Defines the Frequency (Hz) above which the harmonics are removed *Note Root "
      "Harmonic always sounds\n"
      "Limit Freq?: ON/OFF:\n"
      "   ON: standard setting for normal playing\n"
      "   OFF: Frequencies can go beyond Nyquist causing foldback frequencies/wierd FX etc\n"
      "HOLD: When ON the output of the oscillator freezes - can be useful for LFO use etc\n"
      "Active: Off,On ( When not used, set to Off to save CPU )";
  info->sdk_version = HX_SDK_VERSION;
}

// A rate that is not finite or not positive, or a block size below 1, would make
// the tables divide by zero or the hold read index -1: such values are ignored.
void Module::StoreSamplingRate(float rate) {
  // If the value is rejected, the base class keeps the rate it already had.
  if (osc::UsableSamplingRate(rate)) HXModule::StoreSamplingRate(rate);
}
void Module::StoreBlockSize(int32_t size) {
  if (osc::UsableBlockSize(size)) HXModule::StoreBlockSize(size);
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  // This cached size is what the hold and silence countdowns start from and what HoldLast
  // receives.
  m_blockSize = CurrentBlockSize();
  // Rebuilds the namespace-level pitch tables at the current rate. Pitch conversion, harmonic
  // limits, the paths and the sync edge phases all read these tables.
  osc::pitchTables.Rebuild(CurrentSamplingRate(), true);
  m_outPin = PinAt(kWaveOut);
  // Seeds the previous sync sample that SplitAtRisingEdges compares against the first sample of
  // the next call.
  m_sync.prev = -1.0f;
  m_phase = 0.0;
  // The multiplier stays zero until a pitch or pitch-mode event runs Convert.
  m_pitch.multiplier = 0.0f;
  m_link = 0;
  // The connection is read only here, and the result gates every later PinStatusChanged.
  m_linkConnected = PinAt(kLink)->HasConnection();
  // No process function yet: nothing runs until a pin event selects one.
}

void Module::TakeTableSets() {
  // Both slots come from the same link value, each picked by its own waveform choice.
  osc::TakeFromLinkPin(m_tableSetA, m_link, m_waveformA);
  osc::TakeFromLinkPin(m_tableSetB, m_link, m_waveformB);
}

// Cases that return skip Select: table sets, harmonic counts and the limit are read afresh on each
// Generate call, so they do not change which function runs.
void Module::PinStatusChanged(HXPin* pin) {
  // An object opened without a link stays inert for its whole life.
  if (!m_linkConnected) return;
  const bool streaming = pin->m_status == STATUS_STREAMING;
  switch (pin->m_pinIndex) {
    case kPitch:
      m_pitch.streaming = streaming;
      // Convert runs on every pitch event, static or streaming, using the pin's current sample.
      // The streaming flag then steers the path choice in Select.
      m_pitch.Convert(osc::pitchTables, m_pitchMode, pin->CurrentSample());
      break;
    case kMod:
      m_modStreaming = streaming ? 1 : 0;
      // Generate's osc::Control reads the buffer while mod streams and this stored value
      // otherwise.
      if (!streaming) m_modValue = pin->CurrentSample();
      break;
    case kSync:
      m_sync.streaming = streaming;
      // When TakeStatic reports true for a static sync value, the phase restarts at 0.
      if (!streaming && m_sync.TakeStatic(pin->CurrentSample())) m_phase = 0.0;
      break;
    case kWaveformA:
    case kWaveformB:
    case kLink:
      TakeTableSets();
      return;
    case kHarmonicsA:
      // The choice index plus one is the harmonic count, so the default of 255 gives 256.
      m_harmonicsA = m_harmonicsChoiceA + 1;
      return;
    case kHarmonicsB:
      m_harmonicsB = m_harmonicsChoiceB + 1;
      return;
    case kFreqLimit:
      // The limit is converted only on this event from the pin's current sample, because Generate
      // reads m_freqLimitHz and never m_freqLimitBuffer.
      m_freqLimitHz = osc::FreqLimitHz(pin->CurrentSample());
      return;
    case kPitchMode:
      // The held pitch is converted again in the units of the new pitch mode.
      m_pitch.Convert(osc::pitchTables, m_pitchMode, PinAt(kPitch)->CurrentSample());
      break;
    case kHold: {
      int32_t status = STATUS_STREAMING;
      // Both hold on and effective off select ProcessHold here. If neither applies, the output is
      // announced as streaming and Select below installs a generator.
      if (m_hold != 0 || m_activeEffective == 0) {
        SelectProcessFunction(&Module::ProcessHold);
        // One block of countdown, which the hold and silence functions pass to CountDown.
        m_sleepCountdown = m_blockSize;
        status = STATUS_CHANGED;
      }
      m_outPin->AnnounceStatus(SampleClock(), status);
      break;
    }
    case kActive: {
      // m_activeEffective is set only here, so until an Active event it stays 0 and Select
      // installs nothing.
      m_activeEffective = m_active;
      int32_t status = STATUS_STREAMING;
      if (m_activeEffective == 0) {
        SelectProcessFunction(&Module::ProcessSilence);
        m_sleepCountdown = m_blockSize;
        status = STATUS_CHANGED;
      }
      m_outPin->AnnounceStatus(SampleClock(), status);
      break;
    }
    default:
      break;
  }
  // This call is reached after the pitch, mod, sync, pitch-mode, hold and active events, and after
  // the default case, which covers wave mode, limit switch and the accuracy pins.
  Select();
}

// These checks fix the processTable layout against the osc path and splitter numbering at compile
// time. Together they imply PATH_OCTAVE is 1 and PATH_BLOCK is 2.
static_assert(Module::kCodeOctave == Module::kCodeLinear + osc::PATH_OCTAVE * WAVE_MODE_COUNT &&
                  Module::kCodeBlock == Module::kCodeLinear + osc::PATH_BLOCK * WAVE_MODE_COUNT,
              "one group of wave modes per pitch path, in the paths' order");
static_assert(Module::kCodeSyncIntraSampleOctave ==
                      Module::kCodeSyncIntraSampleLinear + osc::SPLIT_INTRA_SAMPLE_OCTAVE &&
                  Module::kCodeSyncSampleAccurate ==
                      Module::kCodeSyncIntraSampleLinear + osc::SPLIT_SAMPLE_ACCURATE,
              "the splitters in the splitters' order");

void Module::Select() {
  // While holding or off, the hold or silence function chosen in PinStatusChanged stays in place.
  if (m_hold != 0 || m_activeEffective == 0) return;
  // The base code is 2 plus 10 times the path. For example, the block path gives 2 + 10·2 = 22.
  const int32_t path =
      kCodeLinear +
      WAVE_MODE_COUNT * osc::SelectPitchPath(m_pitchModAccuracy, m_pitch.streaming, m_pitchMode);
  // An out-of-range wave mode yields no generator, and the function already installed keeps
  // running.
  const bool known = m_waveMode >= 0 && m_waveMode < WAVE_MODE_COUNT;
  const Process generator = known ? processTable[path + m_waveMode] : nullptr;
  if (m_sync.streaming) {
    // The splitters call m_syncGenerator for each piece, so the last known generator is kept. If
    // none has ever been known, nothing is installed.
    if (generator != nullptr) m_syncGenerator = generator;
    if (m_syncGenerator == nullptr) return;
    // The splitter code is 32 plus the splitter index: 32 is intra-sample linear, 33 intra-sample
    // octave and 34 sample-accurate.
    SelectProcessFunction(processTable[kCodeSyncIntraSampleLinear +
                                       osc::SelectSyncSplitter(m_syncAccuracy, m_pitchMode)]);
  } else if (generator != nullptr) {
    SelectProcessFunction(generator);
  }
}

// ---- generators ----

template <>
osc::BlockPitch Module::PathAt<osc::BlockPitch>(int32_t bufferOffset) const {
  // The block path is built once per call from the pitch buffer at this offset.
  return m_pitch.AtBlock(osc::pitchTables, m_pitchMode, m_pitchBuffer + bufferOffset);
}
template <>
osc::LinearPitch Module::PathAt<osc::LinearPitch>(int32_t bufferOffset) const {
  // The linear path steps from the per-sample pitch buffer scaled by the cached multiplier.
  return {m_pitchBuffer + bufferOffset, m_pitch.multiplier};
}
template <>
osc::OctavePitch Module::PathAt<osc::OctavePitch>(int32_t bufferOffset) const {
  // The octave path steps from the per-sample pitch buffer through the shared pitch tables.
  return {&osc::pitchTables, m_pitchBuffer + bufferOffset};
}

template <class Path, class Mode>
void Module::Generate(int32_t bufferOffset, int32_t sampleFrames) {
  // With no frames to render, the phase stays untouched.
  if (sampleFrames <= 0) return;
  float* out = m_outBuffer + bufferOffset;
  // When a needed set is missing, the call outputs silence and the phase does not advance.
  if (m_tableSetA.set == nullptr || (Mode::kUsesB && m_tableSetB.set == nullptr)) {
    hx::FillSilence(out, sampleFrames);
    return;
  }
  // block rate: table choice from the first pitch sample of the call
  const int32_t limit = osc::HarmonicLimit(osc::pitchTables, m_limitFreq != 0, m_freqLimitHz,
                                           m_pitchBuffer[bufferOffset], m_pitchMode);
  // The harmonic count and the limit decide which band-limited table is read for the whole call.
  const float* a = osc::SelectWavetable(m_tableSetA, m_harmonicsA, limit);
  const float* b = Mode::kUsesB ? osc::SelectWavetable(m_tableSetB, m_harmonicsB, limit) : nullptr;
  const Path path = PathAt<Path>(bufferOffset);
  const osc::ControlInput c =
      osc::Control(m_modStreaming != 0, m_modBuffer + bufferOffset, &m_modValue);
  // The phase is summed in long double within the call and stored back as a wrapped double.
  long double p = m_phase;
  for (int32_t k = 0; k < sampleFrames; ++k) {
    out[k] = static_cast<float>(Mode::Sample(a, b, p, c[k]));
    // The step comes after the read, so sample 0 plays the phase left by the previous call.
    p += path.Step(k);
  }
  // Wrapping keeps the stored phase bounded across calls.
  m_phase = osc::WrapPhase(p);
}

// Reads table A at a position given wholly by pin 1: no pitch, no limit, no phase.
void Module::GeneratePhaseDistExt(int32_t bufferOffset, int32_t sampleFrames) {
  float* out = m_outBuffer + bufferOffset;
  if (m_tableSetA.set == nullptr) {
    hx::FillSilence(out, sampleFrames);
    return;
  }
  // No frequency limit applies because this mode has no pitch.
  const float* a = osc::SelectWavetable(m_tableSetA, m_harmonicsA, osc::NO_HARMONIC_LIMIT);
  const float* position = m_modBuffer + bufferOffset;  // a static pin's buffer holds its value
  // Each output sample reads A at the mod pin's value taken as cycles. m_phase is left untouched,
  // so other modes resume from where they stopped.
  for (int32_t k = 0; k < sampleFrames; ++k) out[k] = ReadCycles(a, position[k]);
}

using Block = osc::BlockPitch;
using Linear = osc::LinearPitch;
using Octave = osc::OctavePitch;

// These wrappers give each template instantiation a plain member-function address that
// processTable can hold.
void Module::GenerateSingleBlockPitch(int32_t o, int32_t n) {
  Generate<Block, Single>(o, n);
}
void Module::GenerateSingleLinearPitch(int32_t o, int32_t n) {
  Generate<Linear, Single>(o, n);
}
void Module::GenerateSingleOctavePitch(int32_t o, int32_t n) {
  Generate<Octave, Single>(o, n);
}
void Module::GenerateDualSumBlockPitch(int32_t o, int32_t n) {
  Generate<Block, DualSum>(o, n);
}
void Module::GenerateDualSumLinearPitch(int32_t o, int32_t n) {
  Generate<Linear, DualSum>(o, n);
}
void Module::GenerateDualSumOctavePitch(int32_t o, int32_t n) {
  Generate<Octave, DualSum>(o, n);
}
void Module::GenerateDualDifferenceBlockPitch(int32_t o, int32_t n) {
  Generate<Block, DualDifference>(o, n);
}
void Module::GenerateDualDifferenceLinearPitch(int32_t o, int32_t n) {
  Generate<Linear, DualDifference>(o, n);
}
void Module::GenerateDualDifferenceOctavePitch(int32_t o, int32_t n) {
  Generate<Octave, DualDifference>(o, n);
}
void Module::GenerateDualMixBlockPitch(int32_t o, int32_t n) {
  Generate<Block, DualMix>(o, n);
}
void Module::GenerateDualMixLinearPitch(int32_t o, int32_t n) {
  Generate<Linear, DualMix>(o, n);
}
void Module::GenerateDualMixOctavePitch(int32_t o, int32_t n) {
  Generate<Octave, DualMix>(o, n);
}
void Module::GenerateWidthSumBlockPitch(int32_t o, int32_t n) {
  Generate<Block, WidthSum>(o, n);
}
void Module::GenerateWidthSumLinearPitch(int32_t o, int32_t n) {
  Generate<Linear, WidthSum>(o, n);
}
void Module::GenerateWidthSumOctavePitch(int32_t o, int32_t n) {
  Generate<Octave, WidthSum>(o, n);
}
void Module::GenerateWidthDifferenceBlockPitch(int32_t o, int32_t n) {
  Generate<Block, WidthDifference>(o, n);
}
void Module::GenerateWidthDifferenceLinearPitch(int32_t o, int32_t n) {
  Generate<Linear, WidthDifference>(o, n);
}
void Module::GenerateWidthDifferenceOctavePitch(int32_t o, int32_t n) {
  Generate<Octave, WidthDifference>(o, n);
}
void Module::GenerateRingWidthBlockPitch(int32_t o, int32_t n) {
  Generate<Block, RingWidth>(o, n);
}
void Module::GenerateRingWidthLinearPitch(int32_t o, int32_t n) {
  Generate<Linear, RingWidth>(o, n);
}
void Module::GenerateRingWidthOctavePitch(int32_t o, int32_t n) {
  Generate<Octave, RingWidth>(o, n);
}
void Module::GenerateRingWidthPlusABlockPitch(int32_t o, int32_t n) {
  Generate<Block, RingWidthPlusA>(o, n);
}
void Module::GenerateRingWidthPlusALinearPitch(int32_t o, int32_t n) {
  Generate<Linear, RingWidthPlusA>(o, n);
}
void Module::GenerateRingWidthPlusAOctavePitch(int32_t o, int32_t n) {
  Generate<Octave, RingWidthPlusA>(o, n);
}
void Module::GeneratePhaseDistortBlockPitch(int32_t o, int32_t n) {
  Generate<Block, PhaseDistort>(o, n);
}
void Module::GeneratePhaseDistortLinearPitch(int32_t o, int32_t n) {
  Generate<Linear, PhaseDistort>(o, n);
}
void Module::GeneratePhaseDistortOctavePitch(int32_t o, int32_t n) {
  Generate<Octave, PhaseDistort>(o, n);
}

// ---- sync ----

template <class EdgePhase>
void Module::SplitAtSync(int32_t bufferOffset, int32_t sampleFrames) {
  // The generator is copied once, so every piece in this call uses the same function. The first
  // callback renders a piece at the shifted offset. The second sets m_phase at an edge from the
  // pitch at the edge sample and the sync samples on either side of it.
  const Process generator = m_syncGenerator;
  osc::SplitAtRisingEdges(
      m_syncBuffer + bufferOffset, sampleFrames, m_sync.prev,
      [&](int32_t start, int32_t count) { (this->*generator)(bufferOffset + start, count); },
      [&](int32_t k, float prev, float cur) {
        m_phase = EdgePhase::Phase(osc::pitchTables, m_pitch.multiplier,
                                   m_pitchBuffer[bufferOffset + k], prev, cur);
      });
}

void Module::SyncIntraSampleLinear(int32_t o, int32_t n) {
  SplitAtSync<osc::LinearEdge>(o, n);
}
void Module::SyncIntraSampleOctave(int32_t o, int32_t n) {
  SplitAtSync<osc::OctaveEdge>(o, n);
}
void Module::SyncSampleAccurate(int32_t o, int32_t n) {
  SplitAtSync<osc::ResetEdge>(o, n);
}

// ---- silence and hold ----

void Module::ProcessSilence(int32_t bufferOffset, int32_t sampleFrames) {
  // Silence writes zeros and leaves m_phase unchanged.
  CountDown(m_sleepCountdown, sampleFrames);
  hx::FillSilence(m_outBuffer + bufferOffset, sampleFrames);
}

void Module::ProcessHold(int32_t bufferOffset, int32_t sampleFrames) {
  CountDown(m_sleepCountdown, sampleFrames);
  // Hold leaves m_phase unchanged, so generation resumes from the frozen phase once a generator is
  // installed again.
  hx::HoldLast(m_outBuffer, bufferOffset, sampleFrames, m_blockSize);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
