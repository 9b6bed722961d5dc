// A labelled two-dimensional constellation: the points of labels 0 .. M - 1
// as read from a constellation file, scaled to average energy 1, and the
// mutual information it carries over the complex Gaussian channel.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct constellation_point {
  double x;  // in-phase
  double y;  // quadrature
};

struct constellation {
  std::string name;                         // the file's name as given
  std::vector<constellation_point> points;  // by label, average energy 1
  double file_energy = 0.0;                 // the average energy as written
  int bits_per_point = 0;                   // log2 M
};

// Largest constellation file read, and the largest number of points.
inline constexpr std::size_t MAX_CONSTELLATION_FILE_BYTES = 1 << 20;
inline constexpr int MAX_CONSTELLATION_POINTS = 1024;

// Parses the text of a constellation file: `constellation M`, then M lines
// `x y` (labels 0 .. M - 1 in order), with `#` starting a comment to the end
// of its line and blank lines ignored. M must be a power of two from 2 on.
// Ends the process with "Constellation file NAME: WHAT" on any fault.
constellation ParseConstellation(const std::string& name, const std::string& text);
// Reads and parses the file at `path` through the bounded reader.
constellation ReadConstellationFile(const std::string& path);

// The constellation that -cQ sends, shared by every channel made for it;
// null until one is set.
std::shared_ptr<const constellation> CurrentConstellation();
void SetCurrentConstellation(constellation c);

// I(X; Y) in bits per point for Y = X + Z, X uniform over the points and Z
// complex Gaussian with variance sigma^2 per real dimension, as h(Y) - h(Y|X)
// with h(Y) integrated by Gauss-Legendre panels (see docs/channels.md).
double ConstellationMutualInformation(const constellation& c, double sigma);
// The same with `panels_per_sigma` panels per noise deviation.
double ConstellationMutualInformation(const constellation& c, double sigma, int panels_per_sigma);
// The noise sigma per real dimension at Eb/N0 in dB for points of energy 1,
// each carrying `bits_per_point_of_information` information bits:
// sigma^2 = 1 / (2 b 10^(Eb/N0 / 10)).
double ConstellationSigma(double ebn0_db, double information_bits_per_point);
// The Eb/N0 in dB at which the information reaches the information bits per
// point; +inf when the constellation cannot carry them (b >= log2 M).
double MinimumConstellationEbN0(const constellation& c, double information_bits_per_point);
