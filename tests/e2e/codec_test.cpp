// nbldpc-codec as a whole program: round trips of text and raw files through
// encode, a noisy binary image and decode; the bad inputs, each refused with
// one message and exit status 1, the output file left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/process_runner.h"

namespace {

// Drives the codec program through files and pipes and compares what comes out with what went in.
// The round trips draw random information symbols, let the program encode them, turn the codewords
// into noisy channel values here in the test, and expect decode to return the original symbols.
// The refusal test runs a table of faulty command lines and files against an output file with
// known content. All seeds are fixed, and the size constants must describe the example graph,
// because the expected messages and the frame layout depend on them.
const std::string CODEC = NBLDPC_CODEC_BINARY;
const std::string GRAPH = std::string(NBLDPC_EXAMPLES_DIR) + "/regular_2_4_gf64_96.graph";
// Symbols per codeword. The expected frame sizes follow from it: 96 * 6 = 576 bit values, or 96 *
// 64 = 6144 symbol values.
constexpr int N = 96;
// Information symbols per frame; encode accepts only whole multiples of this count.
constexpr int K = 48;
// Bits per symbol of GF(64), as 2^6 = 64.
constexpr int BITS = 6;

// Runs the program inside dir, so the tests can name their files without a path. Standard input
// defaults to /dev/null: a command without --input then meets the end of its input at once instead
// of waiting for a terminal.
process_result Codec(const temp_directory& dir, const std::vector<std::string>& arguments,
                     const std::string& input = "/dev/null") {
  run_options options;
  options.in_path = input;
  options.timeout_seconds = 60;
  return RunProcess(CODEC, arguments, dir.path(), options);
}

// Reads until the end or the first token that is no integer. Stray text in an output therefore
// shortens the list, and the comparison with the expected symbols fails.
std::vector<int> Integers(const std::string& text) {
  std::istringstream in(text);
  std::vector<int> values;
  for (int v = 0; in >> v;) {
    values.push_back(v);
  }
  return values;
}

// Ends a line after each per_line values, which must not be 0. An incomplete last line ends in a
// blank without a line break, as in the 47-symbol file of the refusal test.
std::string Joined(const std::vector<int>& values, int per_line) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += std::to_string(values[i]);
    text += (i + 1) % static_cast<std::size_t>(per_line) == 0 ? "\n" : " ";
  }
  return text;
}

// The BPSK values of the codewords' binary images with Gaussian noise.
std::vector<double> NoisyImage(const std::vector<int>& codewords, double sigma, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<double> received;
  for (const int symbol : codewords) {
    for (int i = 0; i < BITS; ++i) {
      // The lowest bit goes first, and bit 0 is sent as +1, bit 1 as -1. Symbol 5 (binary 000101)
      // gives -1 +1 -1 +1 +1 +1 before the noise. Decode has to assume the same order and signs,
      // or the round trips fail.
      received.push_back(1.0 - 2.0 * ((symbol >> i) & 1) + noise(random));
    }
  }
  return received;
}

// The standard fixes the sequence of mt19937 for a given seed, so the symbols are the same with
// any standard library. As 64 divides 2^32, the remainder favours no symbol.
std::vector<int> RandomInformation(int frames, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<int> information(static_cast<std::size_t>(frames) * K);
  for (int& s : information) {
    s = static_cast<int>(random() % 64);
  }
  return information;
}

// Text in, text out: information -> codewords -> noisy BPSK values as text ->
// the same information, with one status line per frame; the same through
// log-likelihood ratios and from standard input to standard output.
TEST(codec_test, text_round_trip) {
  temp_directory dir;
  const std::vector<int> information = RandomInformation(4, 1);
  WriteFileText(dir.path() + "/info.txt", Joined(information, K));
  process_result r =
      Codec(dir, {"encode", "--graph", GRAPH, "--input", "info.txt", "--output", "cw.txt"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::vector<int> codewords = Integers(ReadFileText(dir.path() + "/cw.txt"));
  // The noise is built from these symbols, so a wrong count stops the test here.
  ASSERT_EQ(codewords.size(), 4U * N);
  // A line of 96 symbols below 64 takes at most 96 * 2 + 95 = 287 characters, so 1000 are sure to
  // contain the first line break.
  const std::string first_line = ReadFileText(dir.path() + "/cw.txt").substr(0, 1000);
  // N - 1 blanks separate N symbols, which shows that each codeword has its own line.
  EXPECT_EQ(std::count(first_line.begin(), first_line.begin() + first_line.find('\n'), ' '), N - 1);

  // Must equal the --sigma passed as text below.
  const double sigma = 0.7;
  const std::vector<double> received = NoisyImage(codewords, sigma, 2);
  std::ostringstream bpsk;
  std::ostringstream llr;
  // 17 significant digits are enough to read a double back unchanged.
  bpsk.precision(17);
  llr.precision(17);
  for (const double y : received) {
    bpsk << y << "\n";
    // The log-likelihood ratio of a BPSK value in Gaussian noise is 2y/sigma^2, positive in favour
    // of bit 0: y = 1 gives 2 / 0.49 = 4.08. Blanks here and line breaks above exercise both
    // separators.
    llr << 2.0 * y / (sigma * sigma) << " ";
  }
  WriteFileText(dir.path() + "/rx.txt", bpsk.str());
  WriteFileText(dir.path() + "/llr.txt", llr.str());
  r = Codec(dir, {"decode", "--graph", GRAPH, "--input", "rx.txt", "--values", "bpsk", "--sigma",
                  "0.7", "--output", "decoded.txt"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(Integers(ReadFileText(dir.path() + "/decoded.txt")), information);
  // Without --status the status lines go to standard error.
  std::istringstream lines(r.err);
  int frame = 0;
  for (std::string line; std::getline(lines, line);) {
    ++frame;
    // rfind with position 0 matches only at the start of the line. The rest of the line is not
    // compared.
    EXPECT_EQ(line.rfind("frame " + std::to_string(frame) + ": satisfied, ", 0), 0U) << line;
  }
  EXPECT_EQ(frame, 4);

  // Neither --values nor --sigma is given, so the input is taken as bit log-likelihood ratios.
  // With --codeword all 96 symbols of a frame come out instead of the 48 information symbols.
  r = Codec(dir, {"decode", "--graph", GRAPH, "--status", "status.txt", "--codeword"},
            dir.path() + "/llr.txt");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Integers(r.out), codewords);
  // 19 is the length of the expected text.
  EXPECT_EQ(ReadFileText(dir.path() + "/status.txt").substr(0, 19), "frame 1: satisfied,");
}

// Raw files: information bytes -> codeword bytes -> float32 and float64
// values -> information bytes, with every decoder.
TEST(codec_test, raw_round_trip) {
  temp_directory dir;
  const std::vector<int> information = RandomInformation(3, 3);
  // One byte per symbol. The values stay below 64, so the sign of char plays no part here or when
  // the codewords are read back.
  std::string bytes(information.begin(), information.end());
  WriteFileText(dir.path() + "/info.bin", bytes);
  process_result r = Codec(dir, {"encode", "--graph", GRAPH, "--format", "bytes", "--input",
                                 "info.bin", "--output", "cw.bin"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string cw = ReadFileText(dir.path() + "/cw.bin");
  ASSERT_EQ(cw.size(), 3U * N);
  const std::vector<int> codewords(cw.begin(), cw.end());
  const double sigma = 0.7;
  const std::vector<double> received = NoisyImage(codewords, sigma, 4);
  std::string as_float32, as_float64;
  for (const double y : received) {
    // The float32 file holds ready ratios, while the float64 file holds the plain channel values
    // that decode must scale with --sigma. Both are written in the machine's own byte order.
    const float f = static_cast<float>(2.0 * y / (sigma * sigma));
    as_float32.append(reinterpret_cast<const char*>(&f), sizeof f);
    as_float64.append(reinterpret_cast<const char*>(&y), sizeof y);
  }
  WriteFileText(dir.path() + "/llr.f32", as_float32);
  WriteFileText(dir.path() + "/rx.f64", as_float64);
  struct variant {
    std::vector<std::string> arguments;
  };
  // The last argument differs in each variant and labels a failed comparison below.
  const variant variants[] = {
      {{"--format", "float32", "--input", "llr.f32"}},
      {{"--format", "float64", "--input", "rx.f64", "--values", "bpsk", "--sigma", "0.7"}},
      {{"--format", "float32", "--input", "llr.f32", "--decoder", "ems:16:0.5", "--layered"}},
      {{"--format", "float32", "--input", "llr.f32", "--decoder", "minmax:16", "--iterations",
        "40"}},
  };
  for (const variant& v : variants) {
    std::vector<std::string> arguments = {"decode",  "--graph",         GRAPH,  "--output",
                                          "out.bin", "--output-format", "bytes"};
    arguments.insert(arguments.end(), v.arguments.begin(), v.arguments.end());
    r = Codec(dir, arguments);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(ReadFileText(dir.path() + "/out.bin"), bytes) << v.arguments.back();
  }
}

// Each bad input gives one line "nbldpc-codec: ..." naming the fault, exit
// status 1, nothing on standard output and the output file unchanged.
TEST(codec_test, bad_input_is_refused_whole) {
  temp_directory dir;
  WriteFileText(dir.path() + "/info.txt", Joined(RandomInformation(1, 5), K));
  WriteFileText(dir.path() + "/short.txt", Joined(std::vector<int>(K - 1, 1), K));
  WriteFileText(dir.path() + "/word.txt", "1 2 three\n");
  WriteFileText(dir.path() + "/big.txt", "1 64\n");
  // 48 bytes of value 64 make exactly one frame, so only the value can be at fault.
  WriteFileText(dir.path() + "/big.bin", std::string(K, '\x40'));
  WriteFileText(dir.path() + "/soft.txt", "0.5 x\n");
  WriteFileText(dir.path() + "/soft_short.txt", std::string("1.0 ") + "-1.0\n");
  // The usual number parsers accept "nan", so it takes a check of its own to refuse it.
  WriteFileText(dir.path() + "/nan.txt", "nan 1\n");
  WriteFileText(dir.path() + "/odd.f32", std::string(7, '\0'));
  WriteFileText(dir.path() + "/empty.txt", "");
  // 5 is an element of GF(64) but not of GF(4), the field of other.graph.
  WriteFileText(dir.path() + "/gf64.txt", "5 1\n");
  WriteFileText(dir.path() + "/bad.graph", "4 2 64\n2 2\n");
  // A valid graph of another size: the frames do not fit it.
  WriteFileText(dir.path() + "/other.graph", "2 1 4\n1 1\n2\n1 1\n1 1\n1 1 2 1\n");
  // A field too large for one byte per symbol.
  WriteFileText(dir.path() + "/gf512.graph", "2 1 512\n1 1\n2\n1 1 2 1\n");
  struct bad_case {
    std::vector<std::string> arguments;
    std::string message;  // what standard error must start with
  };
  const std::string G = GRAPH;
  // Some cases have a second fault that must stay unreported. soft.txt contains an x, yet the
  // messages for --output-format, for bpsk without --sigma and for the unwritable output come
  // first, so these checks precede reading the values. Messages ending in a colon and a blank
  // leave the reason that follows unchecked.
  const bad_case cases[] = {
      {{"encode", "--graph", G, "--input", "short.txt"},
       "nbldpc-codec: the input has 47 information symbols, not a whole number of frames of 48"},
      {{"encode", "--graph", G, "--input", "word.txt"},
       "nbldpc-codec: input symbol 3 (\"three\") is not an element of GF(64)"},
      {{"encode", "--graph", G, "--input", "big.txt"},
       "nbldpc-codec: input symbol 2 (\"64\") is not an element of GF(64)"},
      {{"encode", "--graph", G, "--input", "big.bin", "--format", "bytes"},
       "nbldpc-codec: input byte 1 (64) is not an element of GF(64)"},
      {{"encode", "--graph", G, "--input", "empty.txt"},
       "nbldpc-codec: the input holds no information symbols"},
      {{"encode", "--graph", "other.graph", "--input", "gf64.txt"},
       "nbldpc-codec: input symbol 1 (\"5\") is not an element of GF(4)"},
      {{"decode", "--graph", "other.graph", "--input", "soft_short.txt", "--values", "symbol-llr"},
       "nbldpc-codec: the input has 2 values, not a whole number of frames of 8 (N = 2 symbols "
       "of 4 values)"},
      {{"encode", "--graph", "bad.graph", "--input", "info.txt"},
       "nbldpc-codec: Graph file bad.graph: "},
      {{"encode", "--graph", "gf512.graph", "--input", "big.bin", "--format", "bytes"},
       "nbldpc-codec: --format bytes holds symbols of fields up to GF(256), not GF(512)"},
      {{"decode", "--graph", "gf512.graph", "--input", "soft.txt", "--output-format", "bytes"},
       "nbldpc-codec: --output-format bytes holds symbols of fields up to GF(256), not GF(512)"},
      {{"encode", "--graph", "missing.graph"},
       "nbldpc-codec: Cannot open the graph file missing.graph: "},
      {{"encode", "--input", "info.txt"}, "nbldpc-codec: encode needs --graph FILE"},
      {{"encode", "--graph", G, "--sigma", "1"},
       "nbldpc-codec: --sigma is an option of decode only"},
      {{"encode", "--graph", G, "--format", "float32"},
       "nbldpc-codec: --format takes one of text, bytes, not \"float32\""},
      {{"decode", "--graph", G, "--input", "soft.txt"},
       "nbldpc-codec: input value 2 (\"x\") is not a number"},
      {{"decode", "--graph", G, "--input", "nan.txt"},
       "nbldpc-codec: input value 1 (\"nan\") is not a number"},
      {{"decode", "--graph", G, "--input", "soft_short.txt"},
       "nbldpc-codec: the input has 2 values, not a whole number of frames of 576 (N = 96 "
       "symbols of 6 values)"},
      {{"decode", "--graph", G, "--input", "soft_short.txt", "--values", "symbol-llr"},
       "nbldpc-codec: the input has 2 values, not a whole number of frames of 6144"},
      {{"decode", "--graph", G, "--input", "odd.f32", "--format", "float32"},
       "nbldpc-codec: the input has 7 bytes, not a whole number of float32 values of 4 bytes"},
      {{"decode", "--graph", G, "--input", "soft.txt", "--values", "bpsk"},
       "nbldpc-codec: --values bpsk needs --sigma S with S above 0"},
      {{"decode", "--graph", G, "--values", "bpsk", "--sigma", "0"},
       "nbldpc-codec: --values bpsk needs --sigma S"},
      {{"decode", "--graph", G, "--sigma", "abc"},
       "nbldpc-codec: --sigma needs a finite number, not \"abc\""},
      {{"decode", "--graph", G, "--decoder", "ems:65:0.5", "--input", "soft_short.txt"},
       "nbldpc-codec: invalid decoder \"ems:65:0.5\" for GF(64)"},
      {{"decode", "--graph", G, "--iterations", "-3"},
       "nbldpc-codec: --iterations needs a whole number from 0 to 1000000, not \"-3\""},
      {{"decode", "--graph", G, "--values", "soft"},
       "nbldpc-codec: --values takes one of bit-llr, bpsk, symbol-llr, not \"soft\""},
      {{"decode", "--graph", G, "--input", "missing.txt"},
       "nbldpc-codec: cannot open the input missing.txt: "},
      {{"decode", "--graph", G, "--input", "soft.txt", "--output", "no/such/dir/out.txt"},
       "nbldpc-codec: cannot write the output no/such/dir/out.txt: "},
      {{"decode", "--graph", G, "--bogus"}, "nbldpc-codec: unknown option \"--bogus\""},
      {{"transcode", "--graph", G}, "nbldpc-codec: the first argument is encode or decode"},
      {{}, "nbldpc-codec: the first argument is encode or decode"},
  };
  for (const bad_case& c : cases) {
    const std::string before = "left alone\n";
    // Written anew for each case, so damage done by one case is not blamed on the next.
    WriteFileText(dir.path() + "/out.txt", before);
    std::vector<std::string> arguments = c.arguments;
    const bool names_output =
        std::find(arguments.begin(), arguments.end(), "--output") != arguments.end();
    // A case with its own --output keeps it. The two cases about the first argument stay as they
    // are: added to an empty list, --output would itself become the first argument. The test for
    // empty also has to precede the access to arguments[0].
    if (!names_output && !arguments.empty() && arguments[0] != "transcode") {
      arguments.insert(arguments.end(), {"--output", "out.txt"});
    }
    const process_result r = Codec(dir, arguments);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0U) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFileText(dir.path() + "/out.txt"), before);
  }
}

// --help is accepted in the place where encode or decode is otherwise required, and its text goes
// to standard output with status 0.
TEST(codec_test, help_lists_the_options) {
  temp_directory dir;
  const process_result r = Codec(dir, {"--help"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out.rfind("usage: nbldpc-codec encode --graph FILE [options]\n", 0), 0U);
  EXPECT_EQ(r.err, "");
}

}  // namespace
