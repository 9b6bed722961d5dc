// The table of channel letters and the text factory that reads a channel's
// parameter and hands it to the kind's own factory.
#include "channel/channel_kinds.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "channel/awgn_channel.h"
#include "channel/binary_image_channel.h"
#include "channel/bsc_channel.h"
#include "channel/capacity_limits.h"
#include "channel/constellation_channel.h"
#include "channel/erasure_channel.h"
#include "channel/hard_binary_image_channel.h"
#include "channel/symbol_bits.h"
#include "code/mapping.h"
#include "common/fatal.h"

namespace {

// Ties each channel letter to two adapters, one that builds the channel and one that works out the
// two limits a code puts on its parameter. CreateChannel finds the letter's row, scans the text
// into a finite number and calls the row's factory with both number and text, so that an error can
// quote the parameter as typed. The adapters bring factories with different arguments to one
// signature. The rows live in one process-wide table that AddChannelKind can extend, so a new kind
// must be added before its letter is looked up.
double BitRate(const mapping& levels, double rate) {
  // Turns a rate in field symbols into information bits per symbol: rate 0.5 with q = 4 gives 0.5
  // * 2 = 1 bit.
  return rate * std::log2(static_cast<double>(levels.q));
}

std::vector<double> LevelsOf(const mapping& levels) {
  return std::vector<double>(levels.levels, levels.levels + levels.q);
}

std::unique_ptr<Channel> MakeGaussian(double snr_db, int, double, const char* as_written) {
  return MakeGaussianChannel(snr_db, as_written);
}

// Both limits take bits per symbol, not the plain rate, and come back in the order of the row's
// limits, Shannon first.
limit_values GaussianLimits(const mapping& levels, double rate) {
  const double bit_rate = BitRate(levels, rate);
  return {ShannonLimitSnrDb(bit_rate), MappingLimitSnrDb(LevelsOf(levels), bit_rate)};
}

std::unique_ptr<Channel> MakeBinarySymmetric(double p, int, double, const char* as_written) {
  return MakeBinarySymmetricChannel(p, as_written);
}

limit_values BinarySymmetricLimits(const mapping& levels, double rate) {
  const double bit_rate = BitRate(levels, rate);
  return {ShannonLimitCrossover(bit_rate), MappingLimitCrossover(LevelsOf(levels), bit_rate)};
}

std::unique_ptr<Channel> MakeBinaryImage(double ebn0_db, int q, double rate,
                                         const char* as_written) {
  return MakeBinaryImageChannel(ebn0_db, q, rate, as_written);
}

// Its rate in information bits per BPSK symbol is the design rate itself;
// the binary input's limit needs a field of 2^m symbols.
limit_values BinaryImageLimits(const mapping& levels, double rate) {
  // A power of two shares no bit with its predecessor: 8 & 7 is 0, but 6 & 5 is 4. The test for q
  // >= 2 is needed because 1 & 0 is 0 as well.
  const bool power_of_two = levels.q >= 2 && (levels.q & (levels.q - 1)) == 0;
  if (!power_of_two) {
    return {std::nullopt, std::nullopt};
  }
  return {ShannonLimitEbN0Db(rate), BinaryInputLimitEbN0Db(rate)};
}

std::unique_ptr<Channel> MakeConstellation(double ebn0_db, int q, double rate,
                                           const char* as_written) {
  return MakeConstellationChannel(ebn0_db, q, rate, as_written);
}

// Each point carries rate * log2 M information bits.
limit_values ConstellationLimits(const mapping& levels, double rate) {
  // The limits follow whichever constellation is set at the time of the call, and the shared
  // pointer keeps it alive until they are computed.
  const std::shared_ptr<const constellation> points = CurrentConstellation();
  // The null test must come first, since the second operand dereferences the pointer.
  if (points == nullptr || PointsPerSymbol(*points, levels.q) == 0) {
    return {std::nullopt, std::nullopt};
  }
  // For example, rate 0.5 with 16 points of 4 bits each gives 2 information bits per point.
  const double bits_per_point = rate * points->bits_per_point;
  return {ShannonLimitComplexEbN0Db(bits_per_point),
          ConstellationLimitEbN0Db(*points, bits_per_point)};
}

std::unique_ptr<Channel> MakeErasure(double epsilon, int q, double, const char* as_written) {
  return MakeErasureChannel(epsilon, q, as_written);
}

// Uniform symbols send uniform bits, which reach the capacity of every bit:
// the binary image imposes nothing beyond Shannon's limit.
limit_values ErasureLimits(const mapping& levels, double rate) {
  if (FieldBits(levels.q) == 0) {
    return {std::nullopt, std::nullopt};
  }
  return {ShannonLimitErasure(rate), ShannonLimitErasure(rate)};
}

std::unique_ptr<Channel> MakeHardBinaryImage(double p, int q, double, const char* as_written) {
  return MakeHardBinaryImageChannel(p, q, as_written);
}

limit_values HardBinaryImageLimits(const mapping& levels, double rate) {
  if (FieldBits(levels.q) == 0) {
    return {std::nullopt, std::nullopt};
  }
  // The plain rate serves here because it equals the information per sent bit: rate 0.5 over
  // GF(16) puts 2 information bits on 4 sent bits.
  return {ShannonLimitCrossover(rate), ShannonLimitCrossover(rate)};
}

std::vector<channel_kind>& Table() {
  // Rows are initialised by position, so their entries must follow the field order of
  // channel_kind, and the two limit names must stand in the order in which the row's limits
  // function returns its values. The table is built on the first call.
  static std::vector<channel_kind> table = {
      {'G',
       "Gaussian channel",
       "snr",
       "SNR",
       "dB",
       true,
       0.01,
       {{{"shannon", "Shannon"}, {"mapping", "mapping"}}},
       MakeGaussian,
       GaussianLimits},
      {'B',
       "binary symmetric channel",
       "p",
       "p",
       "",
       false,
       1e-4,
       {{{"shannon", "Shannon"}, {"mapping", "mapping"}}},
       MakeBinarySymmetric,
       BinarySymmetricLimits},
      {'I',
       "binary image channel",
       "ebn0",
       "Eb/N0",
       "dB",
       true,
       0.01,
       {{{"shannon", "Shannon"}, {"binary_input", "mapping"}}},
       MakeBinaryImage,
       BinaryImageLimits},
      {'Q',
       "constellation channel",
       "ebn0",
       "Eb/N0",
       "dB",
       true,
       0.01,
       {{{"shannon", "Shannon"}, {"constellation", "constellation"}}},
       MakeConstellation,
       ConstellationLimits},
      {'E',
       "erasure channel",
       "epsilon",
       "epsilon",
       "",
       false,
       1e-4,
       {{{"shannon", "Shannon"}, {"binary_input", "binary image"}}},
       MakeErasure,
       ErasureLimits},
      {'H',
       "hard binary image channel",
       "p",
       "p",
       "",
       false,
       1e-4,
       {{{"shannon", "Shannon"}, {"binary_input", "binary image"}}},
       MakeHardBinaryImage,
       HardBinaryImageLimits},
  };
  return table;
}

}  // namespace

// The span views the table's own storage, so one taken before a successful AddChannelKind must not
// be used after it.
std::span<const channel_kind> ChannelKinds() {
  return Table();
}

// Returns a pointer into the table, which a later addition may leave dangling. The match is exact,
// so upper and lower case differ.
const channel_kind* FindChannelKind(char letter) {
  for (const channel_kind& kind : Table()) {
    if (kind.letter == letter) {
      return &kind;
    }
  }
  return nullptr;
}

bool AddChannelKind(const channel_kind& kind) {
  // Keeping letters unique means that the first match in a search is the only one.
  if (FindChannelKind(kind.letter) != nullptr) {
    return false;
  }
  // The row is copied but its strings are not: the pointers in kind must stay valid for as long as
  // the table is used.
  Table().push_back(kind);
  return true;
}

double ScanChannelParameter(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // strtod leaves end at the start when it converts nothing, as for empty text. Text after a
  // number is accepted, so "0.1x" reads as 0.1.
  if (end == text) {
    Fail("Invalid channel parameter: ", text, " is not a number\n");
  }
  // strtod itself accepts "inf" and "nan", and turns an overflow such as 1e999 into infinity, so
  // these are refused here.
  if (!std::isfinite(value)) {
    Fail("Invalid channel parameter: ", text, " is not finite\n");
  }
  return value;
}

std::unique_ptr<Channel> CreateChannel(char letter, const char* parameter, int q, double rate) {
  const channel_kind* kind = FindChannelKind(letter);
  if (kind == nullptr) {
    Fail("Invalid channel selection\n");
  }
  // The original text goes along with its value for use in the factory's messages.
  return kind->make(ScanChannelParameter(parameter), q, rate, parameter);
}
