#include "unison_oscillator.h"

#include <cmath>

#include "pitch_tables.h"

namespace unison {
uint32_t driftRandomState = DRIFT_RANDOM_SEED;
}  // namespace unison

namespace {

const char kWaveforms[] =
    "Sine,Saw,Ramp,Soft Ramp,Peak Ramp,Square,Triangle,Peak,Octava,Cluster1,Cluster2,Pulse:Saw,"
    "Pulse:Ramp,Pulse:Soft Ramp,Pulse:Peak Ramp,Pulse:Square,Pulse:Triangle,Pulse:Peak,"
    "Pulse:Octava,Pulse:Cluster1,Pulse:Cluster2";

// Waveform values from here on are the pulse forms of waveform value - 10.
constexpr int16_t kFirstPulseWaveform = 11;

}  // namespace

#define VOICE_OUT(N)                               \
  {                                                \
    "Osc_Voice_" #N " Out", DT_FSAMPLE, DR_OUT, {} \
  }
#define WAVEFORM(N) \
  { "Waveform " #N, DT_ENUM, DR_IN, {}, "1", kWaveforms }
#define HARMONICS(N) \
  { "Harmonics " #N, DT_ENUM, DR_IN, {}, "255", osc::kHarmonicsChoices.text }
#define PULSE_WIDTH(N) \
  { "Pulse Width " #N, DT_FSAMPLE, DR_IN, {}, "5.000" }

// The per-voice rows bind array elements, which DescribePin fills in.
const HXPinRow<Module> Module::pinTable[] = {
    {"Pitch", DT_FSAMPLE, DR_IN, &Module::m_pitchBuffer, "5.000"},
    {"Pitch Ref (System B)", DT_FSAMPLE, DR_IN, &Module::m_pitchRefBuffer, "5.000"},
    {"Analogue Drift Depth", DT_FSAMPLE, DR_IN, &Module::m_driftDepthBuffer, "0.0"},
    {"Analogue Drift Rate(s)", DT_ENUM, DR_IN, &Module::m_driftRate, "10",
     "1/100,1/50,1/25,1/10,1/5,1/3,1/2,1,2,3,4,6,10,20,40"},
    {"Unison", DT_ENUM, DR_IN, &Module::m_unison, "3", "1=1,2,3,4,5,6,7"},
    {"Unison Detune", DT_FSAMPLE, DR_IN, &Module::m_detuneBuffer, "1.000"},
    {"Detune Stretch", DT_FSAMPLE, DR_IN, &Module::m_stretchBuffer, "1.000"},
    {"Sync", DT_FSAMPLE, DR_IN, &Module::m_syncBuffer, "0.0"},
    VOICE_OUT(1),
    VOICE_OUT(2),
    VOICE_OUT(3),
    VOICE_OUT(4),
    VOICE_OUT(5),
    VOICE_OUT(6),
    VOICE_OUT(7),
    WAVEFORM(1),
    WAVEFORM(2),
    WAVEFORM(3),
    WAVEFORM(4),
    WAVEFORM(5),
    WAVEFORM(6),
    WAVEFORM(7),
    HARMONICS(1),
    HARMONICS(2),
    HARMONICS(3),
    HARMONICS(4),
    HARMONICS(5),
    HARMONICS(6),
    HARMONICS(7),
    {"Wave Quality", DT_ENUM, DR_IN, &Module::m_waveQuality, "1", "High=1"},
    {"Freq Limit (Hz)", DT_FSAMPLE, DR_IN, &Module::m_freqLimitBuffer, "20000",
     "22050,100,22050,100"},
    {"Limit Freq System", DT_ENUM, DR_IN, &Module::m_limitFreqSystem, "1", "OFF,A,B"},
    {"Pitch Mode", DT_ENUM, DR_IN, &Module::m_pitchMode, "0", "Oct,Khz,Hz"},
    {"PitchMod Accuracy", DT_ENUM, DR_IN, &Module::m_pitchModAccuracy, "0", "Low"},
    {"Sync Accuracy", DT_ENUM, DR_IN, &Module::m_syncAccuracy, "1", "Low,High"},
    {"HOLD: On/Off", DT_ENUM, DR_IN, &Module::m_hold, "0", "OFF,ON"},
    {"Active", DT_ENUM, DR_IN, &Module::m_active, "0", "OFF,ON"},
    PULSE_WIDTH(1),
    PULSE_WIDTH(2),
    PULSE_WIDTH(3),
    PULSE_WIDTH(4),
    PULSE_WIDTH(5),
    PULSE_WIDTH(6),
    PULSE_WIDTH(7),
    {"RZ_Osc_Link_2k", DT_INT, DR_IN, &Module::m_link},
};
HX_CHECK_PIN_TABLE(Module);
static_assert(Module::kLink == 44 && Module::kPinCount == 45, "45 pins, the link last");
#undef VOICE_OUT
#undef WAVEFORM
#undef HARMONICS
#undef PULSE_WIDTH

const Module::Process Module::processTable[kCodeCount] = {
    &Module::ProcessHold,
    &Module::ProcessSilence,
    // stored as the sync generator
    &Module::GenerateUnison1,
    &Module::GenerateUnison2,
    &Module::GenerateUnison3,
    &Module::GenerateUnison4,
    &Module::GenerateUnison5,
    &Module::GenerateUnison6,
    &Module::GenerateUnison7,
    // sync splitters
    &Module::SyncIntraSampleLinear,
    &Module::SyncIntraSampleOctave,
    &Module::SyncSampleAccurate,
    // selected directly
    &Module::GenerateUnison1,
    &Module::GenerateUnison2,
    &Module::GenerateUnison3,
    &Module::GenerateUnison4,
    &Module::GenerateUnison5,
    &Module::GenerateUnison6,
    &Module::GenerateUnison7,
};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_Unison_Raz2_Multi_2k";
  info->name = "Audio_Unison_Raz2_V2_Multi_2k_RZ2008";
  info->about =
      "Audio Unison Oscillator2 Multi Output - Independent 'Voice' Outputs\n"
      "Ver:3.01\n"
      "\n"
      "Analogue Drift: Depth + Rate: Controls the depth and rate of Pitch drift\n"
      "   Pitch Drift is the slight detuning caused by component/heat variation in Analogue "
      "synths\n"
      "Unison 1-7: Number of 'Voices'/waveforms generated\n"
      "Detune: Amount 'Voices' are detuned from each other\n"
      "Detune Stretch: Adjusts Detuning from Linear to Non-Linear system\n"
      "   Breaks up phase cancellation pattern creating a richer/phatter sound\n"
      "Waveform 1-7: Selects waveform shape for each 'Voice'\n"
      "Harmonics 1-7: Set the number of active harmonics in each wave\n"
      "   *Can be used as a simple filter by removing high harmonics\n"
      "Wave Quality: Low/High: Wavetable Interpolation Off/On - Low=Reduced CPU use\n"
      "Pitch Mod Accuracy: Low: Block Rate only supported at present\n"
      "Sync Accuracy: High: (Recommended)\n"
      "Freq Limit: Defines the Frequency (Hz) above which the harmonics are removed\n"
      "   *Note: Root Harmonic always sounds\n"
      "Limit Freq System: OFF/A/B:\n"
      "   OFF: Frequencies can go beyond Nyquist causing foldback frequencies/wierd FX etc\n"
      "HOLD: When ON the output of the oscillator freezes - can be useful for LFO use etc\n"
      "Active: Off,On ( When not used, set to Off to save CPU )";
  info->sdk_version = HX_SDK_VERSION;
}

bool Module::DescribePin(int32_t index, HXPinProperties* props) {
  if (!HXModule::DescribePin(index, props)) return false;
  if (index >= kVoiceOut1 && index < kWaveform1)
    props->variable = &m_voiceOutBuffer[index - kVoiceOut1];
  else if (index >= kWaveform1 && index < kHarmonics1)
    props->variable = &m_voiceWaveform[index - kWaveform1];
  else if (index >= kHarmonics1 && index < kWaveQuality)
    props->variable = &m_voiceHarmonicsChoice[index - kHarmonics1];
  else if (index >= kPulseWidth1 && index < kLink)
    props->variable = &m_pulseWidthBuffer[index - kPulseWidth1];
  return true;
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
  // Drift from rest, drawing at the first generator call, over half a second.
  m_driftNextClock = SampleClock();
  m_driftTarget = m_driftFactor = 1.0f;
  m_driftStep = 0.0f;
  m_driftPeriod = unison::TruncSamples(rate * 0.5L);
  m_driftPeriodBlocks = unison::DriftPeriodBlocks(m_driftPeriod, m_blockSize);
  osc::pitchTables.Rebuild(rate, true);
  for (int32_t v = 0; v < unison::VOICES_MAX; ++v) m_voiceOutPins[v] = PinAt(VoiceOut(v));
  m_unison = 3;
  m_sync.prev = -1.0f;
  for (double& phase : m_voicePhase) phase = 0.0;
  m_pitch.multiplier = 0.0f;
  m_link = 0;
  m_linkConnected = PinAt(kLink)->HasConnection();
  // No process function yet: nothing runs until a pin event selects one.
}

void Module::TakeTableSets() {
  for (int32_t v = 0; v < unison::VOICES_MAX; ++v)
    osc::TakeFromLinkPin(m_voiceTableSet[v], m_link, m_voiceWaveform[v]);
}

void Module::TakeDriftPeriod() {
  m_driftPeriod =
      unison::DriftPeriod(CurrentSamplingRate(), m_driftRate, m_driftPeriod, m_blockSize);
  m_driftPeriodBlocks = unison::DriftPeriodBlocks(m_driftPeriod, m_blockSize);
  m_driftNextClock = SampleClock();  // the next generator call draws a new target
}

// The outputs' status, and silence on the voices above the count (or above one
// while inactive), which the generators never write.
void Module::AnnounceVoices() {
  const uint32_t now = SampleClock();
  const bool running = m_hold == 0 && m_activeEffective != 0;
  for (HXPin* out : m_voiceOutPins)
    out->AnnounceStatus(now, running ? STATUS_STREAMING : STATUS_CHANGED);
  if (m_unison < 1) m_unison = 1;
  if (m_unison > unison::VOICES_MAX) m_unison = unison::VOICES_MAX;
  const int32_t used = m_activeEffective == 0 ? 1 : m_unison;
  for (int32_t v = used; v < unison::VOICES_MAX; ++v)
    m_voiceOutPins[v]->AnnounceStatus(now, STATUS_CHANGED);
  for (int32_t v = used; v < unison::VOICES_MAX; ++v)
    hx::FillSilence(m_voiceOutBuffer[v], m_blockSize);
}

void Module::PinStatusChanged(HXPin* pin) {
  // An object opened without a link stays inert for its whole life.
  if (!m_linkConnected) return;
  const int32_t index = pin->m_pinIndex;
  const bool streaming = pin->m_status == STATUS_STREAMING;
  if (index >= kWaveform1 && index < kHarmonics1) {
    TakeTableSets();
    return;
  }
  if (index >= kHarmonics1 && index < kWaveQuality) {
    const int32_t v = index - kHarmonics1;
    m_voiceHarmonics[v] = m_voiceHarmonicsChoice[v] + 1;
    return;
  }
  switch (index) {
    case kPitch:
      m_pitch.streaming = streaming;
      m_pitch.Convert(osc::pitchTables, m_pitchMode, pin->CurrentSample());
      break;
    case kDriftDepth:
      if (streaming) {
        m_driftDepth = 1.0f;
      } else {
        m_driftDepth = pin->CurrentSample();
        if (m_driftDepth == 0.0f) m_driftFactor = 1.0f;
      }
      return;
    case kDriftRate:
      TakeDriftPeriod();
      return;
    case kUnison:
      AnnounceVoices();
      break;
    case kSync:
      m_sync.streaming = streaming;
      if (!streaming && m_sync.TakeStatic(pin->CurrentSample()))
        for (double& phase : m_voicePhase) phase = 0.0;
      break;
    case kLink:
      TakeTableSets();
      return;
    case kFreqLimit:
      m_freqLimitHz = osc::FreqLimitHz(pin->CurrentSample());
      return;
    case kPitchMode:
      m_pitch.Convert(osc::pitchTables, m_pitchMode, PinAt(kPitch)->CurrentSample());
      break;
    case kHold:
      if (m_hold != 0 || m_activeEffective == 0) {
        SelectProcessFunction(processTable[kCodeHold]);
        m_sleepCountdown = m_blockSize;
      }
      AnnounceVoices();
      break;
    case kActive:
      m_activeEffective = m_active;
      if (m_activeEffective == 0) {
        SelectProcessFunction(processTable[kCodeSilence]);
        m_sleepCountdown = m_blockSize;
      }
      AnnounceVoices();
      break;
    default:
      break;
  }
  Select();
}

static_assert(Module::kCodeSyncIntraSampleOctave ==
                      Module::kCodeSyncIntraSampleLinear + osc::SPLIT_INTRA_SAMPLE_OCTAVE &&
                  Module::kCodeSyncSampleAccurate ==
                      Module::kCodeSyncIntraSampleLinear + osc::SPLIT_SAMPLE_ACCURATE,
              "the splitters in the splitters' order");

void Module::Select() {
  if (m_hold != 0 || m_activeEffective == 0) return;
  // Clamped at every Unison, HOLD and Active event, but a host may write an
  // out-of-list value before the Unison event reaches us; it then changes nothing.
  const bool counted = m_unison >= 1 && m_unison <= unison::VOICES_MAX;
  if (m_sync.streaming) {
    if (counted) m_syncGenerator = processTable[SyncGeneratorCode(m_unison)];
    if (m_syncGenerator == nullptr) return;  // a splitter needs a generator to call
    SelectProcessFunction(processTable[kCodeSyncIntraSampleLinear +
                                       osc::SelectSyncSplitter(m_syncAccuracy, m_pitchMode)]);
  } else if (counted) {
    SelectProcessFunction(processTable[GeneratorCode(m_unison)]);
  }
}

// ---- generators ----

void Module::StepDrift(int32_t bufferOffset) {
  const uint32_t now = SampleClock();
  if (unison::DriftDue(now, m_driftNextClock, m_driftPeriod)) {
    m_driftNextClock = now + static_cast<uint32_t>(m_driftPeriod);
    // the depth is read only here, at the call that draws
    const float draw = unison::DriftRandom(unison::driftRandomState);
    m_driftTarget = unison::DriftTarget(draw, m_driftDepthBuffer[bufferOffset]);
    m_driftStep = unison::DriftStep(m_driftTarget, m_driftFactor, m_driftPeriodBlocks);
  }
  m_driftFactor = unison::StepTowards(m_driftFactor, m_driftTarget, m_driftStep);
}

template <int32_t N>
void Module::GenerateUnison(int32_t bufferOffset, int32_t sampleFrames) {
  if (sampleFrames <= 0) return;
  // block rate: pitch, drift, detune, stretch and the harmonic limit from the
  // first sample of the call
  double inc =
      m_pitch.AtBlock(osc::pitchTables, m_pitchMode, m_pitchBuffer + bufferOffset).increment;
  if (m_driftDepth != 0.0f) {
    StepDrift(bufferOffset);
    inc *= m_driftFactor;
  }
  double voiceInc[N];
  unison::VoiceIncrements<N>(inc, m_detuneBuffer[bufferOffset],
                             N > 1 ? m_stretchBuffer[bufferOffset] : 0.0f, voiceInc);
  // One limit for every voice, from the plain pitch (System A) or the reference (B).
  const float pitch0 =
      m_limitFreqSystem == 2 ? m_pitchRefBuffer[bufferOffset] : m_pitchBuffer[bufferOffset];
  const int32_t limit = osc::HarmonicLimit(osc::pitchTables, m_limitFreqSystem != 0, m_freqLimitHz,
                                           pitch0, m_pitchMode);
  for (int32_t v = 0; v < N; ++v) RenderVoice(v, voiceInc[v], limit, bufferOffset, sampleFrames);
}

namespace {

// What a voice reads at table position x for sample k.
struct PlainVoice {
  const float* table;
  float operator()(long double x, int32_t) const {
    return osc::ReadWavetable(table, static_cast<double>(x));
  }
};
// The table read a pulse width further on, less the read here; the width is read
// every sample (1.0 = one whole cycle).
struct PulseVoice {
  const float* table;
  const float* width;
  float operator()(long double x, int32_t k) const {
    return unison::PulseRead(table, static_cast<double>(x),
                             static_cast<double>(width[k]) * osc::WAVETABLE_LENGTH);
  }
};

// One voice's samples: position x and step w in table points, carried in extended
// precision through the call; returns the position reached.
template <class Voice>
long double RunVoice(const Voice& voice, float* out, int32_t n, long double x, long double w) {
  for (int32_t k = 0; k < n; ++k) {
    out[k] = voice(x, k);
    x += w;
  }
  return x;
}

}  // namespace

void Module::RenderVoice(int32_t v, double increment, int32_t limit, int32_t bufferOffset,
                         int32_t sampleFrames) {
  float* out = m_voiceOutBuffer[v] + bufferOffset;
  const osc::WaveSlot& slot = m_voiceTableSet[v];
  if (slot.set == nullptr) {  // no link value yet
    hx::FillSilence(out, sampleFrames);
    return;
  }
  if (!std::isfinite(increment)) {
    // A down voice's divisor of 0 (or an infinite pitch): silent, and the phase
    // restarts instead of turning NaN for good.
    hx::FillSilence(out, sampleFrames);
    m_voicePhase[v] = 0.0;
    return;
  }
  const float* table = osc::SelectWavetable(slot, m_voiceHarmonics[v], limit);
  const long double x = static_cast<long double>(m_voicePhase[v]) * osc::WAVETABLE_LENGTH;
  const long double w = static_cast<long double>(increment) * osc::WAVETABLE_LENGTH;
  const long double end = m_voiceWaveform[v] < kFirstPulseWaveform
                              ? RunVoice(PlainVoice{table}, out, sampleFrames, x, w)
                              : RunVoice(PulseVoice{table, m_pulseWidthBuffer[v] + bufferOffset},
                                         out, sampleFrames, x, w);
  m_voicePhase[v] = osc::WrapPhase(end / osc::WAVETABLE_LENGTH);
}

void Module::GenerateUnison1(int32_t o, int32_t n) {
  GenerateUnison<1>(o, n);
}
void Module::GenerateUnison2(int32_t o, int32_t n) {
  GenerateUnison<2>(o, n);
}
void Module::GenerateUnison3(int32_t o, int32_t n) {
  GenerateUnison<3>(o, n);
}
void Module::GenerateUnison4(int32_t o, int32_t n) {
  GenerateUnison<4>(o, n);
}
void Module::GenerateUnison5(int32_t o, int32_t n) {
  GenerateUnison<5>(o, n);
}
void Module::GenerateUnison6(int32_t o, int32_t n) {
  GenerateUnison<6>(o, n);
}
void Module::GenerateUnison7(int32_t o, int32_t n) {
  GenerateUnison<7>(o, n);
}

// ---- sync ----

// Every voice restarts at the same phase, from the plain pitch at the edge sample
// (no drift, no detune); the voices then run apart at their own increments.
template <class EdgePhase>
void Module::SplitAtSync(int32_t bufferOffset, int32_t sampleFrames) {
  const Process generator = m_syncGenerator;
  osc::SplitAtRisingEdges(
      m_syncBuffer + bufferOffset, sampleFrames, m_sync.prev,
      [&](int32_t start, int32_t count) { (this->*generator)(bufferOffset + start, count); },
      [&](int32_t k, float prev, float cur) {
        const double phase = EdgePhase::Phase(osc::pitchTables, m_pitch.multiplier,
                                              m_pitchBuffer[bufferOffset + k], prev, cur);
        for (double& p : m_voicePhase) p = phase;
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

// Only output 1: the others were zeroed and announced at the Active event.
void Module::ProcessSilence(int32_t bufferOffset, int32_t sampleFrames) {
  CountDown(m_sleepCountdown, sampleFrames);
  hx::FillSilence(m_voiceOutBuffer[0] + bufferOffset, sampleFrames);
}

void Module::ProcessHold(int32_t bufferOffset, int32_t sampleFrames) {
  CountDown(m_sleepCountdown, sampleFrames);
  for (float* out : m_voiceOutBuffer) hx::HoldLast(out, bufferOffset, sampleFrames, m_blockSize);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
