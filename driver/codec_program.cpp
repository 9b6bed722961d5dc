// nbldpc-codec: the command line, the reading of the input whole, the frames
// encoded or decoded by the library, and the outputs written whole at the end.
#include "driver/codec_program.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "driver/output_files.h"
#include "nbldpc/nbldpc.h"

namespace {

// Runs one encode or decode command from its arguments to its exit status. RunCodec gets a checked
// request from ReadRequest and hands it to Encode or Decode. Both read the graph first, open their
// outputs, and only then read the input, cut it into frames and pass these to the library one by
// one. Results collect in strings that prepared_output writes after the last frame. A refusal
// anywhere on this path is thrown to RunCodec, which prints it.
const char* const USAGE =
    "usage: nbldpc-codec encode --graph FILE [options]\n"
    "       nbldpc-codec decode --graph FILE [options]\n"
    "Options:\n"
    "   --graph FILE        the code's graph file (required)\n"
    "   --input FILE        the input, default: standard input\n"
    "   --output FILE       the output, written whole at the end, default:\n"
    "                       standard output\n"
    "   --format F          the input's format: for encode text or bytes (also the\n"
    "                       output's), for decode text, float32 or float64,\n"
    "                       default: text\n"
    "   --values V          decode: bit-llr (m log-likelihood ratios per symbol),\n"
    "                       bpsk (m received values per symbol, with --sigma) or\n"
    "                       symbol-llr (q log-likelihoods per symbol),\n"
    "                       default: bit-llr\n"
    "   --sigma S           decode: the noise sigma of bpsk values\n"
    "   --decoder D         decode: bp, ems:NM:OFFSET[:CORRECTION] or minmax:NM,\n"
    "                       default: bp\n"
    "   --layered           decode: the layered schedule, default: flooding\n"
    "   --iterations N      decode: the most iterations, default: 100\n"
    "   --output-format F   decode: the symbols written, text or bytes,\n"
    "                       default: text\n"
    "   --codeword          decode: write every decided codeword symbol, not only\n"
    "                       the information symbols\n"
    "   --status FILE       decode: the frames' status lines go to FILE, default:\n"
    "                       standard error\n";

// Fits an int, as ScanCount needs for its limit.
constexpr int MAX_ITERATIONS = 1000000;

// A refusal: its message is written once by RunCodec.
struct refusal {
  // May end with a newline, as it does when USAGE is appended; RunCodec then adds none of its own.
  std::string message;
};

// Leaves by exception, so the callers' locals are destroyed on the way to RunCodec and code after
// a call can rely on the checked condition.
[[noreturn]] void Refuse(const std::string& message) {
  throw refusal{message};
}

// The initial values stand for options not given. The name "-" means a standard stream.
// ReadRequest checks combinations only after the last argument, so until then the fields may
// contradict each other.
struct codec_request {
  bool encode = true;
  std::string graph_file;
  std::string input = "-";
  std::string output = "-";
  std::string format = "text";
  std::string values = "bit-llr";
  double sigma = 0.0;
  bool sigma_given = false;
  nbldpc::decoder_options decoder;
  std::string output_format = "text";
  bool codeword = false;
  std::string status;  // "" for standard error
};

// Accepts the text only if strtod consumes it to the end: "0.5" passes, "0.5dB" stops at the d and
// is refused. Words such as "inf" and "nan" do parse, so isfinite has to turn them away.
double ScanReal(const std::string& option, const char* text) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
    Refuse(option + " needs a finite number, not \"" + text + "\"");
  }
  return value;
}

// The limit is an int, so a value that passes the range test survives the cast unchanged. Zero is
// accepted.
int ScanCount(const std::string& option, const char* text, int most) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < 0 || value > most) {
    Refuse(option + " needs a whole number from 0 to " + std::to_string(most) + ", not \"" + text +
           "\"");
  }
  return static_cast<int>(value);
}

// Returns at the first match; otherwise the names gathered on the way become the message, for
// instance: --format takes one of text, bytes, not "hex".
void CheckChoice(const std::string& option, const std::string& value,
                 std::initializer_list<const char*> choices) {
  std::string names;
  for (const char* choice : choices) {
    if (value == choice) {
      return;
    }
    names += names.empty() ? choice : std::string(", ") + choice;
  }
  Refuse(option + " takes one of " + names + ", not \"" + value + "\"");
}

// Takes the command word first, then the options in any order, later ones replacing earlier ones.
// Rules that involve two options wait until the loop is done, because --sigma may come before the
// --values it belongs to.
codec_request ReadRequest(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(USAGE, stdout);
    std::exit(0);
  }
  if (argc < 2 || (std::strcmp(argv[1], "encode") != 0 && std::strcmp(argv[1], "decode") != 0)) {
    Refuse(std::string("the first argument is encode or decode\n") + USAGE);
  }
  codec_request r;
  r.encode = std::strcmp(argv[1], "encode") == 0;
  const std::string command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    // Also true for unknown words, so it may be consulted only after the table below has accepted
    // the option.
    const bool decode_only =
        option != "--graph" && option != "--input" && option != "--output" && option != "--format";
    if (option == "--help") {
      std::fputs(USAGE, stdout);
      std::exit(0);
    }
    // These two take no value and must be handled before the table, which lists only options that
    // consume the next argument.
    if (option == "--layered" || option == "--codeword") {
      if (r.encode) {
        Refuse(option + " is an option of decode only");
      }
      (option == "--layered" ? r.decoder.layered : r.codeword) = true;
      continue;
    }
    static const char* const options_with_value[] = {
        "--graph", "--input",   "--output",     "--format",        "--values",
        "--sigma", "--decoder", "--iterations", "--output-format", "--status"};
    // Checked before looking for a value, so a misspelt last word is reported as unknown and not
    // as lacking its value.
    if (std::find(std::begin(options_with_value), std::end(options_with_value), option) ==
        std::end(options_with_value)) {
      Refuse("unknown option \"" + option + "\"\n" + USAGE);
    }
    if (i + 1 >= argc) {
      Refuse(option + " needs a value");
    }
    if (r.encode && decode_only) {
      Refuse(option + " is an option of decode only");
    }
    // Advances past the value so that the loop doesn't read it as an option. The word is taken as
    // it stands, even when it begins with dashes.
    const char* value = argv[++i];
    if (option == "--graph") {
      r.graph_file = value;
    } else if (option == "--input") {
      r.input = value;
    } else if (option == "--output") {
      r.output = value;
    } else if (option == "--format") {
      r.format = value;
    } else if (option == "--values") {
      r.values = value;
    } else if (option == "--sigma") {
      r.sigma = ScanReal(option, value);
      r.sigma_given = true;
    } else if (option == "--decoder") {
      r.decoder.algorithm = value;
    } else if (option == "--iterations") {
      r.decoder.iterations = ScanCount(option, value, MAX_ITERATIONS);
    } else if (option == "--output-format") {
      r.output_format = value;
    } else {
      // Only --status is left here. An option added to the table without its own branch above
      // would end up in this field.
      r.status = value;
    }
  }
  if (r.graph_file.empty()) {
    Refuse(command + " needs --graph FILE");
  }
  if (r.encode) {
    CheckChoice("--format", r.format, {"text", "bytes"});
  } else {
    CheckChoice("--format", r.format, {"text", "float32", "float64"});
    CheckChoice("--values", r.values, {"bit-llr", "bpsk", "symbol-llr"});
    CheckChoice("--output-format", r.output_format, {"text", "bytes"});
    // The default sigma is 0, so a separate flag is kept to tell an omitted option from a given
    // one; the next check needs it too.
    if (r.values == "bpsk" && (!r.sigma_given || !(r.sigma > 0.0))) {
      Refuse("--values bpsk needs --sigma S with S above 0");
    }
    if (r.values != "bpsk" && r.sigma_given) {
      Refuse("--sigma is for --values bpsk only");
    }
  }
  // "-" is exempt, since standard input and standard output share that name but are different
  // streams.
  if (r.output != "-" && (r.output == r.input || r.output == r.graph_file)) {
    Refuse("--output " + r.output + " would overwrite an input");
  }
  return r;
}

// Returns the bytes unchanged, white space included, because the binary formats need every one.
// Empty input is no error here: it comes back as an empty string, which Frames later refuses.
std::string ReadInput(const std::string& name) {
  if (name == "-") {
    std::ostringstream text;
    text << std::cin.rdbuf();
    if (std::cin.bad()) {
      Refuse("cannot read standard input");
    }
    return text.str();
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    Refuse("cannot open the input " + name + ": " + std::strerror(errno));
  }
  // Without the parentheses around the first argument this line would declare a function instead
  // of a string.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    Refuse("cannot read the input " + name);
  }
  return text;
}

// The whitespace-separated tokens of a text.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::istringstream in(text);
  for (std::string token; in >> token;) {
    tokens.push_back(token);
  }
  return tokens;
}

// Gives symbols in 0 .. q-1 for either format. Text tokens are checked as they are parsed, so the
// loop at the end can only refuse symbols that came from bytes.
std::vector<int> InformationSymbols(const codec_request& r, const std::string& text, int q) {
  std::vector<int> symbols;
  if (r.format == "bytes") {
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Through unsigned char, since byte 200 could otherwise turn into -56 where char is signed
      // and slip past the upper bound test below.
      symbols.push_back(static_cast<unsigned char>(text[i]));
    }
  } else {
    for (const std::string& token : Tokens(text)) {
      char* end = nullptr;
      errno = 0;
      const long value = std::strtol(token.c_str(), &end, 10);
      // Tokens are never empty, so a word without digits leaves end on its first character and
      // this test catches it.
      if (*end != '\0' || errno == ERANGE || value < 0 || value >= q) {
        Refuse("input symbol " + std::to_string(symbols.size() + 1) + " (\"" + token +
               "\") is not an element of GF(" + std::to_string(q) + "), a whole number from 0 to " +
               std::to_string(q - 1));
      }
      symbols.push_back(static_cast<int>(value));
    }
  }
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (symbols[i] >= q) {
      Refuse("input byte " + std::to_string(i + 1) + " (" + std::to_string(symbols[i]) +
             ") is not an element of GF(" + std::to_string(q) + ")");
    }
  }
  return symbols;
}

// Unlike ScanReal, this lets infinite values through and refuses only NaN, in text and binary
// alike. Binary values are taken in the byte order of the machine.
std::vector<double> SoftValues(const codec_request& r, const std::string& text) {
  std::vector<double> values;
  if (r.format == "text") {
    for (const std::string& token : Tokens(text)) {
      char* end = nullptr;
      const double value = std::strtod(token.c_str(), &end);
      if (*end != '\0' || std::isnan(value)) {
        Refuse("input value " + std::to_string(values.size() + 1) + " (\"" + token +
               "\") is not a number");
      }
      values.push_back(value);
    }
    return values;
  }
  const std::size_t width = r.format == "float32" ? sizeof(float) : sizeof(double);
  // Keeps the copies below inside the text: 12 bytes of float32 make 3 values, while 10 bytes
  // would leave 2 over and are refused.
  if (text.size() % width != 0) {
    Refuse("the input has " + std::to_string(text.size()) + " bytes, not a whole number of " +
           r.format + " values of " + std::to_string(width) + " bytes");
  }
  values.resize(text.size() / width);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A float32 has to pass through a float to be widened to double. The bytes are copied rather
    // than read through a cast pointer, because the text is a char buffer with no promise of
    // holding such objects.
    if (width == sizeof(float)) {
      float value = 0.0F;
      std::memcpy(&value, text.data() + i * width, width);
      values[i] = value;
    } else {
      std::memcpy(&values[i], text.data() + i * width, width);
    }
    if (std::isnan(values[i])) {
      Refuse("input value " + std::to_string(i + 1) + " is not a number");
    }
  }
  return values;
}

// `count` values in frames of `frame` each: the number of frames.
std::size_t Frames(std::size_t count, std::size_t frame, const std::string& what,
                   const std::string& per) {
  // Needs its own test: 0 is a multiple of any frame size, so empty input would otherwise count as
  // zero frames and succeed.
  if (count == 0) {
    Refuse("the input holds no " + what);
  }
  // The zero test comes first to keep the remainder from dividing by zero. With frames of 4, a
  // count of 12 gives 3 frames and a count of 10 is refused.
  if (frame == 0 || count % frame != 0) {
    Refuse("the input has " + std::to_string(count) + " " + what +
           ", not a whole number of frames of " + std::to_string(frame) + " (" + per + ")");
  }
  return count / frame;
}

// Bytes are appended without separators, so frames run together; text gets one line per call,
// hence one per frame. The byte form needs symbols of at most 255, which CheckBytesHold ensures
// before any frame is processed.
void AppendSymbols(std::string& out, const std::vector<int>& symbols, bool bytes) {
  if (bytes) {
    for (const int s : symbols) {
      out.push_back(static_cast<char>(s));
    }
    return;
  }
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0) {
      out.push_back(' ');
    }
    out += std::to_string(symbols[i]);
  }
  out.push_back('\n');
}

// An output prepared before the work, so that a name that cannot be written
// is refused first, and completed with the whole text at the end.
class prepared_output {
 public:
  // An empty name or "-" selects the console and leaves file_ unopened; Complete repeats the same
  // test, and the two must agree.
  prepared_output(const std::string& name, const char* what) : name_(name), what_(what) {
    if (name_.empty() || name_ == "-") {
      return;
    }
    if (file_.Open(name_) != whole_file_output::status::opened) {
      // Open can fail without an error number; EINVAL then stands in, so that the message doesn't
      // report success.
      Refuse(std::string("cannot write the ") + what_ + " " + name_ + ": " +
             std::strerror(file_.error() != 0 ? file_.error() : EINVAL));
    }
  }

  // The console is used only for an empty name or "-". Decode passes stderr for its status lines,
  // so --status - also goes to standard error.
  void Complete(const std::string& text, std::FILE* console) {
    if (name_.empty() || name_ == "-") {
      // The flush is part of the test because a buffered write can look complete and fail only
      // when it reaches the device.
      if (std::fwrite(text.data(), 1, text.size(), console) != text.size() ||
          std::fflush(console) != 0) {
        Refuse(std::string("cannot write the ") + what_);
      }
      return;
    }
    const int error = file_.Complete(text);
    if (error != 0) {
      Refuse(std::string("cannot write the ") + what_ + " " + name_ + ": " + std::strerror(error));
    }
  }

 private:
  std::string name_;
  // Not copied: the text must outlive the object, as the string literals passed by Encode and
  // Decode do.
  const char* what_;
  whole_file_output file_;
};

// One byte holds a symbol of a field of at most 256 elements.
void CheckBytesHold(const std::string& format, const char* option, int q) {
  if (format == "bytes" && q > 256) {
    Refuse(std::string(option) + " bytes holds symbols of fields up to GF(256), not GF(" +
           std::to_string(q) + ")");
  }
}

// The byte format is checked and the output opened before the input is read, so a bad request
// doesn't first wait for standard input to end.
void Encode(const codec_request& r) {
  const nbldpc::graph code = nbldpc::graph::read(r.graph_file);
  CheckBytesHold(r.format, "--format", code.q());
  prepared_output output(r.output, "output");
  nbldpc::encoder encoder(code);
  const std::vector<int> symbols = InformationSymbols(r, ReadInput(r.input), code.q());
  const std::size_t K = static_cast<std::size_t>(encoder.k());
  const std::size_t frames =
      Frames(symbols.size(), K, "information symbols", "K = " + std::to_string(K));
  std::string out;
  std::vector<int> codeword(static_cast<std::size_t>(encoder.n()));
  for (std::size_t f = 0; f < frames; ++f) {
    // Frame f starts at symbol f * K: with K = 4, frame 2 covers symbols 8 to 11. The codeword
    // buffer is sized once and reused, so it must be appended before the next round.
    encoder.encode(std::span<const int>(symbols.data() + f * K, K), codeword);
    AppendSymbols(out, codeword, r.format == "bytes");
  }
  output.Complete(out, stdout);
}

// Follows the same order as Encode, with two outputs. All frames share one decoder and one
// decisions buffer.
void Decode(const codec_request& r) {
  const nbldpc::graph code = nbldpc::graph::read(r.graph_file);
  const int q = code.q();
  // A power of two shares no bit with its predecessor: 8 & 7 is 0, whereas 9 & 8 is 8. Values per
  // bit make sense only for such fields; symbol-llr is free of this limit.
  if (r.values != "symbol-llr" && (q & (q - 1)) != 0) {
    Refuse("--values " + r.values + " needs a field of 2^m elements");
  }
  CheckBytesHold(r.output_format, "--output-format", q);
  prepared_output output(r.output, "output");
  prepared_output status(r.status, "status file");
  nbldpc::decoder decoder(code, r.decoder);
  std::unique_ptr<nbldpc::encoder> encoder;
  // With --codeword the pointer stays null, so information_of may be called only under the
  // opposite condition, as the loop does.
  if (!r.codeword) {
    encoder = std::make_unique<nbldpc::encoder>(code);
  }
  std::vector<double> values = SoftValues(r, ReadInput(r.input));
  // Received bpsk values count as bit values here, since they are converted to bit log-likelihood
  // ratios before the first frame is decoded.
  const nbldpc::soft_input kind = r.values == "symbol-llr"
                                      ? nbldpc::soft_input::symbol_log_likelihoods
                                      : nbldpc::soft_input::bit_llrs;
  const std::size_t per_symbol = static_cast<std::size_t>(decoder.values_per_symbol(kind));
  const std::size_t N = static_cast<std::size_t>(code.variables());
  // For example, N = 100 over GF(16) takes 4 bit values per symbol, so a frame is 400 values; with
  // symbol-llr it is 1600.
  const std::size_t frames =
      Frames(values.size(), N * per_symbol, "values",
             "N = " + std::to_string(N) + " symbols of " + std::to_string(per_symbol) + " values");
  if (r.values == "bpsk") {
    values = nbldpc::binary_image_llrs(values, r.sigma);
  }
  std::string out;
  std::string lines;
  std::vector<int> decisions(N);
  for (std::size_t f = 0; f < frames; ++f) {
    const nbldpc::decode_status s =
        decoder.decode(std::span<const double>(values.data() + f * N * per_symbol, N * per_symbol),
                       kind, decisions);
    AppendSymbols(out, r.codeword ? decisions : encoder->information_of(decisions),
                  r.output_format == "bytes");
    // A frame that isn't satisfied still has its symbols written and doesn't change the exit
    // status; this line is where it shows.
    lines += "frame " + std::to_string(f + 1) + ": " +
             (s.satisfied ? "satisfied" : "not satisfied") + ", " + std::to_string(s.iterations) +
             (s.iterations == 1 ? " iteration\n" : " iterations\n");
  }
  output.Complete(out, stdout);
  status.Complete(lines, stderr);
}

}  // namespace

// Turns refusals, library errors and exhausted memory into one message and status 1. A --help
// request never returns here, because ReadRequest exits the process itself.
int RunCodec(int argc, char** argv) {
  try {
    const codec_request request = ReadRequest(argc, argv);
    if (request.encode) {
      Encode(request);
    } else {
      Decode(request);
    }
  } catch (const refusal& r) {
    std::fprintf(stderr, "nbldpc-codec: %s%s", r.message.c_str(),
                 !r.message.empty() && r.message.back() == '\n' ? "" : "\n");
    return 1;
  } catch (const nbldpc::error& e) {
    std::fprintf(stderr, "nbldpc-codec: %s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fputs("nbldpc-codec: not enough memory\n", stderr);
    return 1;
  }
  return 0;
}
