// The one-line JSON writer of nbldpc-de's results.
#include "driver/json_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Builds one line of JSON in a single string through chained calls. Values and keys pass through
// BeforeValue, which places the commas with a stack of flags, one per open container. Begin and
// End calls must pair up, since the End calls pop that stack unchecked. ShortestText tries 1 to 17
// digits until the text reads back equal; 17 are enough for any finite double.
std::string ShortestText(double x) {
  char text[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    if (std::strtod(text, nullptr) == x) {
      break;
    }
  }
  return text;
}

void json_writer::BeforeValue() {
  // A value after its key takes no comma, as the key already took it: in {"a": 1, "b": 2} the
  // comma is written by the key b.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_items_.empty()) {
    if (has_items_.back()) {
      text_ += ", ";
    }
    has_items_.back() = true;
  }
}

json_writer& json_writer::Raw(std::string_view text) {
  BeforeValue();
  text_ += text;
  return *this;
}

json_writer& json_writer::BeginObject() {
  Raw("{");
  // Pushed after Raw, so that the comma before the brace is decided by the enclosing container.
  has_items_.push_back(false);
  return *this;
}

json_writer& json_writer::EndObject() {
  has_items_.pop_back();
  text_ += "}";
  return *this;
}

json_writer& json_writer::BeginArray() {
  Raw("[");
  has_items_.push_back(false);
  return *this;
}

json_writer& json_writer::EndArray() {
  has_items_.pop_back();
  text_ += "]";
  return *this;
}

json_writer& json_writer::Key(std::string_view key) {
  String(key);
  text_ += ": ";
  after_key_ = true;
  return *this;
}

// Quotes and backslashes escaped, control characters as \u00XX.
json_writer& json_writer::String(std::string_view text) {
  BeforeValue();
  text_ += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      text_ += '\\';
      text_ += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      text_ += escaped;
    } else {
      text_ += c;
    }
  }
  text_ += '"';
  return *this;
}

json_writer& json_writer::Integer(long long value) {
  return Raw(std::to_string(value));
}

json_writer& json_writer::Bool(bool value) {
  return Raw(value ? "true" : "false");
}

json_writer& json_writer::Null() {
  return Raw("null");
}

json_writer& json_writer::Number(double value) {
  return Raw(ShortestText(value));
}

json_writer& json_writer::Precise(std::optional<double> value) {
  if (!value || std::isnan(*value)) {
    return Null();
  }
  if (std::isinf(*value)) {
    return String(*value > 0 ? "inf" : "-inf");
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", *value);
  return Raw(text);
}

std::string json_writer::Text() const {
  return text_ + "\n";
}
