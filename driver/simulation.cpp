// The simulation driver: settings, report destination, code and channel, the
// summary header and the loop over runs.
#include "driver/simulation.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "channel/channel_kinds.h"
#include "channel/constellation.h"
#include "code/ldpc_code.h"
#include "common/clock.h"
#include "common/fatal.h"
#include "common/random.h"
#include "common/report.h"
#include "common/run_seeding.h"
#include "common/thread_pool.h"
#include "decoder/decoder.h"
#include "decoder/decoding_run.h"
#include "decoder/general_decoder.h"
#include "driver/output_files.h"
#include "driver/program_inputs.h"
#include "driver/settings.h"
#include "driver/specific_code.h"
#include "driver/summary_header.h"

namespace {

// -k names the points of -cQ, which needs them; no other channel reads them.
void LoadConstellation(const settings& s) {
  if (s.constellation_file_name.empty()) {
    return;
  }
  if (s.channel_letter != 'Q') {
    if (FindChannelKind(s.channel_letter) == nullptr) {
      Fail("Invalid channel selection\n");
    }
    Fail("The constellation file of -k is sent by -cQ only\n");
  }
  SetCurrentConstellation(ReadConstellationFile(s.constellation_file_name));
}

// The channel letters of the usage text's -c line.
constexpr const char* CHANNEL_LETTERS =
    "(G)aussian, (B)SC, binary (I)mage, constellation (Q), (E)rasure, (H)ard binary image";

// Writes the usage text to `report`, which here is whatever stream the
// caller names.
void WriteUsageTo(std::ostream& report, const char* program_name) {
  const settings defaults;
  report << "usage: " << program_name << " <input file> <SNR (dB)/crossover> {<options>}\n"
         << "Options: \n"
         << "   -c : Channel " << CHANNEL_LETTERS << " default: " << defaults.channel_letter << "\n"
         << "   -i : maximum iterations, default: " << defaults.max_iterations << "\n"
         << "   -b : block length, default: " << defaults.block_length << "\n"
         << "   -r : number of runs, default: " << defaults.runs << "\n"
         << "   -s : seed (default = random, based on time)\n"
         << "   -o : output log file, \"err\" means direct to stderr, default: "
         << defaults.log_file_name << "\n"
         << "   -t : threads, 0 = all cores, default: " << defaults.threads << "\n"
         << "   -d : repeatable runs, each reseeded from the seed and its run number\n"
         << "   -f : number of the first run, default: " << defaults.first_run << "\n"
         << "   -g : 64-bit generator (xoshiro256**) instead of the classic one\n"
         << "   -a : decode the graph in this file in every run (a specific code)\n"
         << "   -w : write the first run's graph to this file\n"
         << "   -e : print each run's symbol, bit and frame errors of the decisions\n"
         << "   -p : stop when every parity check is satisfied (a real decoder); no stall rule\n"
         << "   -q : print only each run's last iteration\n"
         << "   -m : decoder bp, ems:NM:OFFSET or minmax:NM, default: bp\n"
         << "   -l : layered schedule, one check node at a time, default: flooding\n"
         << "   -k : constellation file for -cQ\n";
}

std::string UsageText(const char* program_name) {
  std::ostringstream text;
  WriteUsageTo(text, program_name);
  return text.str();
}

// Makes the opened log the report's log file. A log that another run holds is
// refused before anything is written; one that could not be opened is
// remembered, so the first character reports it and ends the process.
void AdoptLog(const std::string& name, const log_open_result& opened) {
  if (opened.held_elsewhere) {
    FailOnStandardError("Cannot lock the log file ", name, ": another run is writing to it\n");
  }
  if (opened.fifo_without_reader) {
    FailOnStandardError("Cannot open the log file ", name, ": ", FIFO_WITHOUT_READER, "\n");
  }
  if (opened.file == nullptr) {
    report_buffer.RecordOpenFailure(name, opened.error);
  }
  report_buffer.log_file = opened.file;
}

// The usage text goes to standard output, and into results.txt only when
// nothing of that name exists, so the log of an earlier run survives. When it
// is absent but cannot be created, the first character reports that.
void WriteUsage(const char* program_name) {
  const std::string usage = UsageText(program_name);
  const std::string log_name = settings().log_file_name;
  struct stat status;
  if (lstat(log_name.c_str(), &status) != 0 && errno == ENOENT) {
    const log_open_result opened = OpenLockedLog(log_name, log_open_mode::create_only);
    if (opened.error != EEXIST) {
      AdoptLog(log_name, opened);
      report << usage;
      return;
    }
  }
  std::fputs(usage.c_str(), stdout);
}

// Writing the graph over the code file, the graph file read or the log would
// destroy it, so those files are refused before anything is opened, under
// any spelling and whether the log exists yet or not.
void CheckWrittenGraphName(const settings& s) {
  const std::string& name = s.written_graph_name;
  if (name.empty()) {
    return;
  }
  const char* clash = nullptr;
  if (SameFile(name, s.code_file_name)) {
    clash = "the code file";
  } else if (!s.graph_file_name.empty() && SameFile(name, s.graph_file_name)) {
    clash = "the graph file";
  } else if (!IsStandardErrorName(s.log_file_name) && SameFile(name, s.log_file_name)) {
    clash = "the log file";
  }
  if (clash != nullptr) {
    FailOnStandardOutput("Invalid graph file name: ", name, " is ", clash, "\n");
  }
}

// Points the report stream at standard error or at the log file. A log file
// that cannot be opened leaves the stream without one, so its first character
// ends the process. Opening the code file or the graph file read as the log
// would empty it, so those files are refused first.
void ChooseReportDestination(const settings& s) {
  if (IsStandardErrorName(s.log_file_name)) {
    report_buffer.to_stderr = 1;
    return;
  }
  if (SameFile(s.log_file_name, s.code_file_name)) {
    FailOnStandardOutput("Invalid log file name: ", s.log_file_name, " is the code file\n");
  }
  if (!s.graph_file_name.empty() && SameFile(s.log_file_name, s.graph_file_name)) {
    FailOnStandardOutput("Invalid log file name: ", s.log_file_name, " is the graph file\n");
  }
  AdoptLog(s.log_file_name, OpenLockedLog(s.log_file_name, log_open_mode::replace));
}

// The largest degree among the entries of a degree table with a weight.
int LargestTableDegree(const int* degree, int count) {
  int largest = 1;
  for (int i = 0; i < count; ++i) {
    largest = std::max(largest, degree[i]);
  }
  return largest;
}

// The decoder of every run must fit in the memory at hand; that is known
// before the header, from the given graph or from the sizes the ensemble
// plans for the block length (no more edges than those are made).
void CheckRunMemory(const settings& s, const LDPC_Code& code, const bipartite_graph* given_graph) {
  const code_ensemble& e = code.ensemble;
  const int threads = ThreadsFor(s.threads);
  const int q = e.symbol_mapping.q;
  if (given_graph != nullptr) {
    int largest_check = 1;
    int largest_variable = 1;
    for (int c = 0; c < given_graph->M; ++c) {
      largest_check = std::max(largest_check, given_graph->CheckDegree(c));
    }
    for (int v = 0; v < given_graph->N; ++v) {
      largest_variable = std::max(largest_variable, given_graph->VariableDegree(v));
    }
    CheckDecoderMemory(graph_sizes{given_graph->N, given_graph->M, given_graph->E}, q, threads,
                       largest_check, largest_variable);
    return;
  }
  const double SL = e.SumLambdaOverDegree();
  const double SR = e.SumRhoOverDegree();
  const double edges = std::floor(s.block_length / SL);
  const double checks = std::ceil(s.block_length * (SR / SL));
  if (!(edges >= 0 && edges <= INT_MAX / 2) || !(checks >= 0 && checks <= INT_MAX)) {
    return;  // the graph construction refuses such sizes with its own message
  }
  CheckDecoderMemory(graph_sizes{s.block_length, static_cast<int>(checks), static_cast<int>(edges)},
                     q, threads, LargestTableDegree(e.rho_degree, e.rho_count),
                     LargestTableDegree(e.lambda_degree, e.lambda_count));
}

// The header of a simulation of the code's ensemble, or, with a given graph,
// of that specific code.
summary_header HeaderOf(const settings& s, const LDPC_Code& code,
                        const bipartite_graph* given_graph) {
  summary_header header = EnsembleHeader(code.ensemble, s.max_iterations, "Block length",
                                         s.block_length, s.channel_letter, s.seed);
  if (given_graph != nullptr) {
    header.symbol_rate = DesignRateOf(*given_graph);
    header.sum_lambda = SumOfVariableEdgeShares(*given_graph);
    header.sum_rhos = SumOfCheckEdgeShares(*given_graph);
    header.size = given_graph->N;
    header.option_lines.push_back(GraphFileLine(s.graph_file_name, *given_graph));
    const std::string polynomial_line = FieldPolynomialLine();
    if (!polynomial_line.empty()) {
      header.option_lines.push_back(polynomial_line);
    }
  }
  if (s.repeatable_runs) {
    header.option_lines.push_back("Repeatable runs, first run = " + std::to_string(s.first_run) +
                                  "\n");
  }
  if (s.research_generator) {
    header.option_lines.push_back("Generator = xoshiro256**\n");
  }
  if (s.parity_stop) {
    header.option_lines.push_back("Stop = parity checks\n");
  }
  const std::string decoder_lines = DecoderHeaderLines(s.decoder);
  if (!decoder_lines.empty()) {
    header.option_lines.push_back(decoder_lines);
  }
  return header;
}

// Writes the decoder's rates as they come: the initial rate, then one progress
// line per iteration, "<iteration>: Rightbound SER = <rate>, <local time text>"
// (the time text brings the line end).
// Quiet, it writes no progress lines; LastIteration then closes each run.
class progress_printer : public decode_observer {
 public:
  explicit progress_printer(bool quiet) : quiet_(quiet) {}
  progress_printer(const progress_printer&) = delete;
  progress_printer& operator=(const progress_printer&) = delete;

  void InitialRate(double rate) override {
    report << "Initial symbol error rate = " << rate << "\n";
  }

  void Iteration(int iteration, double rate) override {
    if (quiet_) {
      return;
    }
    // Room for any int, any rate between 0 and 1 and any ctime text; snprintf
    // would cut a longer line rather than overrun.
    char line[256];
    std::snprintf(line, sizeof line, "%d: Rightbound SER = %1.10f, %s", iteration, rate,
                  CalendarTimeText(CalendarTime()));
    report << line;
  }

  // "Iterations = <k>, Rightbound SER = <rate>, <how the run ended>".
  void LastIteration(const decode_result& result) const {
    if (!quiet_) {
      return;
    }
    char line[256];
    std::snprintf(line, sizeof line, "Iterations = %zu, Rightbound SER = %1.10f, %s\n",
                  result.rates.size(), result.final_rate, StopReasonName(result.stop));
    report << line;
  }

 private:
  bool quiet_ = false;
};

// The errors of a run's decisions, after its last progress line.
void WriteDecisionErrors(const decision_errors& e) {
  report << "Decisions: symbol errors = " << e.symbol_errors << " of " << e.symbols
         << ", bit errors = " << e.bit_errors << " of " << e.bits
         << ", unsatisfied checks = " << e.unsatisfied_checks << " of " << e.checks << "\n";
}

// Chooses the generator and seeds it with the seed; the rule by which runs
// reseed it comes back.
run_seeding PrepareGenerator(const settings& s) {
  SelectGenerator(s.research_generator ? generator_kind::xoshiro256ss : generator_kind::classic);
  SeedGenerator(s.seed);
  return s.repeatable_runs ? run_seeding::Repeatable(s.seed) : run_seeding();
}

// What the runs share besides the code and the channel.
struct run_parts {
  kernel_set kernels = kernel_set::fastest;
  run_seeding seeding;
  std::unique_ptr<bipartite_graph> given_graph;  // -a
  std::unique_ptr<graph_writer> writer;          // -w
  std::string code_file_text;                    // for the frame workers' own codes
  code_file_use code_use = code_file_use::ensemble;
};

// The number of run `k` of the simulation: counted from the first run in 32
// bits without overflow.
std::uint32_t RunNumber(const settings& s, int k) {
  return static_cast<std::uint32_t>(s.first_run) + static_cast<std::uint32_t>(k);
}

// The decoders of one thread that decodes whole runs, and their options.
struct run_decoders {
  run_decoders(const settings& s, thread_pool& pool, kernel_set kernels) : bp(&pool, kernels) {
    if (!s.decoder.IsFloodingBp()) {
      general = std::make_unique<general_decoder>(s.decoder, &pool, kernels);
    }
  }
  bp_decoder bp;
  std::unique_ptr<general_decoder> general;
};

void AttachDecoders(decoding_run& run, run_decoders& decoders) {
  if (decoders.general) {
    run.UseDecoder(*decoders.general);
  }
}

// Decodes run `k` and writes its text: the progress lines, the last line of
// a quiet run and the decisions' errors.
void DecodeRun(const settings& s, int k, decoding_run& run, progress_printer& printer) {
  const stop_rule rule = s.parity_stop ? stop_rule::parity : stop_rule::rightbound;
  printer.LastIteration(
      run.Run(run_plan{RunNumber(s, k), s.block_length, s.max_iterations, rule}, printer));
  if (s.print_decisions) {
    WriteDecisionErrors(run.CountErrors());
  }
}

// The runs one after another, the threads sharing each run's sweeps.
void RunInTurn(const settings& s, LDPC_Code& code, Channel& channel, run_parts& parts,
               int threads) {
  thread_pool pool(threads);
  run_decoders decoders(s, pool, parts.kernels);
  decoding_run run(code, channel, decoders.bp, parts.seeding);
  AttachDecoders(run, decoders);
  if (parts.given_graph) {
    run.UseGivenGraph(std::move(*parts.given_graph));
  }
  if (parts.writer) {
    run.WatchGraphs([&parts](const bipartite_graph& graph) { parts.writer->WriteOnce(graph); });
  }
  progress_printer printer(s.quiet);
  for (int k = 0; k < s.runs; ++k) {
    DecodeRun(s, k, run, printer);
  }
}

// How the threads of -t are shared: `frames` runs decoded at once, each on
// `threads_per_frame` threads that share its sweeps.
struct thread_plan {
  int frames = 1;
  int threads_per_frame = 1;
};

// Frames first: a graph gets as many threads as its edges can keep busy
// (WorkerCount; one for the layered schedule), and the threads left over decode further runs at the
// same time. Only repeatable runs are decoded side by side: each is seeded from its number, so its
// text does not depend on the thread that decodes it, while other runs take their draws in turn
// from the one generator.
thread_plan PlanThreads(const settings& s, const LDPC_Code& code, const run_parts& parts,
                        int threads) {
  if (!s.repeatable_runs || threads <= 1 || s.runs <= 1) {
    return thread_plan{1, threads};
  }
  long long edges = 0;
  if (parts.given_graph) {
    edges = parts.given_graph->E;
  } else if (code.ensemble.SumLambdaOverDegree() > 0) {
    edges = static_cast<long long>(s.block_length / code.ensemble.SumLambdaOverDegree());
  }
  // The layered schedule decodes a run on one thread whatever the graph.
  const int per_frame = s.decoder.layered ? 1 : WorkerCount(threads, edges);
  const int frames = std::min(threads / per_frame, s.runs);
  if (frames <= 1) {
    return thread_plan{1, threads};
  }
  return thread_plan{frames, per_frame};
}

// A fault of a frame worker, carried back to its loop: where the message
// goes and the message.
struct run_fault {
  fault_destination destination;
  std::string message;
};

[[noreturn]] void ThrowRunFault(fault_destination destination, std::string_view message) {
  throw run_fault{destination, std::string(message)};
}

// Thrown by a frame worker's observer when the runs are given up.
struct run_abandoned {};

// The text of one run decoded by a frame worker, kept until the runs before
// it are written.
struct frame_slot {
  std::string text;
  bool ready = false;    // decoded (or ended by a fault); guarded by the mutex
  bool faulted = false;  // the text ends where the fault came
  fault_destination destination = fault_destination::report_stream;
  std::string message;
};

// How far the frame workers may go ahead of the writer: runs of short codes
// differ in length many times over (a frame that fails runs to the iteration
// limit), and the workers wait less the further they may go.
constexpr int RUNS_AHEAD_PER_FRAME = 256;
constexpr std::size_t HELD_TEXT_BYTES = std::size_t{64} << 20;
// A slot keeps the room of its text for the next run, up to this size.
constexpr std::size_t KEPT_TEXT_CAPACITY = std::size_t{64} << 10;

// Progress lines of a frame worker's run; they also notice when the runs are
// given up, so a fault elsewhere need not wait for a long run to end.
class frame_printer : public progress_printer {
 public:
  frame_printer(bool quiet, const std::atomic<bool>& abandoned)
      : progress_printer(quiet), abandoned_(abandoned) {}
  void Iteration(int iteration, double rate) override {
    if (abandoned_.load(std::memory_order_relaxed)) {
      throw run_abandoned{};
    }
    progress_printer::Iteration(iteration, rate);
  }

 private:
  const std::atomic<bool>& abandoned_;
};

// The runs decoded `frames` at a time by worker threads, each with its own
// code, graph, decoders and generator state; the calling thread writes the
// runs' texts in run order, so the report is the one the runs would give in
// turn. A run that takes long holds up the writing of the runs after it, so
// the workers may go on ahead of the writer, by up to RUNS_AHEAD_PER_FRAME
// runs per frame worker, while the texts held for writing stay below
// HELD_TEXT_BYTES. A fault in
// a run ends the process after the runs before it and the faulted run's
// text up to the fault, as it would in turn.
class frame_runs {
 public:
  frame_runs(const settings& s, const LDPC_Code& code, Channel& channel, run_parts& parts,
             const thread_plan& plan)
      : s_(s),
        code_(code),
        channel_(channel),
        parts_(parts),
        plan_(plan),
        slots_(static_cast<std::size_t>(RUNS_AHEAD_PER_FRAME * plan.frames)) {}

  void RunAll() {
    SetFaultPreparation(&frame_runs::StopBeforeExit, this);
    std::vector<std::unique_ptr<worker_parts>> parts;
    for (int w = 0; w < plan_.frames; ++w) {
      parts.push_back(MakeWorkerParts());
    }
    try {
      for (int w = 0; w < plan_.frames; ++w) {
        threads_.emplace_back([this, &parts, w] { Work(*parts[static_cast<std::size_t>(w)]); });
      }
    } catch (const std::exception&) {
      StopWorkers();
      Fail("Error starting worker threads\n");
    }
    for (int k = 0; k < s_.runs; ++k) {
      WriteRun(k);
    }
    SetFaultPreparation(nullptr, nullptr);
    StopWorkers();
  }

 private:
  struct worker_parts {
    worker_parts(const settings& s, const std::string& code_text, code_file_use use, int threads,
                 kernel_set kernels)
        : code_file(code_text), code(code_file, use), pool(threads), decoders(s, pool, kernels) {}
    std::istringstream code_file;
    LDPC_Code code;
    thread_pool pool;
    run_decoders decoders;
    std::unique_ptr<bipartite_graph> given_graph;  // this worker's copy of -a's graph
  };

  std::unique_ptr<worker_parts> MakeWorkerParts() {
    auto made = std::make_unique<worker_parts>(s_, parts_.code_file_text, parts_.code_use,
                                               plan_.threads_per_frame, parts_.kernels);
    made->code.ensemble = code_.ensemble;  // with the mapping as the channel processed it
    if (parts_.given_graph) {
      made->given_graph = std::make_unique<bipartite_graph>(*parts_.given_graph);
    }
    return made;
  }

  frame_slot& SlotOf(int k) { return slots_[static_cast<std::size_t>(k) % slots_.size()]; }

  void Work(worker_parts& parts) {
    SetThreadFaultHandler(ThrowRunFault);
    report_capture capture;
    const captured_report redirect(capture);
    run_seeding seeding = parts_.seeding;
    decoding_run run(parts.code, channel_, parts.decoders.bp, seeding);
    AttachDecoders(run, parts.decoders);
    if (parts.given_graph) {
      run.UseGivenGraph(std::move(*parts.given_graph));
    }
    int current = -1;
    if (parts_.writer) {
      run.WatchGraphs([this, &current](const bipartite_graph& graph) {
        if (current == 0) {
          parts_.writer->WriteOnce(graph);
        }
      });
    }
    frame_printer printer(s_.quiet, abandoned_);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] {
          return stopping_ || next_to_take_ >= last_to_take_ ||
                 (next_to_take_ < next_to_write_ + static_cast<int>(slots_.size()) &&
                  held_bytes_ < HELD_TEXT_BYTES);
        });
        if (stopping_ || next_to_take_ >= last_to_take_) {
          return;
        }
        current = next_to_take_++;
      }
      frame_slot& slot = SlotOf(current);
      capture.SetTarget(&slot.text);
      try {
        DecodeRun(s_, current, run, printer);
      } catch (const run_fault& fault) {
        slot.faulted = true;
        slot.destination = fault.destination;
        slot.message = fault.message;
      } catch (const run_abandoned&) {
        return;
      } catch (const std::bad_alloc&) {
        slot.faulted = true;
        slot.destination = fault_destination::report_stream;
        slot.message = "Error allocating memory\n";
      }
      capture.SetTarget(nullptr);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        slot.ready = true;
        held_bytes_ += slot.text.size();
        if (slot.faulted) {
          // Later runs would never be written.
          last_to_take_ = std::min(last_to_take_, current + 1);
        }
        if (current == next_to_write_) {
          ready_.notify_one();
        }
      }
      if (slot.faulted) {
        return;
      }
    }
  }

  void WriteRun(int k) {
    frame_slot& slot = SlotOf(k);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&slot] { return slot.ready; });
    }
    report << slot.text;
    if (slot.faulted) {
      StopWorkers();
      FailAt(slot.destination, slot.message);
    }
    const std::size_t written = slot.text.size();
    slot.text.clear();
    if (slot.text.capacity() > KEPT_TEXT_CAPACITY) {
      std::string().swap(slot.text);
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      slot.ready = false;
      held_bytes_ -= written;
      ++next_to_write_;
    }
    room_.notify_all();
  }

  // Gives up the runs still being decoded and waits for the workers.
  void StopWorkers() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    abandoned_.store(true, std::memory_order_relaxed);
    room_.notify_all();
    for (std::thread& t : threads_) {
      t.join();
    }
    threads_.clear();
  }

  // A fault of the writing thread (a failed write) ends the process; the
  // workers stop first, as nothing they decode will be written.
  static void StopBeforeExit(void* runs) { static_cast<frame_runs*>(runs)->StopWorkers(); }

  const settings& s_;
  const LDPC_Code& code_;
  Channel& channel_;
  run_parts& parts_;
  thread_plan plan_;
  std::vector<std::thread> threads_;
  std::vector<frame_slot> slots_;
  std::mutex mutex_;
  std::condition_variable ready_;  // the slot the writer waits for is ready
  std::condition_variable room_;   // a slot is free, or the workers stop
  // Guarded by mutex_.
  int next_to_take_ = 0;
  int next_to_write_ = 0;
  int last_to_take_ = s_.runs;
  std::size_t held_bytes_ = 0;  // texts decoded and not yet written
  bool stopping_ = false;
  std::atomic<bool> abandoned_{false};
};

// The runs, numbered from the first run in 32 bits without overflow.
void RunAll(const settings& s, LDPC_Code& code, Channel& channel, run_parts& parts) {
  const int threads = ThreadsFor(s.threads);
  const thread_plan plan = PlanThreads(s, code, parts, threads);
  if (plan.frames <= 1) {
    RunInTurn(s, code, channel, parts, threads);
    return;
  }
  frame_runs(s, code, channel, parts, plan).RunAll();
}

}  // namespace

int RunNbldpc(int argc, char** argv, kernel_set kernels) {
  // A write beyond the file-size limit then fails with EFBIG and is reported
  // like any failed write, instead of killing the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  settings s;
  s.seed = static_cast<std::uint32_t>(CalendarTime());
  OpenMissingStandardDescriptors();
  if (argc < 3) {
    WriteUsage(argc > 0 ? argv[0] : "nbldpc");
    report_buffer.FlushConsole();
    return -1;
  }
  s.code_file_name = ScanFirstWord(argv[1]);
  s.channel_parameter = argv[2];
  ReadOptions(argc, argv, s);
  CheckWrittenGraphName(s);
  ChooseReportDestination(s);
  run_parts parts;
  parts.kernels = kernels;
  parts.seeding = PrepareGenerator(s);

  const bool specific_code = !s.graph_file_name.empty();
  parts.code_file_text = ReadCodeFile(s.code_file_name);
  parts.code_use = specific_code ? code_file_use::mapping_only : code_file_use::ensemble;
  std::istringstream code_file(parts.code_file_text);
  auto code = std::make_unique<LDPC_Code>(code_file, parts.code_use);
  if (specific_code) {
    parts.given_graph = std::make_unique<bipartite_graph>(
        LoadSpecificCode(s.graph_file_name, s.code_file_name, code->ensemble.symbol_mapping.q));
  }
  const double rate = specific_code ? DesignRateOf(*parts.given_graph) : code->ensemble.Rate();
  LoadConstellation(s);
  std::unique_ptr<Channel> channel =
      CreateChannel(s.channel_letter, s.channel_parameter, code->ensemble.symbol_mapping.q, rate);
  channel->ProcessMapping(code->ensemble.symbol_mapping);
  if (!ResolveDecoderChoice(s.decoder, code->ensemble.symbol_mapping.q)) {
    Fail("Invalid decoder#", s.decoder_position, ": ", s.decoder_argument, "\n");
  }
  if (!s.written_graph_name.empty() && s.runs > 0) {
    parts.writer = std::make_unique<graph_writer>(s.written_graph_name);
  }
  if (s.runs > 0) {
    CheckRunMemory(s, *code, parts.given_graph.get());
  }
  WriteSummaryHeader(HeaderOf(s, *code, parts.given_graph.get()), *channel);

  if (s.runs > 0) {
    RunAll(s, *code, *channel, parts);
  }
  channel.reset();
  code.reset();
  report_buffer.FlushConsole();
  return 0;
}
