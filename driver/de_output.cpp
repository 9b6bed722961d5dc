// nbldpc-de's output: text lines in the report's formats, JSON through the
// one JSON writer.
#include "driver/de_output.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "code/ensemble.h"
#include "common/report.h"
#include "driver/json_writer.h"
#include "driver/summary_header.h"

// Turns the results of nbldpc-de into strings; the summary header and the per-iteration rates go
// straight out instead. The text functions build on string streams, while the JSON ones drive a
// json_writer and return its text. EndText supplies the wording for a finished evolution and for a
// probe, and the fields of channel_kind decide units, labels and the sign of a distance. The
// header and the JSON echo the settings as they stand, so defaults such as the population must be
// filled in before these calls, and the channel pointer must be set.
void WriteDeHeader(const de_settings& s, const code_ensemble& ensemble, Channel& channel) {
  summary_header header =
      EnsembleHeader(ensemble, s.iterations, "Population", s.population, s.channel->letter, s.seed);
  header.option_lines.push_back("Generator = xoshiro256**\n");
  const std::string decoder_lines = DecoderHeaderLines(s.decoder);
  // A decoder with no lines of its own adds no option line, so the header gets no blank entry.
  if (!decoder_lines.empty()) {
    header.option_lines.push_back(decoder_lines);
  }
  WriteSummaryHeader(header, channel);
}

namespace {

// A decoder other than bp, after the members that every result has: its name
// and parameters. Results of bp stay as they were before the other decoders.
void AddDecoder(json_writer& json, const decoder_choice& choice) {
  if (choice.kind == decoder_kind::bp) {
    return;
  }
  // With bp gone, the kind is either ems or named minmax; a further decoder kind would also be
  // written as minmax until it gets its own name here.
  const bool ems = choice.kind == decoder_kind::ems;
  json.Key("decoder")
      .BeginObject()
      .Key("name")
      .String(ems ? "ems" : "minmax")
      .Key("nm")
      .Integer(choice.nm);
  // Offset and correction are written for ems alone; the object of a minmax decoder closes after
  // nm.
  if (ems) {
    json.Key("offset").Number(choice.fill_offset).Key("correction").Number(choice.correction);
  }
  json.EndObject();
}

}  // namespace

void rate_printer::InitialRate(double rate) {
  // Evolve calls this object as its observer, so the flag silences the rates without any change to
  // the evolution itself.
  if (every_iteration_) {
    report << "Initial symbol error rate = " << rate << "\n";
  }
}

void rate_printer::Iteration(int iteration, double rate) {
  if (every_iteration_) {
    char line[64];
    // Ten fixed decimals, so a rate of 0.05 at iteration 3 gives "3: Rightbound SER =
    // 0.0500000000". With a rate from 0 to 1 even the longest iteration number needs fewer than 50
    // of the 64 bytes.
    std::snprintf(line, sizeof line, "%d: Rightbound SER = %1.10f\n", iteration, rate);
    report << line;
  }
}

namespace {

const char* EndName(evolution_end end) {
  switch (end) {
    case evolution_end::converged:
      return "converged";
    case evolution_end::fixed_point:
      return "fixed point";
    // Leaves the switch for the final return, which gives every path a value.
    case evolution_end::limit:
      break;
  }
  return "limit";
}

// "SNR = 4 dB", "p = 0.08", "Eb/N0 = 1.2 dB".
std::string ParameterText(const channel_kind& kind, double parameter) {
  std::ostringstream out;
  // The stream keeps its default of six significant digits, so 1.23456789 reads 1.23457; the JSON
  // functions keep more.
  out << kind.label << " = " << parameter;
  if (kind.unit[0] != '\0') {
    out << " " << kind.unit;
  }
  return out.str();
}

// The distance is positive when the estimate lies on the worse side of the
// limit, as it must.
void WriteDistance(std::ostringstream& out, const channel_kind& kind, const char* name,
                   const std::optional<double>& limit, double estimate) {
  out << "Distance to the " << name << " limit";
  // A limit can be absent at the code's rate; the line is still written, but no distance is
  // computed from the empty optional.
  if (!limit) {
    out << ": none (no such limit for this rate)\n";
  } else if (kind.unit[0] == '\0') {
    // The order of the subtraction follows the channel's direction. Where lower is better, a limit
    // of 0.11 and an estimate of 0.08 give 0.03; where higher is better, a limit of 1 and an
    // estimate of 1.5 give 0.5.
    const double distance = kind.higher_is_better ? estimate - *limit : *limit - estimate;
    out << " (" << kind.label << " = " << *limit << ") = " << distance << "\n";
  } else {
    // Same sign rule as for a channel without a unit, but the unit replaces the label and follows
    // both numbers, as in "(1 dB) = 0.5 dB".
    const double distance = kind.higher_is_better ? estimate - *limit : *limit - estimate;
    out << " (" << *limit << " " << kind.unit << ") = " << distance << " " << kind.unit << "\n";
  }
}

double BitRate(const code_ensemble& ensemble) {
  // A symbol of GF(q) carries log2 q bits, so a symbol rate of 0.5 at q = 8 is a bit rate of 1.5.
  return ensemble.Rate() * std::log2(static_cast<double>(ensemble.symbol_mapping.q));
}

}  // namespace

std::string EndText(const evolution_result& r) {
  const std::string k = std::to_string(r.Iterations());
  switch (r.end) {
    case evolution_end::converged:
      return "converged after " + k + " iterations";
    case evolution_end::fixed_point:
      return "failed at a fixed point after " + k + " iterations";
    case evolution_end::limit:
      break;
  }
  return "failed at the iteration limit after " + k + " iterations";
}

std::string EvolutionLine(const evolution_result& r) {
  std::string line = EndText(r);
  // The arithmetic works because EndText starts with "converged" or "failed", thus with a
  // lower-case ASCII letter: 'c' becomes 'C'. Any new wording there must keep that.
  line[0] = static_cast<char>(line[0] - 'a' + 'A');
  return line + "\n";
}

std::string EvolutionJson(const de_settings& s, const evolution_result& r) {
  json_writer json;
  // "iterations" is the limit from the settings and "iterations_run" the count really done. "rate"
  // is the last iteration's, or the initial rate when none ran, since back() must not be called on
  // an empty list.
  json.BeginObject()
      .Key("parameter")
      .Number(s.parameter)
      .Key("converged")
      .Bool(r.end == evolution_end::converged)
      .Key("end")
      .String(EndName(r.end))
      .Key("iterations_run")
      .Integer(r.Iterations())
      .Key("initial_rate")
      .Number(r.initial_rate)
      .Key("rate")
      .Number(r.rates.empty() ? r.initial_rate : r.rates.back())
      .Key("population")
      .Integer(s.population)
      .Key("iterations")
      .Integer(s.iterations)
      .Key("seed")
      .Integer(s.seed);
  AddDecoder(json, s.decoder);
  json.EndObject();
  return json.Text();
}

std::string ProbeLine(const channel_kind& kind, double parameter, const evolution_result& r) {
  return ParameterText(kind, parameter) + ": " + EndText(r) + "\n";
}

std::string ThresholdText(const channel_kind& kind, const code_ensemble& ensemble,
                          const threshold_result& t) {
  std::ostringstream out;
  out << "Threshold between " << t.low << " and " << t.high << " (estimate " << t.estimate << ")\n";
  // Names and values are paired by index: limits_for must return its values in the order of
  // kind.limits, and no more of them than there are entries.
  const limit_values limits = kind.limits_for(ensemble.symbol_mapping, ensemble.Rate());
  for (std::size_t i = 0; i < limits.size(); ++i) {
    WriteDistance(out, kind, kind.limits[i].name, limits[i], t.estimate);
  }
  return out.str();
}

std::string ThresholdJson(const de_settings& s, const threshold_result& t) {
  json_writer json;
  json.BeginObject()
      .Key("low")
      .Number(t.low)
      .Key("high")
      .Number(t.high)
      .Key("estimate")
      .Number(t.estimate)
      .Key("population")
      .Integer(s.population)
      .Key("iterations")
      .Integer(s.iterations)
      .Key("seed")
      .Integer(s.seed);
  AddDecoder(json, s.decoder);
  json.Key("probes").BeginArray();
  // Inside a probe "iterations" is the count that probe ran, unlike the outer member of the same
  // name, which is the setting.
  for (const threshold_probe& p : t.probes) {
    json.BeginObject()
        .Key("parameter")
        .Number(p.parameter)
        .Key("converged")
        .Bool(p.converged)
        .Key("iterations")
        .Integer(p.iterations)
        .EndObject();
  }
  json.EndArray().EndObject();
  return json.Text();
}

std::string ChannelsText() {
  std::ostringstream out;
  for (const channel_kind& kind : ChannelKinds()) {
    out << kind.letter << ": " << kind.name << ", parameter " << kind.label;
    if (kind.unit[0] != '\0') {
      out << " in " << kind.unit;
    }
    out << " (" << (kind.higher_is_better ? "higher" : "lower") << " is better), default tolerance "
        << kind.default_tolerance << "\n";
  }
  return out.str();
}

std::string ChannelsJson() {
  json_writer json;
  json.BeginObject().Key("channels").BeginArray();
  for (const channel_kind& kind : ChannelKinds()) {
    json.BeginObject()
        .Key("letter")
        .String(std::string(1, kind.letter))
        .Key("name")
        .String(kind.name)
        .Key("parameter")
        .String(kind.parameter)
        .Key("unit")
        .String(kind.unit)
        .Key("better")
        .String(kind.higher_is_better ? "higher" : "lower")
        .Key("default_tolerance")
        .Precise(kind.default_tolerance)
        .Key("limits")
        .BeginArray();
    // Only the keys are listed, because the values depend on a code; LimitsJson uses the same keys
    // for its numbers.
    for (const channel_limit& limit : kind.limits) {
      json.String(limit.key);
    }
    json.EndArray().Key("label").String(kind.label).EndObject();
  }
  json.EndArray().EndObject();
  return json.Text();
}

std::string LimitsText(const std::string& code_file_name, const code_ensemble& ensemble) {
  std::ostringstream out;
  out << "Code file = " << code_file_name << " q = " << ensemble.symbol_mapping.q
      << " Symbol Rate = " << ensemble.Rate() << " Bit Rate = " << BitRate(ensemble) << "\n";
  for (const channel_kind& kind : ChannelKinds()) {
    const limit_values limits = kind.limits_for(ensemble.symbol_mapping, ensemble.Rate());
    out << kind.letter << " (" << kind.name << "):";
    for (std::size_t i = 0; i < limits.size(); ++i) {
      // The first limit follows the colon after a blank, later ones after a comma; an absent one
      // reads "none" and skips the unit.
      out << (i == 0 ? " " : ", ") << kind.limits[i].key << " = ";
      if (!limits[i]) {
        out << "none";
        continue;
      }
      out << *limits[i] << (kind.unit[0] != '\0' ? " " : "") << kind.unit;
    }
    out << "\n";
  }
  return out.str();
}

std::string LimitsJson(const std::string& code_file_name, const code_ensemble& ensemble) {
  json_writer json;
  json.BeginObject()
      .Key("code_file")
      .String(code_file_name)
      .Key("q")
      .Integer(ensemble.symbol_mapping.q)
      .Key("symbol_rate")
      .Precise(ensemble.Rate())
      .Key("bit_rate")
      .Precise(BitRate(ensemble))
      .Key("channels")
      .BeginObject();
  for (const channel_kind& kind : ChannelKinds()) {
    const limit_values limits = kind.limits_for(ensemble.symbol_mapping, ensemble.Rate());
    // The channel's letter is the key of its object, so letters must stay distinct or members
    // would repeat.
    json.Key(std::string(1, kind.letter)).BeginObject();
    for (std::size_t i = 0; i < limits.size(); ++i) {
      // Precise takes the optional itself: an absent limit keeps its key and gets null, so readers
      // find the same keys at any rate.
      json.Key(kind.limits[i].key).Precise(limits[i]);
    }
    json.EndObject();
  }
  json.EndObject().EndObject();
  return json.Text();
}

std::string StabilityText(const code_ensemble& ensemble, const bhattacharyya_estimate& e) {
  const double lambda2 = DegreeTwoWeight(ensemble);
  const double slope = CheckSlope(ensemble);
  // For example, 0.5 * 3 * 0.6 = 0.9 is stable. The comparison below is strict, so a product of
  // exactly 1 counts as unstable.
  const double product = lambda2 * slope * e.delta;
  std::ostringstream out;
  out << "Bhattacharyya functional Delta = " << e.delta << " (standard error " << e.standard_error
      << ", " << e.population << " initial messages)\n";
  out << "Stability: lambda2 rho'(1) Delta = " << lambda2 << " * " << slope << " * " << e.delta
      << " = " << product << ": " << (product < 1.0 ? "stable" : "unstable")
      << " (stable below 1)\n";
  return out.str();
}

std::string StabilityJson(const de_settings& s, const code_ensemble& ensemble,
                          const bhattacharyya_estimate& e) {
  const double lambda2 = DegreeTwoWeight(ensemble);
  const double slope = CheckSlope(ensemble);
  // The same product and the same strict bound as in StabilityText; the two must change together,
  // or text and JSON could disagree on the verdict.
  const double product = lambda2 * slope * e.delta;
  json_writer json;
  json.BeginObject()
      .Key("parameter")
      .Number(s.parameter)
      .Key("delta")
      .Number(e.delta)
      .Key("standard_error")
      .Number(e.standard_error)
      .Key("lambda2")
      .Number(lambda2)
      .Key("rho_slope")
      .Number(slope)
      .Key("product")
      .Number(product)
      .Key("stable")
      .Bool(product < 1.0)
      .Key("population")
      .Integer(e.population)
      .Key("seed")
      .Integer(s.seed)
      .EndObject();
  return json.Text();
}
