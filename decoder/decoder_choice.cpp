// Reading and naming the decoder choice.
#include "decoder/decoder_choice.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

// Turns an option text such as "ems:16:0.5" into a decoder_choice, and a choice back into header
// lines. Parsing splits the text at its colons and checks field by field, without knowing the
// field size. An NM left out therefore stays 0 until ResolveDecoderChoice sees q, so resolving
// comes after parsing and before CheckParameters or DecoderHeaderLines read nm.
constexpr int DEFAULT_NM = 16;

std::vector<std::string> SplitFields(const char* text) {
  std::vector<std::string> fields;
  std::string field;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == ':') {
      fields.push_back(field);
      field.clear();
    } else {
      field += *c;
    }
  }
  // The last field has no colon after it. Even an empty text gives one empty field, so fields[0]
  // exists; "ems:" gives a second, empty field, which ReadCount refuses.
  fields.push_back(field);
  return fields;
}

// A whole field as a decimal count from 1 on.
bool ReadCount(const std::string& field, int& value) {
  // At most nine digits, so 999999999 is the largest value and atoi stays within int.
  if (field.empty() || field.size() > 9 ||
      field.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = std::atoi(field.c_str());
  return value >= 1;
}

// A whole field as a finite real >= 0.
bool ReadNonNegative(const std::string& field, double& value) {
  if (field.empty()) {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  value = std::strtod(field.c_str(), &end);
  // strtod also takes hexadecimal, "inf" and "nan"; the letter test refuses "0x10", and errno
  // refuses 1e999.
  return *end == '\0' && errno == 0 && std::isfinite(value) && value >= 0.0 &&
         field.find_first_of("xXpPnN") == std::string::npos;
}

}  // namespace

log_check_parameters decoder_choice::CheckParameters() const {
  log_check_parameters p;
  p.rule = kind == decoder_kind::minmax ? check_rule::min_max : check_rule::min_sum;
  p.nm = nm;
  // A parsed minmax choice still holds the default offset 0.5, which must not reach the check
  // rule.
  p.fill_offset = kind == decoder_kind::minmax ? 0.0 : fill_offset;
  p.correction = kind == decoder_kind::minmax ? 0.0 : correction;
  return p;
}

bool ParseDecoderChoice(const char* text, decoder_choice& choice) {
  const std::vector<std::string> fields = SplitFields(text);
  // Filled apart from `choice`, so a refused text leaves the caller's choice as it was.
  decoder_choice read;
  read.layered = choice.layered;
  if (fields[0] == "bp") {
    read.kind = decoder_kind::bp;
    if (fields.size() != 1) {
      return false;
    }
  } else if (fields[0] == "ems") {
    read.kind = decoder_kind::ems;
    if (fields.size() > 4 || (fields.size() > 1 && !ReadCount(fields[1], read.nm)) ||
        (fields.size() > 2 && !ReadNonNegative(fields[2], read.fill_offset)) ||
        (fields.size() > 3 && !ReadNonNegative(fields[3], read.correction))) {
      return false;
    }
  } else if (fields[0] == "minmax") {
    read.kind = decoder_kind::minmax;
    if (fields.size() > 2 || (fields.size() > 1 && !ReadCount(fields[1], read.nm))) {
      return false;
    }
  } else {
    return false;
  }
  choice = read;
  return true;
}

bool ResolveDecoderChoice(decoder_choice& choice, int q) {
  if (choice.kind == decoder_kind::bp) {
    return true;
  }
  if (choice.nm == 0) {
    // GF(4) gets 4 and GF(64) gets 16.
    choice.nm = q < DEFAULT_NM ? q : DEFAULT_NM;
  }
  return choice.nm <= q;
}

std::string DecoderHeaderLines(const decoder_choice& choice) {
  std::ostringstream lines;
  if (choice.kind == decoder_kind::ems) {
    lines << "Decoder = ems, NM = " << choice.nm << ", offset = " << choice.fill_offset;
    if (choice.correction != 0.0) {
      lines << ", correction = " << choice.correction;
    }
    lines << "\n";
  } else if (choice.kind == decoder_kind::minmax) {
    lines << "Decoder = minmax, NM = " << choice.nm << "\n";
  }
  if (choice.layered) {
    lines << "Schedule = layered\n";
  }
  return lines.str();
}
