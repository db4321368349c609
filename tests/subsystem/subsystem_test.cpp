// A subsystem library linked into two deliverables: each library keeps its own copy
// of the library-wide table, shared by all objects of that library only.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "demo_common.h"
#include "host.h"
#include "hx_test.h"

namespace {

constexpr int32_t kOut = 0;  // each demo's only pin

std::unique_ptr<hxhost::Plugin> Load(const char* path) {
  std::string error;
  auto plugin = hxhost::Plugin::Open(path, &error);
  EXPECT_TRUE(plugin) << error;
  return plugin;
}

TEST(SubsystemLibrary, EachDeliverableKeepsItsOwnLibraryWideTable) {
  auto one = Load(DEMO_ONE);
  auto two = Load(DEMO_TWO);
  ASSERT_TRUE(one && two);
  hxtest::ExpectPins(*one, {{"Out", DT_FSAMPLE, DR_OUT}});
  hxtest::ExpectPins(*two, {{"Out", DT_FSAMPLE, DR_OUT}});

  hxhost::Host at48k(48000.0f, 16), at22k(22050.0f, 16), at96k(96000.0f, 16);
  auto& a = at48k.Add(*one);
  auto& b = at22k.Add(*two);
  a.Open();
  b.Open();
  EXPECT_EQ(hxtest::Render(at48k, a, kOut, 16)[0], 48000.0f);
  EXPECT_EQ(hxtest::Render(at22k, b, kOut, 16)[0], 22050.0f);

  // A second object of demo_one opened at another rate rebuilds the table that both
  // its objects read, and only that one.
  auto& a2 = at96k.Add(*one);
  a2.Open();
  EXPECT_EQ(hxtest::Render(at48k, a, kOut, 16)[0], 96000.0f);
  EXPECT_EQ(hxtest::Render(at96k, a2, kOut, 16)[0], 96000.0f);
  EXPECT_EQ(hxtest::Render(at22k, b, kOut, 16)[0], 22050.0f);

  // This program links the library too: its copy was never built, and building it
  // reaches neither deliverable.
  EXPECT_EQ(demo::LibraryTable().builtFor, 0.0f);
  demo::LibraryTable().Rebuild(11025.0f);
  EXPECT_EQ(hxtest::Render(at48k, a, kOut, 16)[0], 96000.0f);
  EXPECT_EQ(hxtest::Render(at22k, b, kOut, 16)[0], 22050.0f);
}

}  // namespace
