// Which decoder and schedule a simulation or a density evolution uses, as the
// option text "bp", "ems:NM:OFFSET[:CORRECTION]" or "minmax:NM" names it.
#pragma once

#include <string>

#include "decoder/log_domain_updates.h"

enum class decoder_kind { bp, ems, minmax };

struct decoder_choice {
  decoder_kind kind = decoder_kind::bp;
  int nm = 0;  // 0 until ResolveDecoderChoice: min(q, 16)
  double fill_offset = 0.5;
  double correction = 0.0;
  bool layered = false;

  bool IsFloodingBp() const { return kind == decoder_kind::bp && !layered; }
  log_check_parameters CheckParameters() const;
};

// Reads a decoder text into `choice` (its schedule unchanged). False for an
// unknown name, a field that is no number, NM below 1, an OFFSET or
// CORRECTION below 0 or not finite, or too many fields.
bool ParseDecoderChoice(const char* text, decoder_choice& choice);

// Gives NM its default for GF(q); false when NM exceeds q.
bool ResolveDecoderChoice(decoder_choice& choice, int q);

// The header lines of a choice that is not flooding bp, each with its line
// end: "Decoder = ems, NM = 16, offset = 0.5" (", correction = C" when not
// 0), "Decoder = minmax, NM = 64", then "Schedule = layered" when layered.
std::string DecoderHeaderLines(const decoder_choice& choice);
