/*
 * Describes a module with one link output and 32 harmonics pairs, builds the process-wide
 * wavetables on the first open, and relays each harmonics input to its paired output. The pin
 * table binds the link output to m_linkValue, and DescribePin points both pins of a pair at one
 * shared short, so a value the host writes into the input is already the output's value when
 * PinStatusChanged announces it. OnOpen publishes and announces the link on every open, but builds
 * the sine table and the ten sets only while the store is marked unbuilt.
 */
#include "wavetable_generator.h"

#include "wavetable_store.h"

namespace {

const char kHarmonicsList[] =
    "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,"
    "48=47,64=63,96=95,128=127,256=255,512=511,1024=1023";

}  // namespace

// An input and its output share one member; DescribePin binds both to it.
#define HARMONICS_PAIR(N)                                          \
  {"Harmonics " #N, DT_ENUM, DR_IN, {}, "1023", kHarmonicsList}, { \
    "Harmonics " #N, DT_ENUM, DR_OUT, {}, "1023", kHarmonicsList   \
  }

// Row order fixes the pin numbers: the link is pin 0, then each HARMONICS_PAIR adds input 2N - 1
// and output 2N, 65 rows in all to match kPinCount; the harmonics rows name no member, which
// DescribePin supplies.
const HXPinRow<Module> Module::pinTable[] = {
    {"*RZ_Osc_Link_2z1024", DT_INT, DR_OUT, &Module::m_linkValue},
    HARMONICS_PAIR(1),
    HARMONICS_PAIR(2),
    HARMONICS_PAIR(3),
    HARMONICS_PAIR(4),
    HARMONICS_PAIR(5),
    HARMONICS_PAIR(6),
    HARMONICS_PAIR(7),
    HARMONICS_PAIR(8),
    HARMONICS_PAIR(9),
    HARMONICS_PAIR(10),
    HARMONICS_PAIR(11),
    HARMONICS_PAIR(12),
    HARMONICS_PAIR(13),
    HARMONICS_PAIR(14),
    HARMONICS_PAIR(15),
    HARMONICS_PAIR(16),
    HARMONICS_PAIR(17),
    HARMONICS_PAIR(18),
    HARMONICS_PAIR(19),
    HARMONICS_PAIR(20),
    HARMONICS_PAIR(21),
    HARMONICS_PAIR(22),
    HARMONICS_PAIR(23),
    HARMONICS_PAIR(24),
    HARMONICS_PAIR(25),
    HARMONICS_PAIR(26),
    HARMONICS_PAIR(27),
    HARMONICS_PAIR(28),
    HARMONICS_PAIR(29),
    HARMONICS_PAIR(30),
    HARMONICS_PAIR(31),
    HARMONICS_PAIR(32),
};
HX_CHECK_PIN_TABLE(Module);
#undef HARMONICS_PAIR

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_Extended_DorEZ_2z1024";
  info->name = "OscWaveTable_Extended_2z1024h_RZ2010";
  info->about =
      "RZ_Osc WaveTable Generator\nVer:2.90\n\n"
      "Creates 'Replacement' wavetables which remove the 'ringing' sound in low frequencies "
      "<40hz";
  info->sdk_version = HX_SDK_VERSION;
}

bool Module::DescribePin(int32_t index, HXPinProperties* props) {
  if (!HXModule::DescribePin(index, props)) return false;
  // (index - 1) / 2 sends input 2N - 1 and output 2N to slot N - 1; for example pins 9 and 10 both
  // give slot 4, Harmonics 5, while pin 0 keeps the member from its row.
  if (index > kLink) props->variable = &m_harmonicSettings[(index - 1) / 2];
  return true;
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  osc::WavetableStore& store = osc::wavetableStore;
  // The link is filled, stored and announced before the built check, so every object, including
  // later ones that build nothing, publishes the same link at its own opening clock.
  const osc::WavetableLink* link = store.FillLinkRecord();
  m_linkValue = osc::LinkToPinValue(link);
  PinAt(kLink)->AnnounceStatus(SampleClock(), STATUS_CHANGED);
  // The store is shared by all objects, so only the first open that finds it unbuilt does the
  // work.
  if (store.tablesBuilt != 0) return;
  // Built synchronously: the announced link refers to complete tables once this returns.
  osc::BuildLinkSineTable(store.linkSineTable);
  // The amplitudes array is per-object scratch reused for every set, so each set's series must be
  // filled immediately before that set is built; each link entry is pointed at its set's storage.
  for (int32_t w = 1; w <= osc::WAVETABLE_SETS; ++w) {
    store.linkRecord.entry[w] = store.TableSet(w);
    osc::FillSeries(w, m_harmonicAmplitudes);
    osc::BuildTableSet(m_harmonicAmplitudes, store.linkSineTable, store.TableSet(w));
  }
  // Marked only once complete, so an interrupted build is redone by the next open.
  store.tablesBuilt = -1;
}

void Module::PinStatusChanged(HXPin* pin) {
  // Only odd pins below 65 are inputs; the matching output p + 1 is announced at the current
  // clock, for example pin 9 announces pin 10, while the link and the outputs are ignored.
  const int32_t p = pin->m_pinIndex;
  // The host has already written the value into the member the output shares.
  if (p % 2 == 1 && p < kPinCount) PinAt(p + 1)->AnnounceStatus(SampleClock(), STATUS_CHANGED);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
