// The server child as the launcher starts, watches and stops it, seen from
// outside through the server stand-in's records, the logs and the boxes.
#include <gtest/gtest.h>

#include "server_fixture.h"

namespace vorna::test {
namespace {

class Supervisor : public ::testing::Test {
 protected:
  void SetUp() override {
    stopAnyPrimary();
    installShellOpenRecorder();  // a program window opened after a start goes nowhere
  }
  void TearDown() override { stopAnyPrimary(); }
};

TEST_F(Supervisor, Probe) {
  Install inst("Bücher Straße 日本 (probe)");
  inst.setServerScript("waitjob\nrecord\nlisten\n");
  Proc primary = startPrimary(inst);
  askForServer(inst);
  Record r = waitRecord(inst.path("run.js"));
  for (auto& [k, v] : r.values) std::printf("%s=%s\n", k.c_str(), v.c_str());
  for (auto& m : inst.logMessages()) std::printf("LOG %s\n", m.c_str());
  std::string rec = inst.path("base.js");
  writeFile(rec, "record\n");
  Proc b = start(inst.path("runtime\\node.exe"), {rec});
  Record br = waitRecord(rec);
  for (auto& [k, v] : br.values) std::printf("BASE %s=%s\n", k.c_str(), v.c_str());
}

}  // namespace
}  // namespace vorna::test
