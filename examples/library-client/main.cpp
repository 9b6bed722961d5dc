// Encodes random information with a graph file's code, sends the codewords'
// binary images through Gaussian noise and decodes them with the nbldpc
// library.
//
//   library-client GRAPH_FILE [SIGMA [FRAMES]]
//
// Prints the code's sizes and the frames decoded back to their information.
#include <nbldpc/nbldpc.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: library-client GRAPH_FILE [SIGMA [FRAMES]]\n");
    return 1;
  }
  const double sigma = argc > 2 ? std::atof(argv[2]) : 0.6;
  const int frames = argc > 3 ? std::atoi(argv[3]) : 20;
  try {
    const nbldpc::graph code = nbldpc::graph::read(argv[1]);
    nbldpc::encoder encoder(code);
    nbldpc::decoder decoder(code, {.algorithm = "bp", .iterations = 50});
    std::printf("nbldpc %s: N = %d, K = %d over GF(%d), true rate %.4f\n", NBLDPC_VERSION,
                encoder.n(), encoder.k(), code.q(), code.true_rate());

    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, sigma);
    int correct = 0;
    for (int frame = 0; frame < frames; ++frame) {
      std::vector<int> information(static_cast<std::size_t>(encoder.k()));
      for (int& symbol : information) {
        symbol = static_cast<int>(random() % static_cast<unsigned>(code.q()));
      }
      const std::vector<int> codeword = encoder.encode(information);
      std::vector<double> received = nbldpc::binary_image_of(codeword, code.q());
      for (double& y : received) {
        y += noise(random);
      }
      const nbldpc::decode_result result =
          decoder.decode(nbldpc::binary_image_llrs(received, sigma), nbldpc::soft_input::bit_llrs);
      if (result.satisfied && encoder.information_of(result.decisions) == information) {
        ++correct;
      }
    }
    std::printf("%d of %d frames decoded to their information at sigma %.3f\n", correct, frames,
                sigma);
  } catch (const nbldpc::error& e) {
    std::fprintf(stderr, "library-client: %s\n", e.what());
    return 1;
  }
  return 0;
}
