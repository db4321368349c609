/*
 * The stereo balance module binds nine pins to members and picks one of fifteen process functions
 * from static control values. PinStatusChanged records static values and streaming flags.
 * SelectEntry then maps balance mode, balance value, volume value and volume mode to a
 * processTable index, and both outputs are announced with the same status. Most entries are Run
 * instantiations that pair a balance law with a volume curve. They read gains per sample when the
 * flag chosen by the member-pointer argument is set, otherwise once per call from each control's
 * first sample. OnOpen selects entry 0, so processing runs before any status event.
 */
#include "stereo_balance.h"

#include <cstring>
#include <utility>

const HXPinRow<Module> Module::pinTable[] = {
    [kAudioL] = {"Audio_L", DT_FSAMPLE, DR_IN, &Module::m_audioLBuffer, "0", nullptr, 0x200},
    [kAudioR] = {"Audio_R", DT_FSAMPLE, DR_IN, &Module::m_audioRBuffer, "0", nullptr, 0x200},
    [kVolume] = {"Volume 10=100%", DT_FSAMPLE, DR_IN, &Module::m_volumeBuffer, "10.00"},
    [kBalance] = {"Balance +/-5", DT_FSAMPLE, DR_IN, &Module::m_balanceBuffer, "0.00", "5,-5,5,-5"},
    [kLeft] = {"Left", DT_FSAMPLE, DR_OUT, &Module::m_leftBuffer},
    [kRight] = {"Right", DT_FSAMPLE, DR_OUT, &Module::m_rightBuffer},
    [kBalanceMode] = {"Balance Mode", DT_ENUM, DR_IN, &Module::m_balanceMode, "0",
                      "Linear,Analogue1,Analogue2,Width"},
    [kSwapOutputs] = {"Swap Outputs", DT_ENUM, DR_IN, &Module::m_swapOutputs, "0", "Inline,Swap"},
    [kVolumeMode] = {"Volume Mode", DT_ENUM, DR_IN, &Module::m_volumeMode, "0", "Linear,Analogue"},
};
HX_CHECK_PIN_TABLE(Module);

// Layout: 1..5 serve Width, 6..8 a +0 balance, 9..14 the laws at base 9, 11 or 13, each +1 for
// squared volume; SelectEntry never returns 0, which only OnOpen uses.
const Module::Process Module::processTable[15] = {
    &Module::BalanceLinear,             // 0: open
    &Module::ProcessCopy,               // 1: Width at a full side, unity volume
    &Module::ProcessVolumeOnly,         // 2: Width at a full side
    &Module::ProcessVolumeOnlySquared,  // 3
    &Module::BalanceWidth,              // 4
    &Module::BalanceWidthSquared,       // 5
    &Module::ProcessCopy,               // 6: centred, unity volume
    &Module::ProcessVolumeOnly,         // 7: centred
    &Module::ProcessVolumeOnlySquared,  // 8
    &Module::BalanceLinear,             // 9
    &Module::BalanceLinearSquared,      // 10
    &Module::BalanceAnalogue1,          // 11
    &Module::BalanceAnalogue1Squared,   // 12
    &Module::BalanceAnalogue2,          // 13: Analogue2 and modes outside the list
    &Module::BalanceAnalogue2Squared,   // 14
};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_Stereo_Balance";
  info->name = "ST_Bal_Vol_RZ2003";
  info->about =
      "Stereo Balance\n"
      "Ver:2.90\n"
      "\n"
      "Features:\n"
      "Volume Modes:\n"
      "   Linear: +/- multiplication (for dB control put a dB to level module before the "
      "volume)\n"
      "   Analogue: Exponential (Exp of -ve Vol = +ve)\n"
      "Balance Modes:-\n"
      "   Linear\n"
      "   Analogue1 - Fast Rolloff\n"
      "   Analogue2 - Slow Rolloff\n"
      "   Width: Balance[0]= Mono : Balance[+/-5]= STEREO\n"
      "Option to Swap the stereo outputs. Useful for FX";
  info->sdk_version = HX_SDK_VERSION;
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  m_blockSize = CurrentBlockSize();
  m_leftOutPin = PinAt(kLeft);
  m_rightOutPin = PinAt(kRight);
  // Entry 0 runs until the first status change picks a real entry.
  SelectProcessFunction(processTable[0]);
}

namespace {
// Bit test: only +0.0 is zero here, since -0.0 has its sign bit set and the balance laws use that
// bit to pick the side.
bool IsPositiveZero(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits == 0;
}
}  // namespace

void Module::PinStatusChanged(HXPin* pin) {
  switch (pin->m_pinIndex) {
    case kAudioL:
      m_leftValue = hx::ReadStaticInput(pin, m_leftStreaming);
      break;
    case kAudioR:
      m_rightValue = hx::ReadStaticInput(pin, m_rightStreaming);
      break;
    case kVolume:
      m_volumeValue = hx::ReadStaticInput(pin, m_volumeStreaming, 2.0f);
      break;
    case kBalance:
      m_balanceValue = hx::ReadStaticInput(pin, m_balanceStreaming, 2.0f);
      break;
    default:
      break;
  }
  // Reselected on every pin event, audio included, because the entry depends on stored balance and
  // volume values.
  SelectProcessFunction(processTable[SelectEntry()]);
  // A sum of two flags, nonzero when either control streams; the balance-law entries test it
  // through Run's member pointer.
  m_controlStreaming = m_balanceStreaming + m_volumeStreaming;
  // If both static inputs scaled by volume are zero, the outputs are announced static even when
  // the controls stream.
  const bool silent = m_leftValue * m_volumeValue == 0.0f && m_rightValue * m_volumeValue == 0.0f;
  const bool streaming =
      !silent && (m_leftStreaming || m_rightStreaming || m_controlStreaming != 0);
  hx::AnnounceOutput(this, m_leftOutPin, streaming);
  hx::AnnounceOutput(this, m_rightOutPin, streaming);
  m_canSleep = streaming ? 0 : 1;
  m_sleepCountdown = m_blockSize;
}

int32_t Module::SelectEntry() const {
  const int32_t squared = m_volumeMode != 0 ? 1 : 0;
  if (m_balanceMode == kWidth) {
    // At |b| = 0.5 Width gives h = (0.5 + 0.5)·v = v and k = 1 - 1 = 0. Apply reduces to v·l and
    // v·r, so a volume-only entry applies, or a copy when v is exactly 1.
    if (std::fabs(m_balanceValue) == 0.5f) return m_volumeValue == 1.0f ? 1 : 2 + squared;
    return 4 + squared;
  }
  // Width is tested first because a centred Width is a mono sum, not the pair passed through.
  if (IsPositiveZero(m_balanceValue)) return m_volumeValue == 1.0f ? 6 : 7 + squared;
  switch (m_balanceMode) {
    case kLinear:
      return 9 + squared;
    case kAnalogue1:
      return 11 + squared;
    // Analogue2 and any other balance mode value land here.
    default:
      return 13 + squared;
  }
}

template <class Law, class Volume, int32_t Module::*Streams>
void Module::Run(int32_t bufferOffset, int32_t sampleFrames) {
  // Counting comes before the early return, so the countdown runs even for an empty call.
  if (m_canSleep) CountDown(m_sleepCountdown, sampleFrames);
  if (sampleFrames <= 0) return;  // nothing to write, and the offset may lie past the block
  const float* l = m_audioLBuffer + bufferOffset;
  const float* r = m_audioRBuffer + bufferOffset;
  float* left = m_leftBuffer + bufferOffset;
  float* right = m_rightBuffer + bufferOffset;
  // Swapping the destination pointers sends the law's left result to the Right pin's buffer.
  if (m_swapOutputs != 0) std::swap(left, right);
  const float* b = m_balanceBuffer + bufferOffset;
  const float* v = m_volumeBuffer + bufferOffset;
  // Block rate reads only the first control sample at the call's offset, *b and *v.
  if (this->*Streams)
    balance::Run<Law>(l, r, left, right, sampleFrames, mix::PerSampleControl<Law, Volume>{b, v});
  else  // block rate
    balance::Run<Law>(l, r, left, right, sampleFrames, mix::PerCallControl<Law, Volume>(*b, *v));
}

using mix::LinearVolume;
using mix::SquaredVolume;

void Module::BalanceLinear(int32_t o, int32_t n) {
  Run<balance::Linear, LinearVolume, &Module::m_controlStreaming>(o, n);
}
void Module::BalanceLinearSquared(int32_t o, int32_t n) {
  Run<balance::Linear, SquaredVolume, &Module::m_controlStreaming>(o, n);
}
void Module::BalanceAnalogue1(int32_t o, int32_t n) {
  Run<balance::Analogue1, LinearVolume, &Module::m_controlStreaming>(o, n);
}
void Module::BalanceAnalogue1Squared(int32_t o, int32_t n) {
  Run<balance::Analogue1, SquaredVolume, &Module::m_controlStreaming>(o, n);
}
void Module::BalanceAnalogue2(int32_t o, int32_t n) {
  Run<balance::Analogue2, LinearVolume, &Module::m_controlStreaming>(o, n);
}
void Module::BalanceAnalogue2Squared(int32_t o, int32_t n) {
  Run<balance::Analogue2, SquaredVolume, &Module::m_controlStreaming>(o, n);
}
void Module::BalanceWidth(int32_t o, int32_t n) {
  Run<balance::Width, LinearVolume, &Module::m_controlStreaming>(o, n);
}
void Module::BalanceWidthSquared(int32_t o, int32_t n) {
  Run<balance::Width, SquaredVolume, &Module::m_controlStreaming>(o, n);
}
// VolumeOnly ignores the balance, so only the volume's streaming flag decides per-sample reading.
void Module::ProcessVolumeOnly(int32_t o, int32_t n) {
  Run<balance::VolumeOnly, LinearVolume, &Module::m_volumeStreaming>(o, n);
}
void Module::ProcessVolumeOnlySquared(int32_t o, int32_t n) {
  Run<balance::VolumeOnly, SquaredVolume, &Module::m_volumeStreaming>(o, n);
}

// Control inputs are not read; only the swap option and the audio pair matter.
void Module::ProcessCopy(int32_t bufferOffset, int32_t sampleFrames) {
  if (m_canSleep) CountDown(m_sleepCountdown, sampleFrames);
  float* left = m_leftBuffer + bufferOffset;
  float* right = m_rightBuffer + bufferOffset;
  if (m_swapOutputs != 0) std::swap(left, right);
  hx::CopySamples(m_audioLBuffer + bufferOffset, left, sampleFrames);
  hx::CopySamples(m_audioRBuffer + bufferOffset, right, sampleFrames);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
