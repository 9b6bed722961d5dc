// Simulation of a given code on a channel of nbldpc, frame by frame, with
// the error counts of the decisions: the runs of `nbldpc -a GRAPH -d` without
// the report.
#pragma once

#include <cstdint>
#include <string>

#include "nbldpc/graph.h"

namespace nbldpc {

struct simulation_options {
  // As decoder_options: "bp", "ems:NM:OFFSET[:CORRECTION]" or "minmax:NM".
  std::string algorithm = "bp";
  bool layered = false;
  // nbldpc's -i (its default is 100).
  int iterations = 100;
  // nbldpc's -p: stop once every parity check is satisfied; otherwise the
  // simulator's own rule (the rightbound rate below 1e-7 or stalled).
  bool parity_stop = false;
  // nbldpc's -s and -f: frame k (k = 0, 1, ...) is nbldpc's repeatable run
  // first_frame + k of this seed.
  std::uint32_t seed = 1;
  std::uint32_t first_frame = 1;
  // nbldpc's -g: the 64-bit generator instead of the classic one.
  bool research_generator = false;
  // Frames decoded at once, each on a thread with its own decoder (0: one
  // per core); the counts do not depend on it.
  int threads = 1;
};

struct simulation_result {
  long long frames = 0;
  long long frame_errors = 0;   // frames with a symbol error
  long long symbol_errors = 0;  // of frames * N symbols
  long long symbols = 0;
  long long bit_errors = 0;  // of frames * N * m bits of the binary images
  long long bits = 0;
  long long unsatisfied_frames = 0;  // frames whose decisions leave a check unsatisfied
};

// Sends `frames` frames of the code through the channel of nbldpc's letter
// `channel` at `parameter` and decodes them, each frame seeded as nbldpc's
// repeatable run of its number (coset symbols, then noise, then ties): the
// counts equal the sums of the "Decisions:" lines of `nbldpc CODE PARAMETER
// -cLETTER -aGRAPH -d -e -sSEED -rFRAMES` with the same options. Channels:
// "I" (binary image, Eb/N0 in dB for the design rate 1 - M/N), "E" (erasure
// of the binary image, erasure probability) and "H" (hard binary image,
// crossover probability), all for q = 2^m. Throws nbldpc::error for another
// channel, a parameter it cannot take, a bad decoder or negative counts.
simulation_result simulate(const graph& code, const std::string& channel, double parameter,
                           long long frames, const simulation_options& options = {});

}  // namespace nbldpc
