/*
 * Renders a low-frequency waveform from a phase accumulator that a pitch input drives, with a
 * phase offset, a sync input, and hold and silence states. Pin events arrive in PinStatusChanged,
 * which updates the pitch conversion, offset, sync state or activity. It then calls
 * SelectGenerator, which picks a process function from processTable. With a streaming sync,
 * SelectGenerator stores a generator and selects a splitter that cuts each call at rising edges.
 * Generate dispatches on the waveform to RenderWave through Run and Play, and EndCall wraps the
 * phase and rebases m_lastCycle after each call. The sine table and the two random sources are
 * shared by all objects, and every OnOpen resets them.
 */
#include "lfo_oscillator.h"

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

// Each row is placed by its pin constant, so the constants' order, not the order of these lines,
// fixes which row belongs to which pin. The quoted defaults are the pins' starting values.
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

// The sync entries and the plain entries point to the same three generators. A plain entry becomes
// the process function itself. A sync entry is only stored in m_syncGenerator, and the splitter
// calls it for each piece between edges.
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
  // A rejected rate leaves the previously stored rate in place.
  if (osc::UsableSamplingRate(rate)) HXModule::StoreSamplingRate(rate);
}
void Module::StoreBlockSize(int32_t size) {
  if (osc::UsableBlockSize(size)) HXModule::StoreBlockSize(size);
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  // Cached for the sleep countdowns and for HoldLast.
  m_blockSize = CurrentBlockSize();
  const float rate = CurrentSamplingRate();
  m_noiseState = lfo::kSeedA;
  // Checked before the rebuild. The sine table is rebuilt only when this open's rate differs from
  // the rate the pitch tables were last built at.
  const bool newRate = osc::pitchTables.tableSamplingRate != rate;
  osc::pitchTables.Rebuild(rate, false);  // no harmonic limit, so no hzTable
  if (newRate) sineTable.Build();
  m_randomValue = m_glideLevel = 0.0f;
  m_lastCycle = 0;
  // Library-wide: opening any object restarts the Rnd and Rnd2 sequences of all.
  randomStateA = lfo::kSeedA;
  randomStateB = lfo::kSeedB;
  // Cached, so AnnounceOutput needs no pin lookup.
  m_outPin = PinAt(kModOut);
  m_sync.prev = -1.0f;
  m_phase = 0.0;
  m_pulse2Level = 0.0f;
  // Stays zero until a Pitch or Pitch Volt Mode event runs Convert. The linear path and the sync
  // edges read it.
  m_pitch.multiplier = 0.0f;
  // No process function yet: nothing runs until a pin event selects one.
}

void Module::AnnounceOutput(int32_t status) {
  m_outPin->AnnounceStatus(SampleClock(), status);
}

void Module::PinStatusChanged(HXPin* pin) {
  const bool streaming = pin->m_status == STATUS_STREAMING;
  switch (pin->m_pinIndex) {
    case kPitch:
      m_pitch.streaming = streaming;
      // Converts on both streaming and static status, so the block and linear paths have the
      // current multiplier at once.
      m_pitch.Convert(osc::pitchTables, m_pitchMode, pin->CurrentSample());
      break;
    case kPhase:
      m_phaseStreaming = streaming ? 1 : 0;
      // While the phase streams, the offset comes from the buffer sample by sample. A static
      // status keeps the last value as a constant offset.
      if (!streaming) m_phaseOffset = pin->CurrentSample();
      break;
    case kSync:
      m_sync.streaming = streaming;
      // A static sync value that TakeStatic accepts resets the phase at once, outside any process
      // call.
      if (!streaming && m_sync.TakeStatic(pin->CurrentSample())) {
        m_phase = 0.0;
        m_lastCycle = 1;  // the next Rnd or Rnd2 sample draws
      }
      break;
    case kWaveform:
      // This branch only announces. The process function is chosen by SelectGenerator after the
      // switch.
      if (m_waveform != lfo::LFO_OFF && m_active != 0) AnnounceOutput(STATUS_STREAMING);
      if (m_waveform == lfo::LFO_OFF) {
        SelectProcessFunction(processTable[kEntrySilence]);
        // ProcessSilence runs this countdown down by each call's frame count.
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
      // A mode change reconverts the current pitch sample, because the multiplier depends on the
      // mode.
      m_pitch.Convert(osc::pitchTables, m_pitchMode, PinAt(kPitch)->CurrentSample());
      break;
    case kHold:
      // Any state other than unheld, active and not Off selects the hold function, which repeats
      // the last output through HoldLast.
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
  // Runs after every event. When held, inactive or Off it returns at once and keeps the function
  // chosen above.
  SelectGenerator();
}

// SelectGenerator adds the path value to a base entry, so these offsets must match the path
// enumeration.
static_assert(Module::kEntryOctave == Module::kEntryLinear + osc::PATH_OCTAVE &&
                  Module::kEntryBlock == Module::kEntryLinear + osc::PATH_BLOCK &&
                  Module::kEntrySyncOctave == Module::kEntrySyncLinear + osc::PATH_OCTAVE &&
                  Module::kEntrySyncBlock == Module::kEntrySyncLinear + osc::PATH_BLOCK,
              "the generators in the paths' order");
static_assert(Module::kEntrySyncIntraSampleOctave ==
                      Module::kEntrySyncIntraSampleLinear + osc::SPLIT_INTRA_SAMPLE_OCTAVE &&
                  Module::kEntrySyncSampleAccurate ==
                      Module::kEntrySyncIntraSampleLinear + osc::SPLIT_SAMPLE_ACCURATE,
              "the splitters in the splitters' order");

// A pitch mode outside the list counts as a linear one, here and in the generators.
void Module::SelectGenerator() {
  if (m_hold != 0 || m_active == 0 || m_waveform == lfo::LFO_OFF) return;
  const osc::PitchPath path =
      osc::SelectPitchPath(m_pitchModAccuracy, m_pitch.streaming, m_pitchMode);
  // Without a streaming sync, the generator itself is the process function.
  if (!m_sync.streaming) {
    SelectProcessFunction(processTable[kEntryLinear + path]);
    return;
  }
  m_syncGenerator = processTable[kEntrySyncLinear + path];
  // The splitter depends on the sync accuracy and the pitch mode, and it calls the generator
  // stored just above.
  SelectProcessFunction(processTable[kEntrySyncIntraSampleLinear +
                                     osc::SelectSyncSplitter(m_syncAccuracy, m_pitchMode)]);
}

// ---- generators ----

osc::BlockPitch Module::Increments(BlockPath, int32_t bufferOffset, int32_t) const {
  // The block path builds its increments from m_pitch's converted state and the call's pitch
  // buffer.
  return m_pitch.AtBlock(osc::pitchTables, m_pitchMode, m_pitchBuffer + bufferOffset);
}

osc::LinearPitch Module::Increments(LinearPath, int32_t bufferOffset, int32_t) const {
  // The linear path scales each pitch sample by the multiplier that Convert set.
  return {m_pitchBuffer + bufferOffset, m_pitch.multiplier};
}

// The whole call's pitch converted in one pass, staged in the output buffer.
osc::StagedIncrements Module::Increments(OctavePath, int32_t bufferOffset, int32_t sampleFrames) {
  // The increments are staged in the output buffer, so no extra storage is needed. RenderWave then
  // reads them from there.
  return osc::StageOctaveIncrements(osc::pitchTables, m_pitchBuffer + bufferOffset, sampleFrames,
                                    m_outBuffer + bufferOffset);
}

template <class Path, class Wave>
double Module::Run(int32_t bufferOffset, int32_t sampleFrames, Wave& wave) {
  float* out = m_outBuffer + bufferOffset;
  const auto increments = Increments(Path{}, bufferOffset, sampleFrames);
  // A streaming phase reads one offset per sample, while a static phase uses the single value last
  // taken at the Phase event.
  if (m_phaseStreaming != 0)
    return lfo::RenderWave(out, sampleFrames, increments, wave,
                           lfo::StreamingOffset{m_phaseBuffer + bufferOffset}, m_phase);
  return lfo::RenderWave(out, sampleFrames, increments, wave, lfo::StaticOffset{m_phaseOffset},
                         m_phase);
}

template <class Path, class Wave>
void Module::Play(int32_t bufferOffset, int32_t sampleFrames, Wave wave) {
  // The wave is taken by value and its state is dropped. Waveforms with state call Run directly
  // and copy that state back.
  EndCall(Run<Path>(bufferOffset, sampleFrames, wave));
}

// The phase is wrapped once per call; the kept cycle index moves with it, so Rnd and
// Rnd2 draw at the same samples however the host splits its blocks.
void Module::EndCall(double runningPhase) {
  const osc::Wrapped w = osc::WrapRunningPhase(runningPhase);
  m_phase = w.phase;
  // Shifts m_lastCycle by the whole cycles wrapped away, so the next call's cycle indices compare
  // against it consistently.
  m_lastCycle = osc::RebaseCycle(m_lastCycle, w.cycles);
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
      // The slew is read once per call, from the call's first sample.
      Pulse2 wave{Pulse2Factor(m_slewBuffer[o]), m_pulse2Level};  // block rate
      const double p = Run<Path>(o, n, wave);
      // A non-finite level is reset to zero here, so it cannot carry into later calls.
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
      // randomStateA is shared by every object, so objects playing Rnd draw from one sequence.
      Rnd wave{&randomStateA, m_lastCycle, m_randomValue};
      const double p = Run<Path>(o, n, wave);
      m_randomValue = wave.value;
      m_lastCycle = wave.lastCycle;
      return EndCall(p);
    }
    case LFO_RND2: {
      // block rate: the glide from the Phase pin's value at the first sample
      const float w = m_phaseStreaming != 0 ? m_phaseBuffer[o] : m_phaseOffset;
      // The glide factor is computed once per call from the Phase value w.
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
      // Noise ignores pitch, phase and sync. Its state is per object and reset to kSeedA at open.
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

template <class EdgePhase>
void Module::SplitAtSync(int32_t bufferOffset, int32_t sampleFrames) {
  // The generator that SelectGenerator stored. Each piece between sync edges runs it at its own
  // offset within the call.
  const Process generator = m_syncGenerator;
  osc::SplitAtRisingEdges(
      m_syncBuffer + bufferOffset, sampleFrames, m_sync.prev,
      [&](int32_t start, int32_t count) { (this->*generator)(bufferOffset + start, count); },
      [&](int32_t k, float prev, float cur) {
        // The edge type sets the phase at the edge from the pitch sample there and the sync values
        // around the crossing.
        m_phase = EdgePhase::Phase(osc::pitchTables, m_pitch.multiplier,
                                   m_pitchBuffer[bufferOffset + k], prev, cur);
        m_lastCycle = 1;  // Rnd and Rnd2 draw at the edge sample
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
  // Runs the sleep countdown down, then writes silence.
  CountDown(m_sleepCountdown, sampleFrames);
  hx::FillSilence(m_outBuffer + bufferOffset, sampleFrames);
}

void Module::ProcessHold(int32_t bufferOffset, int32_t sampleFrames) {
  CountDown(m_sleepCountdown, sampleFrames);
  // Hold uses the cached block size so HoldLast can find the last output sample.
  hx::HoldLast(m_outBuffer, bufferOffset, sampleFrames, m_blockSize);
}

// Registers the module class, its GUI class and the function that fills in its description.
HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
