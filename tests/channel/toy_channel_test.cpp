// A channel added the way every channel is added: one class and one entry in
// the table of channel letters, nothing else. The toy adds Laplace noise of
// scale b; both the simulator and density evolution then offer it under its
// letter, and the table of channels lists it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "channel/channel_kinds.h"
#include "code/mapping.h"
#include "common/fatal.h"
#include "common/report.h"
#include "driver/density_evolution_program.h"
#include "driver/simulation.h"
#include "tests/e2e/process_runner.h"

namespace {

// The sent level plus Laplace noise of scale b: one draw per output.
class laplace_channel : public Channel {
 public:
  explicit laplace_channel(double scale) : scale_(scale) {}

  const char* GetName() override { return "laplace_channel"; }
  std::ostream& PrintCapacity(double) override { return report << "b = " << scale_; }
  void ProcessMapping(mapping&) override {}
  // The inverse of the Laplace distribution at a uniform draw; a draw of 0
  // is taken as the smallest positive one.
  double SimulateOutput(double x, random_source& source) override {
    const double u = source.UniformReal() - 0.5;
    const double tail = std::max(1 - 2 * std::fabs(u), 1e-300);
    return x - scale_ * (u < 0 ? -1.0 : 1.0) * std::log(tail);
  }
  double CalcProbForOutputGivenInput(double y, double x) override {
    return std::exp(-std::fabs(y - x) / scale_) / (2 * scale_);
  }
  double CalcCapacity() override { return 0.0; }

 private:
  double scale_;
};

std::unique_ptr<Channel> MakeLaplace(double scale, int, double, const char* as_written) {
  if (!(scale > 0.0) || !std::isfinite(scale)) {
    Fail("laplace_channel: scale ", as_written != nullptr ? as_written : "", " is not above 0\n");
  }
  return std::make_unique<laplace_channel>(scale);
}

limit_values NoLimits(const mapping&, double) {
  return {std::nullopt, std::nullopt};
}

const channel_kind LAPLACE = {'L',         "Laplace channel",
                              "b",         "b",
                              "",          false,
                              1e-3,        {{{"shannon", "Shannon"}, {"mapping", "mapping"}}},
                              MakeLaplace, NoLimits};

// Runs one of the programs in this process and returns what its report
// wrote, which the test support sends to standard error.
std::string ReportOf(int (*program)(int, char**), std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  testing::internal::CaptureStderr();
  const int status = program(static_cast<int>(argv.size()) - 1, argv.data());
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0) << text;
  return text;
}

int Simulator(int argc, char** argv) {
  return RunNbldpc(argc, argv);
}

class toy_channel_test : public testing::Test {
 protected:
  toy_channel_test() {
    AddChannelKind(LAPLACE);
    std::ofstream(code) << "l 3 1.0\nr 6 1.0\nm 4 -3 -1 1 3\n";
  }
  temp_directory dir;
  const std::string code = dir.path() + "/code.txt";
};

TEST_F(toy_channel_test, its_letter_is_taken_once) {
  EXPECT_EQ(FindChannelKind('L')->name, std::string("Laplace channel"));
  EXPECT_FALSE(AddChannelKind(LAPLACE));
  EXPECT_EQ(ChannelKinds().back().letter, 'L');
}

TEST_F(toy_channel_test, the_simulator_decodes_on_it) {
  const std::string quiet =
      ReportOf(Simulator, {"nbldpc", code, "0.1", "-cL", "-b2000", "-r1", "-i30", "-s1", "-oerr"});
  EXPECT_NE(quiet.find(" Channel = L\nSeed = 1\nb = 0.1\n"), std::string::npos) << quiet;
  EXPECT_NE(quiet.find(": Rightbound SER = 0.0000000000"), std::string::npos) << quiet;
  const std::string noisy =
      ReportOf(Simulator, {"nbldpc", code, "3", "-cL", "-b2000", "-r1", "-i30", "-s1", "-oerr"});
  EXPECT_EQ(noisy.find(": Rightbound SER = 0.0000000000"), std::string::npos) << noisy;
}

TEST_F(toy_channel_test, density_evolution_finds_its_threshold_on_the_low_side) {
  const std::string once = ReportOf(
      RunNbldpcDe, {"nbldpc-de", code, "0.1", "--channel", "L", "--population", "3000", "--quiet"});
  EXPECT_EQ(once.rfind("Converged after ", 0), 0u) << once;
  const std::string search =
      ReportOf(RunNbldpcDe, {"nbldpc-de", code, "--channel", "L", "--threshold", "0.1:3",
                             "--population", "3000", "--tolerance", "0.2"});
  EXPECT_NE(search.find("Channel = L\n"), std::string::npos) << search;
  EXPECT_NE(search.find("\nb = 0.1: converged after "), std::string::npos) << search;
  EXPECT_NE(search.find("\nb = 3: failed "), std::string::npos) << search;
  EXPECT_NE(search.find("\nThreshold between "), std::string::npos) << search;
  EXPECT_NE(search.find("\nDistance to the Shannon limit: none (no such limit for this rate)\n"),
            std::string::npos)
      << search;
}

TEST_F(toy_channel_test, the_table_of_channels_lists_it) {
  const std::string json = ReportOf(RunNbldpcDe, {"nbldpc-de", "--channels", "--json"});
  EXPECT_NE(json.find(", {\"letter\": \"L\", \"name\": \"Laplace channel\", \"parameter\": \"b\", "
                      "\"unit\": \"\", \"better\": \"lower\", \"default_tolerance\": 0.001, "),
            std::string::npos)
      << json;
}

}  // namespace
