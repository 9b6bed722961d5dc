// A small writer of one-line JSON: objects, arrays, strings, numbers, true,
// false and null, with ", " between items and ": " after keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class json_writer {
 public:
  json_writer& BeginObject();
  json_writer& EndObject();
  json_writer& BeginArray();
  json_writer& EndArray();
  // The key of the next value in the open object.
  json_writer& Key(std::string_view key);
  json_writer& String(std::string_view text);
  json_writer& Integer(long long value);
  json_writer& Bool(bool value);
  json_writer& Null();
  // The shortest text that reads back as the same double.
  json_writer& Number(double value);
  // Seventeen significant digits ("%.17g"); an infinity as the string "inf"
  // or "-inf"; null for none.
  json_writer& Precise(std::optional<double> value);

  // Everything written, with a line end once every object and array is closed.
  std::string Text() const;

 private:
  void BeforeValue();
  json_writer& Raw(std::string_view text);

  std::string text_;
  std::vector<bool> has_items_;  // one per open object or array
  bool after_key_ = false;
};

// The shortest text that reads back as exactly x.
std::string ShortestText(double x);
