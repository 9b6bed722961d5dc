// The one table of channel letters: what each channel is called, what its
// parameter means, the limits a code puts on it and how it is made, for
// every program and tool that offers a choice of channel.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>

#include "channel/channel.h"

struct mapping;

// One limit a code puts on a channel's parameter.
struct channel_limit {
  // its name in JSON: "shannon", "mapping", "binary_input", "constellation"
  const char* key;
  const char* name;  // its name in a distance line: "Shannon", "mapping"
};

// The values of a channel kind's two limits, in the order of its `limits`;
// none where the code's rate or levels give no such limit.
using limit_values = std::array<std::optional<double>, 2>;

struct channel_kind {
  char letter;
  const char* name;       // "Gaussian channel"
  const char* parameter;  // the parameter's short name: "snr", "p", "ebn0"
  const char* label;      // the parameter as result lines show it: "SNR", "p", "Eb/N0"
  const char* unit;       // "dB", or "" for a plain number
  bool higher_is_better;  // whether the channel improves as the parameter grows
  double default_tolerance;
  std::array<channel_limit, 2> limits;
  // The channel at `parameter` for a code over GF(q) of design rate `rate`;
  // ends the process for a parameter or code it cannot take, naming the
  // parameter as `as_written` (the number itself when null).
  std::unique_ptr<Channel> (*make)(double parameter, int q, double rate, const char* as_written);
  // The limits for a code with these levels and this design rate.
  limit_values (*limits_for)(const mapping& levels, double rate);
};

// Every channel kind, in the table's order.
std::span<const channel_kind> ChannelKinds();
// The kind of `letter`, or null when there is none.
const channel_kind* FindChannelKind(char letter);
// Adds a kind after the built-in ones (for a channel defined outside the
// table, such as a test's); returns false, adding nothing, when its letter
// is taken. Not for use while another thread reads the table.
bool AddChannelKind(const channel_kind& kind);

// The channel parameter as "%lf" scans it; it must be a finite number.
double ScanChannelParameter(const char* text);

// The channel named by `letter` with its parameter read from the text
// `parameter`; a letter not in the table is "Invalid channel selection".
std::unique_ptr<Channel> CreateChannel(char letter, const char* parameter, int q, double rate);
