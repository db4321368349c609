/*
 * Follows an input signal with a state that rises toward higher input at the charge rate and falls
 * toward lower input at the discharge rate. PinStatusChanged records pin values and streaming
 * flags, then picks a process function from processTable by mode and by whether a rate streams.
 * The coefficient paths share m_state through Track, which also tests whether the output has
 * settled on a static input. Once it has, ProcessSettled writes the input value. OnOpen must run
 * first, since it reads the block size, sampling rate and output pin and selects silence.
 */
#include "tracking_capacitor.h"

// Designated initializers tie each row to its Pin enumerator, so row order cannot drift from the
// enum; the Mode list starts at -1 to match kBypass.
const HXPinRow<Module> Module::pinTable[] = {
    [kSignalIn] = {"Signal In", DT_FSAMPLE, DR_IN, &Module::m_signalInBuffer},
    [kCapacitorOut] = {"Capacitor Out", DT_FSAMPLE, DR_OUT, &Module::m_outBuffer},
    [kCharge] = {"Charge", DT_FSAMPLE, DR_IN, &Module::m_chargeBuffer, "1", "100,0,100,0"},
    [kDischarge] = {"Discharge", DT_FSAMPLE, DR_IN, &Module::m_dischargeBuffer, "10.0",
                    "100,0,100,0"},
    [kMode] = {"Charge/Discharge Mode", DT_ENUM, DR_IN, &Module::m_mode, "0",
               "Bypass=-1,Economy (ms),Realtime (ms),Coeff (0-10v)"},
    [kActive] = {"Active", DT_ENUM, DR_IN, &Module::m_active, "0", "OFF,ON"},
};
HX_CHECK_PIN_TABLE(Module);

// OnOpen and PinStatusChanged select entries by position (4 to 11), so reordering rows changes
// which process runs for each event.
const Module::Process Module::processTable[12] = {
    &Module::ProcessSettled,         // settled from ProcessTimedBlock
    &Module::ProcessSettled,         // settled from ProcessTimedPerSample
    &Module::ProcessSettled,         // settled from ProcessCoeffBlock
    &Module::ProcessSettled,         // settled from ProcessCoeffPerSample
    &Module::ProcessSilence,         // open
    &Module::ProcessSilence,         // Active OFF
    &Module::ProcessCopy,            // Bypass
    &Module::ProcessTimedBlock,      // Economy
    &Module::ProcessTimedPerSample,  // Realtime, a rate streams
    &Module::ProcessTimedBlock,      // Realtime, static rates
    &Module::ProcessCoeffPerSample,  // Coeff, a rate streams
    &Module::ProcessCoeffBlock,      // Coeff, static rates
};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_Tracking_Capacitor";
  info->name = "Tracking_Capacitor_RZ2005";
  info->about =
      "Signal Tracking Capacitor\n"
      "Ver:2.90\n"
      "\n"
      "Features:-\n"
      "Charge: Rate the Capacitor raises to a higher signal\n"
      "Discharge: Rate the Capacitor decreases to a lower signal\n"
      "Charge/Discharge Mode: *(ms) approx due to non-linear transition response\n"
      "   Economy (ms): Charge time is (ms) with BlockRate modulation (Low CPU)\n"
      "   Realtime (ms): Charge time is (ms) with Realtime modulation (High CPU)\n"
      "   Coeff (0-10v): Values are used directly as coefficients, not adapted to sample rate "
      "or time\n"
      "Active On/Off switch";
  info->sdk_version = HX_SDK_VERSION;
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  // Read once here; the timed modes convert millisecond rates with this value.
  m_samplingRate = CurrentSamplingRate();
  m_state = 0.0f;
  m_chargeCoef = 0.0f;
  m_dischargeCoef = 0.0f;
  m_coefUpdate = 0;
  m_chargeStreaming = 0;
  m_dischargeStreaming = 0;
  m_outPin = PinAt(kCapacitorOut);
  // Both the sleep countdown and SettleTest's scan of the output span use this length.
  m_blockSize = CurrentBlockSize();
  SelectProcessFunction(processTable[4]);
}

void Module::PinStatusChanged(HXPin* pin) {
  bool ratesChanged = false;
  switch (pin->m_pinIndex) {
    case kSignalIn:
      m_inputValue = hx::ReadStaticInput(pin, m_inputStreaming);
      break;
    case kCharge:
      m_chargeStreaming = pin->m_status == STATUS_STREAMING ? 1 : 0;
      ratesChanged = true;
      break;
    case kDischarge:
      m_dischargeStreaming = pin->m_status == STATUS_STREAMING ? 1 : 0;
      ratesChanged = true;
      break;
    case kMode:
      ratesChanged = true;
      break;
    case kActive:
      // Turning ON restarts tracking from 0; the process itself is chosen further down, since
      // m_active is now nonzero.
      if (m_active != 0) {
        m_outPin->AnnounceStatus(SampleClock(), STATUS_STREAMING);
        m_state = 0.0f;
      } else {
        m_outPin->AnnounceStatus(SampleClock(), STATUS_CHANGED);
        SelectProcessFunction(processTable[5]);
        m_sleepCountdown = m_blockSize;
      }
      break;
    default:
      break;
  }
  const bool rateStreams = m_chargeStreaming || m_dischargeStreaming;
  // A streaming rate needs fresh coefficients on every call (2); static rates need one
  // recomputation (1). Example: Charge streams, Discharge static, so 2.
  if (ratesChanged) m_coefUpdate = rateStreams ? 2 : 1;
  if (m_active == 0) {  // off: events only record their values
    m_sleepCountdown = m_blockSize;
    return;
  }
  // Settling is only tested when the input is 0 or nothing streams. Example: static input 0.5 with
  // static rates gives 1; a streaming input of 0.5 gives 0.
  m_settleDetect = m_inputValue == 0.0f || !(m_inputStreaming || rateStreams) ? 1 : 0;
  // The third argument is false only in Bypass with a static input.
  hx::AnnounceOutput(this, m_outPin, m_mode != kBypass || m_inputStreaming);
  switch (m_mode) {
    case kBypass:
      SelectProcessFunction(processTable[6]);
      break;
    case kEconomy:
      SelectProcessFunction(processTable[7]);
      break;
    case kRealtime:
      SelectProcessFunction(processTable[rateStreams ? 8 : 9]);
      break;
    case kCoeff:
      SelectProcessFunction(processTable[rateStreams ? 10 : 11]);
      break;
    // An out-of-range mode leaves the previous process in place rather than falling back to any
    // mode.
    default:  // outside the list: keep the current process
      break;
  }
  m_sleepCountdown = m_blockSize;
}

template <class Coefficients>
void Module::Track(int32_t bufferOffset, int32_t sampleFrames, const Coefficients& k) {
  float* out = m_outBuffer + bufferOffset;
  capacitor::Track(m_state, m_signalInBuffer + bufferOffset, out, sampleFrames, k);
  // The last output becomes the next call's starting state; the guard keeps an empty call from
  // reading out[-1].
  if (sampleFrames > 0) StoreState(out[sampleFrames - 1]);
  // Only calls that start the block are tested, because SettleTest scans from m_outBuffer[0].
  if (m_settleDetect && bufferOffset == 0) SettleTest(sampleFrames);
}

// An overflowed or NaN state would stick until Active ON; start the next call from 0.
void Module::StoreState(float last) {
  m_state = std::isfinite(last) ? last : 0.0f;
}

void Module::SettleTest(int32_t sampleFrames) {
  // The whole block, also past this call's samples.
  const double reference = m_outBuffer[0];
  for (int32_t i = 0; i < m_blockSize; ++i)
    if (std::fabs(m_outBuffer[i] - reference) > capacitor::kSettleTolerance) return;
  // Flat short of the input (a coefficient that holds the state) is not settled.
  if (!(std::fabs(reference - m_inputValue) <= capacitor::kSettleTolerance)) return;
  // Selected by address rather than through processTable.
  SelectProcessFunction(&Module::ProcessSettled);
  // The status change is stamped after this call's samples, which were still written by tracking.
  m_outPin->AnnounceStatus(SampleClock() + static_cast<uint32_t>(sampleFrames), STATUS_CHANGED);
}

void Module::ProcessTimedBlock(int32_t bufferOffset, int32_t sampleFrames) {
  if (sampleFrames <= 0) return;  // nothing to write, and the offset may lie past the block
  if (m_coefUpdate != 0) {        // lazily, from the call's first rate samples: block rate
    // With 2, the flag stays set so every later call recomputes.
    if (m_coefUpdate != 2) m_coefUpdate = 0;
    // Only the call's first rate samples are read; later changes within the call are ignored.
    m_chargeCoef = capacitor::TimeCoefficient(m_chargeBuffer[bufferOffset], m_samplingRate);
    m_dischargeCoef = capacitor::TimeCoefficient(m_dischargeBuffer[bufferOffset], m_samplingRate);
  }
  Track(bufferOffset, sampleFrames, capacitor::FixedCoefficients{m_chargeCoef, m_dischargeCoef});
}

void Module::ProcessTimedPerSample(int32_t bufferOffset, int32_t sampleFrames) {
  Track(bufferOffset, sampleFrames,
        capacitor::TimedCoefficients{m_chargeBuffer + bufferOffset,
                                     m_dischargeBuffer + bufferOffset, m_samplingRate});
}

void Module::ProcessCoeffBlock(int32_t bufferOffset, int32_t sampleFrames) {
  if (sampleFrames <= 0) return;
  const float charge = m_chargeBuffer[bufferOffset];  // block rate
  const float discharge = m_dischargeBuffer[bufferOffset];
  Track(bufferOffset, sampleFrames, capacitor::FixedCoefficients{charge, discharge});
}

void Module::ProcessCoeffPerSample(int32_t bufferOffset, int32_t sampleFrames) {
  Track(bufferOffset, sampleFrames,
        capacitor::DirectCoefficients{m_chargeBuffer + bufferOffset,
                                      m_dischargeBuffer + bufferOffset});
}

// Writes the input value exactly instead of the tracked state, so no residue of the approach
// remains.
void Module::ProcessSettled(int32_t bufferOffset, int32_t sampleFrames) {
  CountDown(m_sleepCountdown, sampleFrames);
  float* out = m_outBuffer + bufferOffset;
  for (int32_t i = 0; i < sampleFrames; ++i) out[i] = m_inputValue;
}

void Module::ProcessCopy(int32_t bufferOffset, int32_t sampleFrames) {
  // The countdown only runs when settling is enabled; otherwise Bypass keeps streaming.
  if (m_settleDetect) CountDown(m_sleepCountdown, sampleFrames);
  hx::CopySamples(m_signalInBuffer + bufferOffset, m_outBuffer + bufferOffset, sampleFrames);
  // Keeps m_state on the input, so switching to a tracking mode continues from the last input
  // sample.
  if (sampleFrames > 0) StoreState(m_signalInBuffer[bufferOffset + sampleFrames - 1]);
}

void Module::ProcessSilence(int32_t bufferOffset, int32_t sampleFrames) {
  CountDown(m_sleepCountdown, sampleFrames);
  hx::FillSilence(m_outBuffer + bufferOffset, sampleFrames);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
