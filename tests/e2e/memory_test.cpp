// End-to-end tests of the memory whole runs take. They live in a test
// program of their own: a child's peak resident size counts the pages it
// shared with the test program before it started nbldpc, so the test program
// must stay small.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/code_texts.h"
#include "tests/e2e/e2e_support.h"

namespace {

class memory_test : public testing::Test {
 protected:
  process_result Run(const std::string& code_text, const std::vector<std::string>& options) const {
    dir.Write("code.txt", code_text);
    return dir.Run(Concat({"code.txt"}, options));
  }

  run_directory dir;
};

// Memory follows q: a whole run at N = 50,000 over GF(64) holds the two
// edge-message arrays of 76.8 MB each, the channel messages and little else.
TEST_F(memory_test, whole_runs_stay_within_their_memory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own memory counts in the resident size";
#endif
  const struct {
    std::string code_text;
    long most_kib;
  } cases[] = {
      {ExampleText("regular_3_6_gf64.txt"), 210000000 / 1024},
      {REGULAR_3_6_GF4_CODE, 40000000 / 1024},
  };
  for (const auto& c : cases) {
    const process_result result = Run(c.code_text, {"20", "-b50000", "-r1", "-i1", "-s1", "-oerr"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_LE(result.peak_resident_kib, c.most_kib) << c.code_text;
  }
}

// A block too large for the memory at hand is refused before the header,
// with the message of every failed allocation and without taking the memory:
// (3,6) over GF(4096) at N = 500,000 needs some 115 GB of messages.
TEST_F(memory_test, a_decoder_too_large_for_the_memory_is_refused_before_the_header) {
  const process_result result =
      Run(REGULAR_3_6_GF4096_CODE, {"20", "-b500000", "-r1", "-i1", "-s1", "-oerr"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "Error allocating memory\n");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LE(result.peak_resident_kib, 60000);
#endif
}

// Weights far below 1 plan six million edges; only the 600 made take memory.
TEST_F(memory_test, tiny_weights_take_memory_for_the_edges_made_only) {
  const process_result result =
      Run("l 3 0.0001\nr 6 0.0001\nm 4 -3 -1 1 3\n", {"3", "-b200", "-r1", "-i5", "-s1", "-oerr"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.err.find("5: Rightbound SER"), std::string::npos) << result.err;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LE(result.peak_resident_kib, 40000);
#endif
}

// nbldpc-de starts no more workers than blocks of work, each with buffers of
// some megabytes at GF(64): a population of 100 on 1024 threads takes what it
// takes on one.
TEST_F(memory_test, density_evolution_starts_no_idle_workers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own memory counts in the resident size";
#endif
  dir.Write("code.txt", ExampleText("regular_3_6_gf64.txt"));
  const process_result result = dir.Run({"code.txt", "20", "--population", "100", "--iterations",
                                         "2", "--threads", "1024", "--quiet"},
                                        build::density_evolution);
  ASSERT_EQ(result.exit_status, 0) << result.out;
  EXPECT_LE(result.peak_resident_kib, 60000);
}

// Reading an endless device stops at the 256 MiB limit with the bytes read
// held once, not copied into a buffer twice their size.
TEST_F(memory_test, an_endless_input_file_is_held_once) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own memory counts in the resident size";
#endif
  dir.Write("code.txt", REGULAR_3_6_GF4_CODE);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"code.txt", "3", "-a/dev/zero", "-oerr"},
        std::vector<std::string>{"/dev/zero", "3", "-oerr"}}) {
    const process_result result = dir.Run(arguments);
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_LE(result.peak_resident_kib, 300 * 1024) << arguments[0] << " " << arguments[2];
  }
}

}  // namespace
