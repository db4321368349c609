#include "fs_probe.h"

FsProbe::FsProbe(gmpi::IMpUnknown* host) : MpBase(host) {
  InitialisePin(m_rateOut, this, 0, nullptr);
}

// Only this pin, and only when the rate differs from what was sent last. A NaN
// never equals the stored value, so it goes out every time.
void FsProbe::RefreshOutputs() {
  float rate = 0.0f;
  if (m_host->QuerySamplingRate(&rate) != gmpi::MP_RESULT_SUCCESS) return;
  if (rate == m_rateOut.m_value) return;
  m_rateOut.m_value = rate;
  m_rateOut.SendValue();
}

gmpi::IMpUnknown* createFsProbe(gmpi::IMpUnknown* host) {
  return MpCreateModule<FsProbe>(host);
}
