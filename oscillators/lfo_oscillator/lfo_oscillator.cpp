#include "lfo_oscillator.h"

#include "oscillator_sync.h"
#include "pitch_tables.h"

namespace {

// Library-wide, shared by every object: the sine table (built with the pitch tables)
// and the sources of Rnd and Rnd2, reseeded by every open.
lfo::SineTable sineTable;
lfo::XorAddRandom randomStateA = lfo::kSeedA;
lfo::XorAddRandom randomStateB = lfo::kSeedB;

const char kWaveforms[] =
    "Off,Sine,Sinic,Tri,TrapA,TrapB,TrapC,Square,Pulse,Pulse2,Peak,Dip,Hump,Saw,RipSaw1,RipSaw2,"
    "Ramp,RipRamp1,RipRamp2,SharkR,SharkL,Rnd,Rnd2,Noise,PureSine";

}  // namespace

const HXPinRow<Module> Module::pinTable[] = {
    [kPitch] = {"Pitch", DT_FSAMPLE, DR_IN, &Module::m_pitchBuffer, "5.000"},
    [kPhase] = {"Phase:+/-10", DT_FSAMPLE, DR_IN, &Module::m_phaseBuffer, "0.0"},
    [kSync] = {"Sync", DT_FSAMPLE, DR_IN, &Module::m_syncBuffer, "0.0"},
    [kWaveform] = {"Waveform", DT_ENUM, DR_IN, &Module::m_waveform, "1", kWaveforms},
    [kModOut] = {"Mod.Out", DT_FSAMPLE, DR_OUT, &Module::m_outBuffer},
    [kPitchModAccuracy] = {"PitchMod Accuracy", DT_ENUM, DR_IN, &Module::m_pitchModAccuracy, "1",
                           "Low,High"},
    [kSyncAccuracy] = {"Sync Accuracy", DT_ENUM, DR_IN, &Module::m_syncAccuracy, "1", "Low,High"},
    [kActive] = {"Active", DT_ENUM, DR_IN, &Module::m_active, "0", "OFF,ON"},
    [kPitchVoltMode] = {"Pitch Volt Mode", DT_ENUM, DR_IN, &Module::m_pitchMode, "0", "Oct,Khz,Hz"},
    [kSlew] = {"Pulse2: Slew/Rounding", DT_FSAMPLE, DR_IN, &Module::m_slewBuffer, "0.0"},
    [kHold] = {"HOLD: On/Off", DT_ENUM, DR_IN, &Module::m_hold, "0", "OFF,ON"},
};
HX_CHECK_PIN_TABLE(Module);

const Module::Process Module::processTable[kEntryCount] = {
    [kEntryHold] = &Module::ProcessHold,
    [kEntrySilence] = &Module::ProcessSilence,
    [kEntrySyncLinear] = &Module::GenerateLinearPitch,
    [kEntrySyncOctave] = &Module::GenerateOctavePitch,
    [kEntrySyncBlock] = &Module::GenerateBlockPitch,
    [kEntrySyncIntraSampleLinear] = &Module::SyncIntraSampleLinear,
    [kEntrySyncIntraSampleOctave] = &Module::SyncIntraSampleOctave,
    [kEntrySyncSampleAccurate] = &Module::SyncSampleAccurate,
    [kEntryLinear] = &Module::GenerateLinearPitch,
    [kEntryOctave] = &Module::GenerateOctavePitch,
    [kEntryBlock] = &Module::GenerateBlockPitch,
};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RE_Rav_Azu3";
  info->name = "Ziz_Ara_DE2008";
  info->about =
      "Oscillator specifically for LFO & Modulators\n"
      "Ver:4.00\n"
      "\n"
      "Generates Pure Non-Bandlimited(*) waveforms\n"
      "(*)Which means:- Not suitable for Direct Audio (apart from Sine waveforms!)\n"
      "All waveforms are generated in realtime using math functions*\n"
      "Therefore, each waveform will use a slightly different amount of CPU\n"
      "\n"
      "Phase acts as PulseWidth for Pulse waveforms\n"
      "Phase acts as Slew rate (slide) for Rnd2 waveform\n"
      "\n"
      "Pitch Mod Accuracy:\n"
      "   High: Realtime Modulation (Recommended)\n"
      "   Low: Block Accurate (ok for Slow modulation)\n"
      "Sync Accuracy:\n"
      "   High: Intra-Sample Precision (Recommended)\n"
      "   Low: Sample Accurate (Can cause noise)\n"
      "Active: Off,On ( When not used, set to Off to save CPU )\n"
      "Pulse2: Slew/Rounding: Smooths out the edges of Pulse2 wave (*)Block level mod only\n"
      "HOLD: Freezes the output when ON: Resumes when OFF\n"
      "\n"
      "*Notes:\n"
      "   PureSine: Generates perfect sine waves at All frequencies but is slow\n"
      "   Sine: Uses an interpolated wavetable for speed (low frequencies affected most)\n"
      "   Sinic: Similar in shape to Sine without interpolation errors";
  info->sdk_version = HX_SDK_VERSION;
}

// A rate that is not finite or not positive, or a block size below 1, would make
// the tables divide by zero or the hold read index -1: such values are ignored.
void Module::StoreSamplingRate(float rate) {
  if (osc::UsableSamplingRate(rate)) HXModule::StoreSamplingRate(rate);
}
void Module::StoreBlockSize(int32_t size) {
  if (osc::UsableBlockSize(size)) HXModule::StoreBlockSize(size);
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  m_blockSize = CurrentBlockSize();
  const float rate = CurrentSamplingRate();
  m_noiseState = lfo::kSeedA;
  const bool newRate = osc::pitchTables.tableSamplingRate != rate;
  osc::pitchTables.Rebuild(rate, false);  // no harmonic limit, so no hzTable
  if (newRate) sineTable.Build();
  m_randomValue = m_glideLevel = 0.0f;
  m_lastCycle = 0;
  // Library-wide: opening any object restarts the Rnd and Rnd2 sequences of all.
  randomStateA = lfo::kSeedA;
  randomStateB = lfo::kSeedB;
  m_outPin = PinAt(kModOut);
  m_prevSync = -1.0f;
  m_phase = 0.0;
  m_pulse2Level = 0.0f;
  m_pitchMultiplier = 0.0f;
  // No process function yet: nothing runs until a pin event selects one.
}

void Module::ConvertStaticPitch(float v) {
  switch (m_pitchMode) {
    case osc::PITCH_MODE_OCT:
      m_phaseIncrement = osc::OctaveIncrement(osc::pitchTables, v, osc::Rounding::Nearest);
      break;
    case osc::PITCH_MODE_KHZ:
      m_pitchMultiplier = osc::pitchTables.khzMultiplier;
      m_phaseIncrement = static_cast<double>(v) * m_pitchMultiplier;
      break;
    case osc::PITCH_MODE_HZ:
      m_pitchMultiplier = osc::pitchTables.hzMultiplier;
      m_phaseIncrement = static_cast<double>(v) * m_pitchMultiplier;
      break;
    default:
      break;
  }
}

void Module::AnnounceOutput(int32_t status) {
  m_outPin->AnnounceStatus(SampleClock(), status);
}

void Module::PinStatusChanged(HXPin* pin) {
  const bool streaming = pin->m_status == STATUS_STREAMING;
  switch (pin->m_pinIndex) {
    case kPitch:
      m_pitchStreaming = streaming ? 1 : 0;
      ConvertStaticPitch(pin->CurrentSample());
      break;
    case kPhase:
      m_phaseStreaming = streaming ? 1 : 0;
      if (!streaming) m_phaseOffset = pin->CurrentSample();
      break;
    case kSync:
      m_syncStreaming = streaming ? 1 : 0;
      if (!streaming) {
        const float v = pin->CurrentSample();
        if (osc::StaticSyncResets(m_prevSync, v)) {
          m_phase = 0.0;
          m_lastCycle = 1;  // the next Rnd or Rnd2 sample draws
        }
        m_prevSync = v;
      }
      break;
    case kWaveform:
      if (m_waveform != lfo::LFO_OFF && m_active != 0) AnnounceOutput(STATUS_STREAMING);
      if (m_waveform == lfo::LFO_OFF) {
        SelectProcessFunction(processTable[kEntrySilence]);
        m_sleepCountdown = m_blockSize;
        AnnounceOutput(STATUS_CHANGED);
      }
      break;
    case kActive:
      if (m_active != 0 && m_waveform != lfo::LFO_OFF) {
        AnnounceOutput(STATUS_STREAMING);
      } else {
        SelectProcessFunction(processTable[kEntrySilence]);
        m_sleepCountdown = m_blockSize;
        AnnounceOutput(STATUS_CHANGED);
      }
      break;
    case kPitchVoltMode:
      ConvertStaticPitch(PinAt(kPitch)->CurrentSample());
      break;
    case kHold:
      if (m_hold == 0 && m_active != 0 && m_waveform != lfo::LFO_OFF) {
        AnnounceOutput(STATUS_STREAMING);
      } else {
        SelectProcessFunction(processTable[kEntryHold]);
        m_sleepCountdown = m_blockSize;
        AnnounceOutput(STATUS_CHANGED);
      }
      break;
    default:
      break;
  }
  SelectGenerator();
}

// A pitch mode outside the list counts as a linear one, here and in the generators.
void Module::SelectGenerator() {
  if (m_hold != 0 || m_active == 0 || m_waveform == lfo::LFO_OFF) return;
  int32_t generator = kEntryBlock;
  if (m_pitchModAccuracy != 0 && m_pitchStreaming != 0)
    generator = m_pitchMode == osc::PITCH_MODE_OCT ? kEntryOctave : kEntryLinear;
  if (m_syncStreaming == 0) {
    SelectProcessFunction(processTable[generator]);
    return;
  }
  m_syncGenerator = processTable[generator - kEntryLinear + kEntrySyncLinear];
  const int32_t splitter = m_syncAccuracy == 0                  ? kEntrySyncSampleAccurate
                           : m_pitchMode == osc::PITCH_MODE_OCT ? kEntrySyncIntraSampleOctave
                                                                : kEntrySyncIntraSampleLinear;
  SelectProcessFunction(processTable[splitter]);
}

// ---- generators ----

osc::BlockPitch Module::Increments(BlockPath, int32_t bufferOffset, int32_t) const {
  // block rate: the static conversion, or the first pitch sample of the call
  if (m_pitchStreaming == 0) return {m_phaseIncrement};
  const float v = m_pitchBuffer[bufferOffset];
  if (m_pitchMode != osc::PITCH_MODE_OCT) return {static_cast<double>(v) * m_pitchMultiplier};
  return {osc::OctaveIncrement(osc::pitchTables, v, osc::Rounding::Nearest)};
}

osc::LinearPitch Module::Increments(LinearPath, int32_t bufferOffset, int32_t) const {
  return {m_pitchBuffer + bufferOffset, m_pitchMultiplier};
}

// The whole call's pitch converted in one pass, staged in the output buffer.
lfo::StagedIncrements Module::Increments(OctavePath, int32_t bufferOffset, int32_t sampleFrames) {
  const float* pitch = m_pitchBuffer + bufferOffset;
  float* staged = m_outBuffer + bufferOffset;
  for (int32_t k = 0; k < sampleFrames; ++k)
    staged[k] =
        static_cast<float>(osc::OctaveIncrement(osc::pitchTables, pitch[k], osc::Rounding::Floor));
  return {staged};
}

template <class Path, class Wave>
double Module::Run(int32_t bufferOffset, int32_t sampleFrames, Wave& wave) {
  float* out = m_outBuffer + bufferOffset;
  const auto increments = Increments(Path{}, bufferOffset, sampleFrames);
  if (m_phaseStreaming != 0)
    return lfo::RenderWave(out, sampleFrames, increments, wave,
                           lfo::StreamingOffset{m_phaseBuffer + bufferOffset}, m_phase);
  return lfo::RenderWave(out, sampleFrames, increments, wave, lfo::StaticOffset{m_phaseOffset},
                         m_phase);
}

template <class Path, class Wave>
void Module::Play(int32_t bufferOffset, int32_t sampleFrames, Wave wave) {
  EndCall(Run<Path>(bufferOffset, sampleFrames, wave));
}

// The phase is wrapped once per call; the kept cycle index moves with it, so Rnd and
// Rnd2 draw at the same samples however the host splits its blocks.
void Module::EndCall(double runningPhase) {
  const lfo::Wrapped w = lfo::WrapRunningPhase(runningPhase);
  m_phase = w.phase;
  m_lastCycle = lfo::RebaseCycle(m_lastCycle, w.cycles);
}

template <class Path>
void Module::Generate(int32_t bufferOffset, int32_t sampleFrames) {
  using namespace lfo;
  const int32_t o = bufferOffset, n = sampleFrames;
  switch (m_waveform) {
    case LFO_SINE:
      return Play<Path>(o, n, Sine{&sineTable});
    case LFO_SINIC:
      return Play<Path>(o, n, Sinic{});
    case LFO_TRI:
      return Play<Path>(o, n, Tri{});
    case LFO_TRAP_A:
      return Play<Path>(o, n, Trapezoid{trapTableA});
    case LFO_TRAP_B:
      return Play<Path>(o, n, Trapezoid{trapTableB});
    case LFO_TRAP_C:
      return Play<Path>(o, n, Trapezoid{trapTableC});
    case LFO_SQUARE:
      return Play<Path>(o, n, Square{});
    case LFO_PULSE:
      return Play<Path>(o, n, Pulse{});
    case LFO_PULSE2: {
      Pulse2 wave{Pulse2Factor(m_slewBuffer[o]), m_pulse2Level};  // block rate
      const double p = Run<Path>(o, n, wave);
      m_pulse2Level = FiniteOrZero(wave.level);
      return EndCall(p);
    }
    case LFO_PEAK:
      return Play<Path>(o, n, Peak{});
    case LFO_DIP:
      return Play<Path>(o, n, Dip{});
    case LFO_HUMP:
      return Play<Path>(o, n, Hump{});
    case LFO_SAW:
      return Play<Path>(o, n, Saw{});
    case LFO_RIP_SAW1:
      return Play<Path>(o, n, RipSaw1{});
    case LFO_RIP_SAW2:
      return Play<Path>(o, n, RipSaw2{});
    case LFO_RAMP:
      return Play<Path>(o, n, Ramp{});
    case LFO_RIP_RAMP1:
      return Play<Path>(o, n, RipRamp1{});
    case LFO_RIP_RAMP2:
      return Play<Path>(o, n, RipRamp2{});
    case LFO_SHARK_R:
      return Play<Path>(o, n, SharkR{});
    case LFO_SHARK_L:
      return Play<Path>(o, n, SharkL{});
    case LFO_RND: {
      Rnd wave{&randomStateA, m_lastCycle, m_randomValue};
      const double p = Run<Path>(o, n, wave);
      m_randomValue = wave.value;
      m_lastCycle = wave.lastCycle;
      return EndCall(p);
    }
    case LFO_RND2: {
      // block rate: the glide from the Phase pin's value at the first sample
      const float w = m_phaseStreaming != 0 ? m_phaseBuffer[o] : m_phaseOffset;
      Rnd2 wave{&randomStateB, m_lastCycle, m_randomValue, m_glideLevel, GlideFactor(w)};
      const double p = Run<Path>(o, n, wave);
      m_randomValue = wave.value;
      m_glideLevel = FiniteOrZero(wave.level);
      m_lastCycle = wave.lastCycle;
      return EndCall(p);
    }
    case LFO_NOISE: {
      // No phase: no pitch, no offset, no staging.
      XorAddRandom noise = m_noiseState;
      float* out = m_outBuffer + o;
      for (int32_t k = 0; k < n; ++k) out[k] = noise.Next();
      m_noiseState = noise;
      return;
    }
    case LFO_PURE_SINE:
      return Play<Path>(o, n, PureSine{});
    default:
      // Outside the list (Off never reaches a generator): silence, phase kept.
      hx::FillSilence(m_outBuffer + o, n);
      return;
  }
}

void Module::GenerateLinearPitch(int32_t o, int32_t n) {
  Generate<LinearPath>(o, n);
}
void Module::GenerateOctavePitch(int32_t o, int32_t n) {
  Generate<OctavePath>(o, n);
}
void Module::GenerateBlockPitch(int32_t o, int32_t n) {
  Generate<BlockPath>(o, n);
}

// ---- sync ----

// The phase at an edge sample, from the pitch sample there and the two sync samples.
struct Module::ResetEdge {
  static double Phase(const Module&, float, float, float) { return 0.0; }
};
struct Module::LinearEdge {
  static double Phase(const Module& m, float pitch, float prev, float cur) {
    return osc::PhaseAfterEdge(static_cast<double>(pitch) * m.m_pitchMultiplier, prev, cur);
  }
};
struct Module::OctaveEdge {
  static double Phase(const Module&, float pitch, float prev, float cur) {
    return osc::PhaseAfterEdge(
        osc::OctaveIncrement(osc::pitchTables, pitch, osc::Rounding::Nearest), prev, cur);
  }
};

template <class EdgePhase>
void Module::SplitAtSync(int32_t bufferOffset, int32_t sampleFrames) {
  const Process generator = m_syncGenerator;
  osc::SplitAtRisingEdges(
      m_syncBuffer + bufferOffset, sampleFrames, m_prevSync,
      [&](int32_t start, int32_t count) { (this->*generator)(bufferOffset + start, count); },
      [&](int32_t k, float prev, float cur) {
        m_phase = EdgePhase::Phase(*this, m_pitchBuffer[bufferOffset + k], prev, cur);
        m_lastCycle = 1;  // Rnd and Rnd2 draw at the edge sample
      });
}

void Module::SyncIntraSampleLinear(int32_t o, int32_t n) {
  SplitAtSync<LinearEdge>(o, n);
}
void Module::SyncIntraSampleOctave(int32_t o, int32_t n) {
  SplitAtSync<OctaveEdge>(o, n);
}
void Module::SyncSampleAccurate(int32_t o, int32_t n) {
  SplitAtSync<ResetEdge>(o, n);
}

// ---- silence and hold ----

void Module::ProcessSilence(int32_t bufferOffset, int32_t sampleFrames) {
  CountDown(m_sleepCountdown, sampleFrames);
  hx::FillSilence(m_outBuffer + bufferOffset, sampleFrames);
}

void Module::ProcessHold(int32_t bufferOffset, int32_t sampleFrames) {
  CountDown(m_sleepCountdown, sampleFrames);
  hx::HoldLast(m_outBuffer, bufferOffset, sampleFrames, m_blockSize);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
