// Constellation files, the process-wide constellation of -cQ and the
// constellation-constrained mutual information.
#include "channel/constellation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>

#include "channel/symbol_bits.h"
#include "common/bounded_file.h"
#include "common/fatal.h"

namespace {

[[noreturn]] void Refuse(const std::string& name, const std::string& what) {
  Fail("Constellation file ", name, ": ", what, "\n");
}

// The lines of the text with comments cut off and blank lines dropped, each
// with its line number.
std::vector<std::pair<int, std::string>> ContentLines(const std::string& text) {
  std::vector<std::pair<int, std::string>> lines;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) {
      line.erase(hash);
    }
    if (line.find_first_not_of(" \t\r\f\v") != std::string::npos) {
      lines.emplace_back(number, line);
    }
  }
  return lines;
}

int ReadPointCount(const std::string& name, const std::pair<int, std::string>& line) {
  std::istringstream in(line.second);
  std::string keyword;
  long long count = 0;
  std::string rest;
  if (!(in >> keyword) || keyword != "constellation" || !(in >> count) || (in >> rest)) {
    Refuse(name, "line " + std::to_string(line.first) + " must be \"constellation M\"");
  }
  if (count < 2 || count > MAX_CONSTELLATION_POINTS || FieldBits(static_cast<int>(count)) == 0) {
    Refuse(name, "M = " + std::to_string(count) + " is not a power of two from 2 to " +
                     std::to_string(MAX_CONSTELLATION_POINTS));
  }
  return static_cast<int>(count);
}

constellation_point ReadPoint(const std::string& name, const std::pair<int, std::string>& line) {
  std::istringstream in(line.second);
  constellation_point p{};
  std::string rest;
  if (!(in >> p.x >> p.y) || (in >> rest) || !std::isfinite(p.x) || !std::isfinite(p.y)) {
    Refuse(name, "line " + std::to_string(line.first) + " is not a point \"x y\"");
  }
  return p;
}

void NormaliseEnergy(const std::string& name, constellation& c) {
  double energy = 0.0;
  for (const constellation_point& p : c.points) {
    energy += p.x * p.x + p.y * p.y;
  }
  energy /= static_cast<double>(c.points.size());
  if (!(energy > 0.0) || !std::isfinite(energy)) {
    Refuse(name, "the points have no energy");
  }
  c.file_energy = energy;
  const double scale = 1 / std::sqrt(energy);
  for (constellation_point& p : c.points) {
    p.x *= scale;
    p.y *= scale;
  }
}

std::shared_ptr<const constellation>& CurrentSlot() {
  static std::shared_ptr<const constellation> current;
  return current;
}

}  // namespace

constellation ParseConstellation(const std::string& name, const std::string& text) {
  const auto lines = ContentLines(text);
  if (lines.empty()) {
    Refuse(name, "no \"constellation M\" line");
  }
  constellation c;
  c.name = name;
  const int count = ReadPointCount(name, lines[0]);
  if (lines.size() - 1 != static_cast<std::size_t>(count)) {
    Refuse(name, "M = " + std::to_string(count) + " but " + std::to_string(lines.size() - 1) +
                     " points follow");
  }
  for (int label = 0; label < count; ++label) {
    c.points.push_back(ReadPoint(name, lines[static_cast<std::size_t>(label) + 1]));
  }
  c.bits_per_point = FieldBits(count);
  NormaliseEnergy(name, c);
  return c;
}

constellation ReadConstellationFile(const std::string& path) {
  const bounded_read file = ReadBoundedFile(path, MAX_CONSTELLATION_FILE_BYTES);
  switch (file.status) {
    case bounded_read_status::read:
      return ParseConstellation(path, file.text);
    case bounded_read_status::too_large:
      Refuse(path, "larger than " + std::to_string(MAX_CONSTELLATION_FILE_BYTES) + " bytes");
    case bounded_read_status::no_writer:
      Refuse(path, "a named pipe that nobody writes into");
    case bounded_read_status::cannot_open:
    case bounded_read_status::read_error:
      break;
  }
  Refuse(path, file.reason.empty() ? std::string("cannot be read") : file.reason);
}

std::shared_ptr<const constellation> CurrentConstellation() {
  return CurrentSlot();
}

void SetCurrentConstellation(constellation c) {
  CurrentSlot() = std::make_shared<const constellation>(std::move(c));
}

namespace {

// The 5-point Gauss-Legendre rule on [-1, 1].
constexpr double LEGENDRE_NODES[5] = {-0.9061798459386640, -0.5384693101056831, 0.0,
                                      0.5384693101056831, 0.9061798459386640};
constexpr double LEGENDRE_WEIGHTS[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                        0.4786286704993665, 0.2369268850561891};

// Panels per noise deviation: with them the rule agrees with twice as many
// to better than 1e-9 bits at every noise level (tested).
constexpr int PANELS_PER_SIGMA = 2;

// Beyond this many noise deviations from every point the output density is
// below e^-72 and no longer counts.
constexpr double REACH = 12.0;

// A panel of the grid and one point whose reach overlaps it.
struct panel_point {
  long long column;
  long long row;
  int point;
  bool operator<(const panel_point& o) const {
    return column != o.column ? column < o.column : row != o.row ? row < o.row : point < o.point;
  }
};

// Every panel within reach of a point, once for each such point, sorted by
// panel: the panels that count, each with its near points.
std::vector<panel_point> PanelsNearPoints(const constellation& c, double reach, double width) {
  std::vector<panel_point> panels;
  for (int k = 0; k < static_cast<int>(c.points.size()); ++k) {
    const constellation_point& p = c.points[static_cast<std::size_t>(k)];
    const auto first_column = static_cast<long long>(std::floor((p.x - reach) / width));
    const auto last_column = static_cast<long long>(std::floor((p.x + reach) / width));
    const auto first_row = static_cast<long long>(std::floor((p.y - reach) / width));
    const auto last_row = static_cast<long long>(std::floor((p.y + reach) / width));
    for (long long i = first_column; i <= last_column; ++i) {
      for (long long j = first_row; j <= last_row; ++j) {
        panels.push_back({i, j, k});
      }
    }
  }
  std::sort(panels.begin(), panels.end());
  return panels;
}

// The integral of -f log2 f over one panel, f the output density (a mixture
// of the near points' Gaussians, each of weight 1 / M).
double PanelEntropy(const std::vector<constellation_point>& near, double cx, double cy, double h,
                    double sigma, double point_weight) {
  const double inverse_two_variance = 1 / (2 * sigma * sigma);
  const double density_scale = point_weight / (2 * std::numbers::pi * sigma * sigma);
  double sum = 0.0;
  for (int a = 0; a < 5; ++a) {
    const double yx = cx + h * LEGENDRE_NODES[a];
    for (int b = 0; b < 5; ++b) {
      const double yy = cy + h * LEGENDRE_NODES[b];
      double f = 0.0;
      for (const constellation_point& p : near) {
        const double dx = yx - p.x;
        const double dy = yy - p.y;
        f += std::exp(-(dx * dx + dy * dy) * inverse_two_variance);
      }
      f *= density_scale;
      if (f > 0.0) {
        sum -= LEGENDRE_WEIGHTS[a] * LEGENDRE_WEIGHTS[b] * f * std::log2(f);
      }
    }
  }
  return sum * h * h;
}

}  // namespace

// I = h(Y) - h(Y | X), h(Y | X) = log2(2 pi e sigma^2). h(Y) is integrated
// over the panels of a square grid, `panels_per_sigma` to a noise deviation,
// that lie within REACH deviations of a point, by the 5 x 5-point
// Gauss-Legendre rule on each, with the density of the points in reach.
double ConstellationMutualInformation(const constellation& c, double sigma, int panels_per_sigma) {
  const double reach = REACH * sigma;
  const double width = sigma / panels_per_sigma;
  const double point_weight = 1.0 / static_cast<double>(c.points.size());
  const std::vector<panel_point> panels = PanelsNearPoints(c, reach, width);
  std::vector<constellation_point> near;
  double output_entropy = 0.0;
  for (std::size_t first = 0; first < panels.size();) {
    std::size_t last = first;
    near.clear();
    while (last < panels.size() && panels[last].column == panels[first].column &&
           panels[last].row == panels[first].row) {
      near.push_back(c.points[static_cast<std::size_t>(panels[last].point)]);
      ++last;
    }
    const double cx = (static_cast<double>(panels[first].column) + 0.5) * width;
    const double cy = (static_cast<double>(panels[first].row) + 0.5) * width;
    output_entropy += PanelEntropy(near, cx, cy, width / 2, sigma, point_weight);
    first = last;
  }
  const double noise_entropy = std::log2(2 * std::numbers::pi * std::numbers::e * sigma * sigma);
  const double information = output_entropy - noise_entropy;
  return std::clamp(information, 0.0, static_cast<double>(c.bits_per_point));
}

double ConstellationMutualInformation(const constellation& c, double sigma) {
  return ConstellationMutualInformation(c, sigma, PANELS_PER_SIGMA);
}

namespace {

// Bisection over Eb/N0 in dB stops at this width.
constexpr double EBN0_TOLERANCE_DB = 1e-6;
constexpr double LOWEST_EBN0_DB = -1.6;  // below ln 2 nothing is carried
constexpr double HIGHEST_EBN0_DB = 300.0;

}  // namespace

double ConstellationSigma(double ebn0_db, double information_bits_per_point) {
  return std::sqrt(1.0 / (2 * information_bits_per_point * std::pow(10.0, ebn0_db / 10.0)));
}

double MinimumConstellationEbN0(const constellation& c, double information_bits_per_point) {
  const double b = information_bits_per_point;
  if (!(b > 0.0) || b >= c.bits_per_point) {
    return std::numeric_limits<double>::infinity();
  }
  auto reaches = [&](double ebn0_db) {
    return ConstellationMutualInformation(c, ConstellationSigma(ebn0_db, b)) >= b;
  };
  double low = LOWEST_EBN0_DB;
  double high = low + 1;
  while (!reaches(high)) {
    low = high;
    high = low + 2 * (low - LOWEST_EBN0_DB);
    if (high > HIGHEST_EBN0_DB) {
      return std::numeric_limits<double>::infinity();
    }
  }
  while (high - low > EBN0_TOLERANCE_DB) {
    const double middle = (low + high) / 2;
    (reaches(middle) ? high : low) = middle;
  }
  return (low + high) / 2;
}
