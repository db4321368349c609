// FsProbe: publishes the host's sampling rate, in Hz, on float output pin 0.
#pragma once

#include "mp_base.h"

class FsProbe : public MpBase {
 public:
  explicit FsProbe(gmpi::IMpUnknown* host);
  ~FsProbe() override = default;
  void RefreshOutputs() override;

 private:
  MpControlPin<float, 1, 6> m_rateOut;  // pin 0
};

gmpi::IMpUnknown* createFsProbe(gmpi::IMpUnknown* host);
