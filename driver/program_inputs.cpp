// What a program reads before its header: the code file, the channel and its
// parameter.
#include "driver/program_inputs.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "channel/awgn_channel.h"
#include "channel/binary_image_channel.h"
#include "channel/bsc_channel.h"
#include "common/fatal.h"
#include "common/report.h"

namespace {

// Far above any real code file; reading stops with a refusal beyond it.
constexpr std::size_t MAX_CODE_FILE_BYTES = std::size_t{256} << 20;

}  // namespace

// Opens the code file and reads it whole, up to MAX_CODE_FILE_BYTES: an
// endless source such as /dev/zero is refused instead of read forever, and a
// FIFO is read like a file.
std::string ReadCodeFile(const std::string& name) {
  struct stat status;
  const bool is_directory = stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  std::ifstream in;
  if (!is_directory) {
    in.open(name, std::ios::binary);
  }
  if (is_directory || in.fail()) {
    Fail("Error opening file ", name, "\n");
  }
  std::string text;
  std::vector<char> chunk(1 << 16);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    if (text.size() + static_cast<std::size_t>(in.gcount()) > MAX_CODE_FILE_BYTES) {
      Fail("Code file ", name, " is larger than the limit of ", MAX_CODE_FILE_BYTES, " bytes\n");
    }
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    Fail("Error reading file ", name, "\n");
  }
  return text;
}

// The second argument as "%lf" scans it; it must be a finite number.
double ScanChannelParameter(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text) {
    Fail("Invalid channel parameter: ", text, " is not a number\n");
  }
  if (!std::isfinite(value)) {
    Fail("Invalid channel parameter: ", text, " is not finite\n");
  }
  return value;
}

namespace {

std::unique_ptr<Channel> CreateBSC(const char* parameter) {
  auto channel = std::make_unique<BSC_Channel>();
  channel->channel_p = ScanChannelParameter(parameter);
  if (!(channel->channel_p >= 0.0 && channel->channel_p <= 1.0)) {
    Fail("BSC_Channel: crossover probability ", parameter, " is outside [0, 1]\n");
  }
  return channel;
}

std::unique_ptr<Channel> CreateAWGN(const char* parameter) {
  auto channel = std::make_unique<AWGN_Channel>();
  const double snr_db = ScanChannelParameter(parameter);
  channel->noise_sigma = std::sqrt(1.0 / std::pow(10.0, snr_db / 10.0));
  if (!(channel->noise_sigma > 0.0) || !std::isfinite(channel->noise_sigma)) {
    Fail("AWGN_Channel: SNR of ", parameter, " dB gives the noise sigma ", channel->noise_sigma,
         "\n");
  }
  return channel;
}

// The parameter is Eb/N0 in dB; the code's field and rate fix the bits per
// symbol and the noise.
std::unique_ptr<Channel> CreateBinaryImage(const char* parameter, int q, double rate) {
  auto channel = MakeBinaryImageChannel(ScanChannelParameter(parameter), q, rate);
  if (!(channel->noise_sigma > 0.0) || !std::isfinite(channel->noise_sigma)) {
    Fail("Binary image channel: Eb/N0 of ", parameter, " dB gives the noise sigma ",
         channel->noise_sigma, "\n");
  }
  return channel;
}

}  // namespace

std::unique_ptr<Channel> CreateChannel(char letter, const char* parameter, int q, double rate) {
  switch (letter) {
    case 'B':
      return CreateBSC(parameter);
    case 'G':
      return CreateAWGN(parameter);
    case 'I':
      return CreateBinaryImage(parameter, q, rate);
    default:
      Fail("Invalid channel selection\n");
  }
}

// Plain sum of the weights before the first degree of -1.
double SumOfWeights(const int* degrees, const double* weights) {
  double sum = 0.0;
  for (int i = 0; degrees[i] != -1; ++i) {
    sum += weights[i];
  }
  return sum;
}
