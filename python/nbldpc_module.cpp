// The Python module nbldpc: the library's graphs, encoder, decoders and
// channel helpers on numpy arrays. nbldpc::error becomes nbldpc.Error (a
// ValueError).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nbldpc/nbldpc.h"

namespace py = pybind11;

namespace {

using int_array = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using real_array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The values of an integer array as ints, refusing values outside int.
std::vector<int> Ints(const int_array& a) {
  std::vector<int> values(static_cast<std::size_t>(a.size()));
  // The array type requests C order, so data() is one contiguous run of a.size() values in
  // row-major order. One flat loop therefore serves arrays with one axis, two axes or none, and
  // callers find row r of a K-wide array at r * K.
  const std::int64_t* data = a.data();
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The comparison is made while the value is still 64 bits wide; after the cast to int, an
    // oversized value could no longer be told from a valid one. The field size is not known here,
    // so only the range of int is tested.
    if (data[i] < INT32_MIN || data[i] > INT32_MAX) {
      // The reported number counts from 1 over the flattened array, not within a frame: in a
      // frames x 4 array, the second symbol of the second frame has i = 5 and is reported as
      // symbol 6.
      throw nbldpc::error("symbol " + std::to_string(i + 1) + " (" + std::to_string(data[i]) +
                          ") is outside every field");
    }
    values[i] = static_cast<int>(data[i]);
  }
  return values;
}

// Copies the axis lengths into a vector that the caller can edit. Encode, InformationOf and the
// binary image helpers change only the last axis or split it, so the leading axes of the input
// carry over to the result.
std::vector<py::ssize_t> Shape(const py::array& a) {
  return std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim());
}

// Builds a graph from rows of three integers. The shape is checked before flattening, because
// afterwards a 3 x E array could not be told from an E x 3 one.
nbldpc::graph GraphFromEdges(int q, int variables, int checks, const int_array& edges) {
  // An array without values passes whatever its shape, so an empty Python list, which arrives with
  // one axis, means a graph without edges. The number of axes is tested before shape(1) is read,
  // since that axis need not exist.
  if (edges.size() != 0 && (edges.ndim() != 2 || edges.shape(1) != 3)) {
    throw nbldpc::error("edges must be an E x 3 array of (variable, check, label) rows");
  }
  const std::vector<int> values = Ints(edges);
  // The division is exact: the check above leaves either no values or rows of three. Row j
  // occupies values 3j to 3j + 2, so row 2 is read from values 6, 7 and 8.
  std::vector<nbldpc::edge> list(values.size() / 3);
  for (std::size_t j = 0; j < list.size(); ++j) {
    list[j] = {values[3 * j], values[3 * j + 1], values[3 * j + 2]};
  }
  return nbldpc::graph(q, variables, checks, list);
}

// The inverse of GraphFromEdges: it writes the edge list out as rows in the same column order, so
// the result can be passed back to the Graph constructor. A graph without edges gives a 0 x 3
// array, which that constructor accepts.
int_array Edges(const nbldpc::graph& g) {
  const std::vector<nbldpc::edge> list = g.edges();
  int_array result({static_cast<py::ssize_t>(list.size()), py::ssize_t{3}});
  // The accessor checks the number of axes once, here, and then skips the bounds checks on each
  // element. The loop must therefore stay within the list.size() rows and three columns allocated
  // above.
  auto r = result.mutable_unchecked<2>();
  for (std::size_t j = 0; j < list.size(); ++j) {
    const auto row = static_cast<py::ssize_t>(j);
    r(row, 0) = list[j].variable;
    r(row, 1) = list[j].check;
    r(row, 2) = list[j].label;
  }
  return result;
}

// One codeword from K symbols, or frames x N from frames x K.
int_array Encode(nbldpc::encoder& e, const int_array& information) {
  const std::size_t K = static_cast<std::size_t>(e.k());
  const std::size_t N = static_cast<std::size_t>(e.n());
  // The number of axes is tested first because the index ndim() - 1 would be -1 for an array
  // without axes. The short-circuit keeps that index from being used.
  if (information.ndim() < 1 || information.ndim() > 2 ||
      static_cast<std::size_t>(information.shape(information.ndim() - 1)) != K) {
    throw nbldpc::error("information must be an array of K = " + std::to_string(K) +
                        " symbols or of frames x K");
  }
  const std::vector<int> symbols = Ints(information);
  // With K = 0 there are no symbols to count frames from, and dividing by K would be undefined.
  // The count then comes from the first axis, or is 1 for a single word, so a 5 x 0 input still
  // yields five codewords.
  const std::size_t frames =
      K == 0 ? (information.ndim() == 2 ? information.shape(0) : 1) : symbols.size() / K;
  std::vector<py::ssize_t> shape = Shape(information);
  // Only the last axis changes, from K to N, so a single word stays one-dimensional and a batch
  // keeps its frame count. The result then holds exactly the frames * N values written below.
  shape.back() = static_cast<py::ssize_t>(N);
  int_array result(shape);
  // One int buffer serves every frame. The encoder writes int symbols while the numpy array holds
  // 64-bit ones, so each codeword is widened by the copy rather than encoded straight into the
  // result.
  std::vector<int> codeword(N);
  std::int64_t* out = result.mutable_data();
  for (std::size_t f = 0; f < frames; ++f) {
    e.encode(std::span<const int>(symbols.data() + f * K, K), codeword);
    std::copy(codeword.begin(), codeword.end(), out + f * N);
  }
  return result;
}

// Picks the information symbols out of each codeword without checking that the word satisfies the
// parity checks. The output is packed frame after frame, in the order of information_positions.
int_array InformationOf(const nbldpc::encoder& e, const int_array& codewords) {
  const std::size_t N = static_cast<std::size_t>(e.n());
  if (codewords.ndim() < 1 || codewords.ndim() > 2 ||
      static_cast<std::size_t>(codewords.shape(codewords.ndim() - 1)) != N) {
    throw nbldpc::error("codewords must be an array of N = " + std::to_string(N) +
                        " symbols or of frames x N");
  }
  const std::vector<int> symbols = Ints(codewords);
  std::vector<py::ssize_t> shape = Shape(codewords);
  shape.back() = e.k();
  int_array result(shape);
  std::int64_t* out = result.mutable_data();
  // N = 0 would divide by zero, so it counts as no frames. Otherwise the shape check makes the
  // division exact. With N = 4 and positions 1 and 3, the second frame reads symbols 5 and 7 of
  // the flat list.
  const std::size_t frames = N == 0 ? 0 : symbols.size() / N;
  for (std::size_t f = 0; f < frames; ++f) {
    for (const int position : e.information_positions()) {
      *out++ = symbols[f * N + static_cast<std::size_t>(position)];
    }
  }
  return result;
}

// Maps the Python name of an input format to the library's enumerator. The match is exact,
// including case, and any other name raises the module's error before Decode looks at the array.
nbldpc::soft_input KindOf(const std::string& name) {
  if (name == "log_likelihoods") {
    return nbldpc::soft_input::symbol_log_likelihoods;
  }
  if (name == "likelihoods") {
    return nbldpc::soft_input::symbol_likelihoods;
  }
  if (name == "bit_llrs") {
    return nbldpc::soft_input::bit_llrs;
  }
  throw nbldpc::error("input is log_likelihoods, likelihoods or bit_llrs, not \"" + name + "\"");
}

// N x q (or N x m for bit_llrs), or frames x N x q: decisions, satisfied,
// iterations; a batch on `threads` threads with the interpreter's lock
// released.
py::tuple Decode(nbldpc::decoder& d, const real_array& values, int N, const std::string& input,
                 int threads) {
  const nbldpc::soft_input kind = KindOf(input);
  // The width of the last axis depends on the input kind: over GF(16) a symbol takes 16
  // likelihoods but only 4 bit ratios. That is why the kind is resolved before the shape is
  // checked.
  const py::ssize_t per = d.values_per_symbol(kind);
  if ((values.ndim() != 2 && values.ndim() != 3) || values.shape(values.ndim() - 1) != per ||
      values.shape(values.ndim() - 2) != N) {
    throw nbldpc::error("the values must be an N x " + std::to_string(per) + " array (N = " +
                        std::to_string(N) + ") or frames x N x " + std::to_string(per));
  }
  // The number of axes decides the form of the result, not the number of frames: a 1 x N x q array
  // is a batch and returns arrays of length one.
  const bool batch = values.ndim() == 3;
  const py::ssize_t frames = batch ? values.shape(0) : 1;
  // decode_frames is given the frame count as an int, so a larger count is refused here, before
  // the cast below could change its value.
  if (frames > INT_MAX) {
    throw nbldpc::error("too many frames for one call");
  }
  int_array decisions = batch ? int_array({frames, static_cast<py::ssize_t>(N)})
                              : int_array({static_cast<py::ssize_t>(N)});
  py::array_t<bool> satisfied(frames);
  py::array_t<std::int64_t> iterations(frames);
  const std::span<const double> in(values.data(), static_cast<std::size_t>(values.size()));
  // The library fills a plain int buffer, which is widened into the numpy array afterwards. The
  // size is multiplied as size_t because frames * N can exceed int even when both factors fit:
  // 1,000,000 frames of 4096 symbols make 4,096,000,000.
  std::vector<int> all_decisions(static_cast<std::size_t>(frames) * static_cast<std::size_t>(N));
  std::vector<nbldpc::decode_status> statuses;
  {
    // Inside this block no Python object may be created or changed; the call uses only the span,
    // the vectors and the decoder. The end of the block takes the lock back, also when an
    // exception leaves it, before the numpy arrays are touched again. The statuses are declared
    // outside so that they outlive the block.
    py::gil_scoped_release release;
    statuses = d.decode_frames(in, kind, all_decisions, static_cast<int>(frames), threads);
  }
  std::copy(all_decisions.begin(), all_decisions.end(), decisions.mutable_data());
  bool* ok = satisfied.mutable_data();
  std::int64_t* count = iterations.mutable_data();
  for (py::ssize_t f = 0; f < frames; ++f) {
    ok[f] = statuses[static_cast<std::size_t>(f)].satisfied;
    count[f] = statuses[static_cast<std::size_t>(f)].iterations;
  }
  // A single frame returns plain Python values. Here frames is 1, so element 0 exists; a batch of
  // zero frames skips this branch and returns empty arrays.
  if (!batch) {
    return py::make_tuple(decisions, py::bool_(ok[0]), py::int_(count[0]));
  }
  return py::make_tuple(decisions, satisfied, iterations);
}

// Gathers the keyword arguments into the library's options and runs the simulation. The graph,
// channel, parameter and frame count are passed beside the options, not in them.
nbldpc::simulation_result Simulate(const nbldpc::graph& g, const std::string& channel,
                                   double parameter, long long frames, const std::string& decoder,
                                   int iterations, bool layered, bool parity_stop,
                                   std::uint32_t seed, std::uint32_t first_frame,
                                   bool research_generator, int threads) {
  nbldpc::simulation_options options;
  options.algorithm = decoder;
  options.iterations = iterations;
  options.layered = layered;
  options.parity_stop = parity_stop;
  options.seed = seed;
  options.first_frame = first_frame;
  options.research_generator = research_generator;
  options.threads = threads;
  // By now the arguments are C++ values, so the run needs no Python object. The lock is taken back
  // when this guard is destroyed on return, before pybind11 converts the result.
  py::gil_scoped_release release;
  return nbldpc::simulate(g, channel, parameter, frames, options);
}

// Serves the fer, ser and ber properties. A whole of zero gives 0.0 instead of a division by zero,
// so a result without frames reads as rate 0.
double Share(long long part, long long whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// Finds the smallest number of bits with 2^bits >= q and accepts it only when the power equals q.
// For q = 64 the loop stops at 6; for q = 5 it stops at 3, and 8 != 5 raises the error. The
// separate test for q < 2 is needed because q = 1 equals 2^0 and would pass with zero bits per
// symbol.
int BitsOf(int q) {
  int bits = 0;
  while ((1 << bits) < q) {
    ++bits;
  }
  if (q < 2 || (1 << bits) != q || q > nbldpc::max_field_size) {
    throw nbldpc::error("the binary image needs a field of 2^m elements, not GF(" +
                        std::to_string(q) + ")");
  }
  return bits;
}

// Converts the received values in flat order and then splits the last axis into symbols and bits.
// No value moves, because bits of one symbol are already neighbours in row-major order.
real_array BinaryImageLlrs(const real_array& received, double sigma, int q) {
  const int bits = BitsOf(q);
  if (received.ndim() < 1 || received.shape(received.ndim() - 1) % bits != 0) {
    throw nbldpc::error("the received values' last axis must hold N x " + std::to_string(bits) +
                        " values");
  }
  const std::vector<double> llrs = nbldpc::binary_image_llrs(
      std::span<const double>(received.data(), static_cast<std::size_t>(received.size())), sigma);
  std::vector<py::ssize_t> shape = Shape(received);
  // For q = 16, a 10 x 24 input becomes 10 x 6 and then 10 x 6 x 4. The divisibility check above
  // makes this division exact, so the element count stays that of the input.
  shape.back() /= bits;
  shape.push_back(bits);
  real_array result(shape);
  std::copy(llrs.begin(), llrs.end(), result.mutable_data());
  return result;
}

// Goes the opposite way to BinaryImageLlrs in shape: the last axis grows by the bits per symbol,
// so 2 x 6 symbols over GF(16) give 2 x 24 values.
real_array BinaryImage(const int_array& codewords, int q) {
  const int bits = BitsOf(q);
  const std::vector<double> levels = nbldpc::binary_image_of(Ints(codewords), q);
  std::vector<py::ssize_t> shape = Shape(codewords);
  // An array without axes has an empty shape, and calling back() on an empty vector is undefined,
  // so this test must come before the line that scales the last axis.
  if (shape.empty()) {
    throw nbldpc::error("codewords must be an array of symbols");
  }
  shape.back() *= bits;
  real_array result(shape);
  std::copy(levels.begin(), levels.end(), result.mutable_data());
  return result;
}

}  // namespace

// Each class is registered before the functions that take or return it, so that pybind11 can write
// the Python class names into the generated signatures.
PYBIND11_MODULE(nbldpc, m) {
  m.doc() =
      "Non-binary LDPC codes over GF(q), q = 2^m up to 4096 or a prime: graph files, a "
      "systematic encoder and the decoders of nbldpc (belief propagation, extended min-sum, "
      "min-max; flooding or layered) for received data, batches decoded on several threads, "
      "and simulate() for the error counts of nbldpc's own repeatable runs.";
  m.attr("__version__") = NBLDPC_VERSION;
  py::register_exception<nbldpc::error>(m, "Error", PyExc_ValueError);

  py::class_<nbldpc::graph>(m, "Graph",
                            "A code's bipartite graph over GF(q); immutable. Build one with "
                            "read_graph(path) or Graph(q, variables, checks, edges), where edges "
                            "is an E x 3 integer array of (variable, check, label) rows, nodes "
                            "counted from 0.")
      .def(py::init(&GraphFromEdges), py::arg("q"), py::arg("variables"), py::arg("checks"),
           py::arg("edges"))
      .def_property_readonly("q", &nbldpc::graph::q, "The field size.")
      .def_property_readonly("variables", &nbldpc::graph::variables, "N, the code length.")
      .def_property_readonly("checks", &nbldpc::graph::checks, "M, the check nodes.")
      .def_property_readonly("edges", &Edges, "The E x 3 array of (variable, check, label).")
      .def("rank", &nbldpc::graph::rank, "The rank of the parity-check matrix over GF(q).")
      .def("true_rate", &nbldpc::graph::true_rate, "1 - rank / N.")
      .def("text", &nbldpc::graph::text, "The graph file's text.")
      .def("write", &nbldpc::graph::write, py::arg("path"),
           "Writes the graph file, whole or not at all.");
  m.def("read_graph", &nbldpc::graph::read, py::arg("path"), "Reads a graph file.");

  py::class_<nbldpc::encoder>(m, "Encoder",
                              "The systematic encoder of a graph's code, prepared by sparse "
                              "elimination: information symbols sit unchanged at "
                              "information_positions of the codeword.")
      .def(py::init<const nbldpc::graph&>(), py::arg("graph"))
      .def_property_readonly("n", &nbldpc::encoder::n, "Codeword symbols.")
      .def_property_readonly("k", &nbldpc::encoder::k, "Information symbols.")
      .def_property_readonly(
          "information_positions",
          [](const nbldpc::encoder& e) -> int_array {
            // The positions are copied into a new array on every access, so changing the array in
            // Python cannot alter the encoder.
            const std::vector<int>& p = e.information_positions();
            int_array positions(static_cast<py::ssize_t>(p.size()));
            std::copy(p.begin(), p.end(), positions.mutable_data());
            return positions;
          },
          "The increasing codeword positions of the information symbols.")
      .def("encode", &Encode, py::arg("information"),
           "Codewords (N symbols, or frames x N) of K information symbols (or frames x K).")
      .def("information_of", &InformationOf, py::arg("codewords"),
           "The information symbols of codewords (N, or frames x N).")
      .def(
          "is_codeword",
          [](const nbldpc::encoder& e, const int_array& word) { return e.is_codeword(Ints(word)); },
          py::arg("word"), "True when the word satisfies every parity check.");

  py::class_<nbldpc::decoder>(m, "Decoder",
                              "A decoder of a graph's code: decoder is 'bp', "
                              "'ems:NM:OFFSET[:CORRECTION]' or 'minmax:NM'; it stops once the "
                              "decisions satisfy every parity check, or after iterations.")
      .def(py::init([](const nbldpc::graph& g, const std::string& decoder, int iterations,
                       bool layered, std::uint32_t tie_seed) {
             // The braces fill the library's options by position, with layered before iterations,
             // whereas the Python signature has iterations first. A change to either order has to
             // be matched here.
             return nbldpc::decoder(g, {decoder, layered, iterations, tie_seed});
           }),
           py::arg("graph"), py::arg("decoder") = "bp", py::arg("iterations") = 100,
           py::arg("layered") = false, py::arg("tie_seed") = 1)
      .def(
          "decode",
          [](nbldpc::decoder& d, const real_array& values, const std::string& input, int threads) {
            // The code length comes from the decoder itself, so an array made for a code of
            // another length is refused by the shape check in Decode.
            return Decode(d, values, d.n(), input, threads);
          },
          py::arg("values"), py::arg("input") = "log_likelihoods", py::arg("threads") = 1,
          "Decodes an N x q array of natural-log likelihoods per symbol (input="
          "'log_likelihoods'), of likelihoods ('likelihoods'), or an N x m array of bit "
          "log-likelihood ratios log(P(0)/P(1)) ('bit_llrs'); a frames x N x ... array decodes "
          "every frame, on `threads` threads (0: one per core) with the interpreter's lock "
          "released, each frame as if decoded alone. Returns (decisions, satisfied, "
          "iterations): per frame arrays for a batch.");

  py::class_<nbldpc::simulation_result>(m, "SimulationResult",
                                        "The error counts of simulate(), summed over the frames.")
      .def_readonly("frames", &nbldpc::simulation_result::frames)
      .def_readonly("frame_errors", &nbldpc::simulation_result::frame_errors,
                    "Frames with at least one symbol error.")
      .def_readonly("symbol_errors", &nbldpc::simulation_result::symbol_errors)
      .def_readonly("symbols", &nbldpc::simulation_result::symbols, "frames * N.")
      .def_readonly("bit_errors", &nbldpc::simulation_result::bit_errors,
                    "Bit errors of the decisions' binary images.")
      .def_readonly("bits", &nbldpc::simulation_result::bits, "frames * N * log2(q).")
      .def_readonly("unsatisfied_frames", &nbldpc::simulation_result::unsatisfied_frames,
                    "Frames whose decisions leave a parity check unsatisfied.")
      .def_property_readonly(
          "fer", [](const nbldpc::simulation_result& r) { return Share(r.frame_errors, r.frames); },
          "frame_errors / frames.")
      .def_property_readonly(
          "ser",
          [](const nbldpc::simulation_result& r) { return Share(r.symbol_errors, r.symbols); },
          "symbol_errors / symbols.")
      .def_property_readonly(
          "ber", [](const nbldpc::simulation_result& r) { return Share(r.bit_errors, r.bits); },
          "bit_errors / bits.")
      .def("__repr__", [](const nbldpc::simulation_result& r) {
        return "SimulationResult(frames=" + std::to_string(r.frames) +
               ", frame_errors=" + std::to_string(r.frame_errors) +
               ", symbol_errors=" + std::to_string(r.symbol_errors) +
               ", bit_errors=" + std::to_string(r.bit_errors) + ")";
      });
  // The names and defaults are attached by position, so this list must keep the order of the
  // parameters of Simulate; swapping two of the same type would still compile.
  m.def("simulate", &Simulate, py::arg("graph"), py::arg("channel"), py::arg("parameter"),
        py::arg("frames"), py::arg("decoder") = "bp", py::arg("iterations") = 100,
        py::arg("layered") = false, py::arg("parity_stop") = false, py::arg("seed") = 1,
        py::arg("first_frame") = 1, py::arg("research_generator") = false, py::arg("threads") = 1,
        "Sends `frames` frames of the graph's code through nbldpc's channel 'I' (binary "
        "image, parameter Eb/N0 in dB at the design rate 1 - M/N), 'E' (erasure probability) "
        "or 'H' (hard binary image, crossover probability) and decodes them. Frame k "
        "(k = 0, 1, ...) is nbldpc's repeatable run first_frame + k of `seed` (its coset "
        "symbols, noise and ties), so the counts equal the sums of the 'Decisions:' lines of "
        "`nbldpc CODE PARAMETER -cI -aGRAPH -d -e -sSEED -fFIRST -rFRAMES` with the same "
        "-i, -p (parity_stop), -m (decoder), -l (layered) and -g (research_generator). "
        "Runs on `threads` threads (0: one per core) without the interpreter's lock; the "
        "counts do not depend on them. Returns a SimulationResult.");

  // The output shapes fit Decoder.decode directly: a single word of N*m values becomes N x m, and
  // a frames x N*m array becomes a batch. A positive ratio favours bit 0, which is sent as +1; y =
  // 1 at sigma = 0.5 gives 8.
  m.def("binary_image_llrs", &BinaryImageLlrs, py::arg("received"), py::arg("sigma"), py::arg("q"),
        "The bit log-likelihood ratios 2 y / sigma^2 of received BPSK values of the binary "
        "image (nbldpc -cI), reshaped from (..., N*m) to (..., N, m) for Decoder.decode(..., "
        "input='bit_llrs').");
  m.def("binary_image", &BinaryImage, py::arg("codewords"), py::arg("q"),
        "The BPSK values 1 - 2 b of the codewords' bits, bit 0 of each symbol first: "
        "(..., N) -> (..., N*m).");
  m.def("binary_image_sigma", &nbldpc::binary_image_sigma, py::arg("ebn0_db"), py::arg("rate"),
        "The noise sigma of the binary image at Eb/N0 in dB for a code of this rate.");
}
