// Graph files: a hand-written integer scanner over the whole text, the checks
// of the header, the degrees and the rows, the matching of variable rows to
// the edges of the check rows, and the writer of the same format.
#include "code/graph_file.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/bounded_file.h"
#include "gf/galois_field.h"
#include "gf/gfq.h"

namespace {

// Any value above every range; longer digit strings saturate here.
constexpr long long SATURATED_VALUE = 1LL << 40;
constexpr int MAX_SHOWN_TOKEN_BYTES = 20;
constexpr char HEX_DIGITS[] = "0123456789abcdef";

bool IsBlank(unsigned char c) {
  return (c == ' ') | (static_cast<unsigned char>(c - '\t') < 5);
}

// A token starts at every non-blank byte that follows a blank one (or the
// start); counted without a carried state, so the loop can run in vectors.
long long CountTokens(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  long long tokens = IsBlank(bytes[0]) ? 0 : 1;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const int starts =
        static_cast<int>(IsBlank(bytes[i - 1])) & static_cast<int>(!IsBlank(bytes[i]));
    tokens += starts;
  }
  return tokens;
}

// True for the field sizes a graph file may give: q = 2^m, m = 1 .. 12.
bool SizeDecodes(long long q) {
  return q >= 2 && q <= MAX_Q && (q & (q - 1)) == 0;
}

// The powers of the primitive element 2 of GF(q) and their exponents, from
// the field object of q and the polynomial, so that reading a file leaves the
// current field (GFq) alone. GF(2) has the one power 2^0 = 1.
struct field_powers {
  std::vector<int> power;     // power[e] = value of 2^e, e = 0 .. q-2
  std::vector<int> exponent;  // exponent[power[e]] = e

  field_powers(int q, int polynomial) : power(q, 0), exponent(q, 0) {
    if (q == 2) {
      power[0] = 1;
      return;
    }
    const galois_field& field = galois_field::Get(q, polynomial);
    for (int e = 0; e <= q - 2; ++e) {
      power[e] = field.alpha()[e].val;
      exponent[power[e]] = e;
    }
  }
};

// What a token stands for, to name it in a refusal. Nodes and pairs count
// from 1 as the file's indices do.
enum class token_kind {
  n,
  m,
  q,
  polynomial,
  variable_degree,
  check_degree,
  check_of_variable_row,
  label_of_variable_row,
  variable_of_check_row,
  label_of_check_row
};

struct token_role {
  token_kind kind;
  long long node = 0;
  long long pair = 0;
};

std::string Describe(const token_role& role) {
  const std::string node = std::to_string(role.node);
  const std::string pair = std::to_string(role.pair);
  switch (role.kind) {
    case token_kind::n:
      return "N";
    case token_kind::m:
      return "M";
    case token_kind::q:
      return "q";
    case token_kind::polynomial:
      return "the field polynomial";
    case token_kind::variable_degree:
      return "the degree of variable node " + node;
    case token_kind::check_degree:
      return "the degree of check node " + node;
    case token_kind::check_of_variable_row:
      return "the check index of variable row " + node + ", pair " + pair;
    case token_kind::label_of_variable_row:
      return "the label of variable row " + node + ", pair " + pair;
    case token_kind::variable_of_check_row:
      return "the variable index of check row " + node + ", pair " + pair;
    case token_kind::label_of_check_row:
      return "the label of check row " + node + ", pair " + pair;
  }
  return {};
}

// A token as shown in a message: printable bytes as they are, others as \xHH,
// cut after MAX_SHOWN_TOKEN_BYTES bytes.
std::string Shown(std::string_view token) {
  std::string shown;
  for (std::size_t i = 0; i < token.size() && i < MAX_SHOWN_TOKEN_BYTES; ++i) {
    const auto c = static_cast<unsigned char>(token[i]);
    if (c > ' ' && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      shown += "\\x";
      shown += HEX_DIGITS[c >> 4];
      shown += HEX_DIGITS[c & 15];
    }
  }
  if (token.size() > MAX_SHOWN_TOKEN_BYTES) {
    shown += "...";
  }
  return shown;
}

// Carries a refusal's WHAT from the depth of the reader to ReadGraphFile; it
// never leaves this file.
struct refusal {
  std::string what;
};

// The rows as read, before the variable rows are matched to the edges.
struct row_pairs {
  std::vector<int> node;   // the other end, from 0
  std::vector<int> label;  // element value
};

class graph_reader {
 public:
  explicit graph_reader(std::string_view text) : text_(text) {}

  void Read(graph_file& result);

 private:
  void ReadHeader();
  void ReadPolynomial();
  void ReadDegrees(token_kind kind, int count, std::vector<int>& degrees, long long& sum);
  int CheckDegreeSums() const;
  bool ChooseLayout(int E) const;
  void ReadVariableRows(row_pairs& rows);
  void ReadCheckRows(bipartite_graph& graph);
  void RefuseLeftOver();

  // Scans the next token as an integer; refuses when there is none or it is
  // not an integer. Values beyond every range saturate.
  long long ReadInteger(const token_role& role) {
    while (pos_ < text_.size() && IsBlank(static_cast<unsigned char>(text_[pos_]))) {
      ++pos_;
    }
    if (pos_ == text_.size()) {
      throw refusal{"the file ends before " + Describe(role)};
    }
    token_start_ = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative || text_[pos_] == '+') {
      ++pos_;
    }
    long long value = 0;
    const std::size_t digits_start = pos_;
    while (pos_ < text_.size()) {
      const unsigned digit = static_cast<unsigned char>(text_[pos_]) - unsigned{'0'};
      if (digit > 9) {
        break;
      }
      value = std::min(value * 10 + digit, SATURATED_VALUE);
      ++pos_;
    }
    if (pos_ == digits_start ||
        (pos_ < text_.size() && !IsBlank(static_cast<unsigned char>(text_[pos_])))) {
      while (pos_ < text_.size() && !IsBlank(static_cast<unsigned char>(text_[pos_]))) {
        ++pos_;
      }
      throw refusal{AtToken() + "\"" + Shown(Token()) + "\" (" + Describe(role) +
                    ") is not an integer"};
    }
    --tokens_left_;
    return negative ? -value : value;
  }

  long long ReadInRange(const token_role& role, long long low, long long high) {
    const long long value = ReadInteger(role);
    if (value < low || value > high) {
      throw refusal{AtToken() + Describe(role) + " is " + Shown(Token()) + ", out of range (" +
                    std::to_string(low) + " to " + std::to_string(high) + ")"};
    }
    return value;
  }

  // A label as its element value, from either convention.
  int ReadLabel(const token_role& role) {
    if (power_labels_) {
      return powers_.power[ReadInRange(role, 0, q_ - 2)];
    }
    return static_cast<int>(ReadInRange(role, 1, q_ - 1));
  }

  // The label as the file writes it, for messages.
  int WrittenLabel(int value) const { return power_labels_ ? powers_.exponent[value] : value; }

  std::string_view Token() const { return text_.substr(token_start_, pos_ - token_start_); }

  // "line L: " of the token last scanned.
  std::string AtToken() const {
    const auto lines = std::count(text_.begin(), text_.begin() + token_start_, '\n');
    return "line " + std::to_string(lines + 1) + ": ";
  }

  // True, and the token skipped, when the next token is exactly `word`.
  bool SkipWord(std::string_view word);

  void MatchVariableRows(const row_pairs& rows, const std::vector<long long>& keys,
                         bipartite_graph& graph) const;
  [[noreturn]] void RefuseDisagreement(int v, long long key, int in_row, int in_checks) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t token_start_ = 0;
  long long tokens_left_ = 0;  // tokens not yet read
  int variable_count_ = 0;
  int check_count_ = 0;
  int q_ = 0;
  int polynomial_ = 0;  // 0: the default one of the field
  bool power_labels_ = false;
  field_powers powers_{2, 0};
  std::vector<int> variable_degree_;
  std::vector<int> check_degree_;
  long long variable_sum_ = 0;
  long long check_sum_ = 0;
};

bool graph_reader::SkipWord(std::string_view word) {
  std::size_t p = pos_;
  while (p < text_.size() && IsBlank(static_cast<unsigned char>(text_[p]))) {
    ++p;
  }
  const std::size_t end = p + word.size();
  if (text_.substr(p, word.size()) != word ||
      (end < text_.size() && !IsBlank(static_cast<unsigned char>(text_[end])))) {
    return false;
  }
  pos_ = end;
  --tokens_left_;
  return true;
}

void graph_reader::ReadHeader() {
  variable_count_ = static_cast<int>(ReadInRange({token_kind::n}, 1, INT_MAX));
  // M = 0 is a code without checks (rate 1), as an ensemble without an r
  // line, or a block too short for one check, draws it.
  check_count_ = static_cast<int>(ReadInRange({token_kind::m}, 0, INT_MAX));
  const long long q = ReadInteger({token_kind::q});
  if (!SizeDecodes(q)) {
    throw refusal{AtToken() + "q is " + Shown(Token()) +
                  ", which does not decode (2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048 or "
                  "4096)"};
  }
  q_ = static_cast<int>(q);
  power_labels_ = SkipWord("power");
  if (SkipWord("polynomial")) {
    ReadPolynomial();
  }
  powers_ = field_powers(q_, polynomial_);
}

// The primitive polynomial of degree m (q = 2^m) after the word `polynomial`,
// as the integer whose bit k is the coefficient of x^k.
void graph_reader::ReadPolynomial() {
  int m = 0;
  while ((1 << m) < q_) {
    ++m;
  }
  const long long polynomial = ReadInteger({token_kind::polynomial});
  if (polynomial < 0 || polynomial >= (2LL << m) ||
      !galois_field::IsPrimitive(static_cast<int>(polynomial), m)) {
    throw refusal{AtToken() + "the field polynomial " + Shown(Token()) +
                  " is not a primitive polynomial of degree " + std::to_string(m) +
                  " (q = " + std::to_string(q_) + ")"};
  }
  polynomial_ = q_ == 2 ? 0 : static_cast<int>(polynomial);
}

void graph_reader::ReadDegrees(token_kind kind, int count, std::vector<int>& degrees,
                               long long& sum) {
  // Every degree is a token, so the tokens bound the memory taken.
  degrees.reserve(static_cast<std::size_t>(std::min<long long>(count, tokens_left_)));
  for (long long i = 1; i <= count; ++i) {
    const long long d = ReadInRange({kind, i}, 0, INT_MAX);
    degrees.push_back(static_cast<int>(d));
    sum += d;
  }
}

// The number of edges E, once the two sides agree on it and it is in range.
int graph_reader::CheckDegreeSums() const {
  if (variable_sum_ != check_sum_) {
    throw refusal{"the variable degrees add up to " + std::to_string(variable_sum_) +
                  ", the check degrees to " + std::to_string(check_sum_)};
  }
  if (variable_sum_ > INT_MAX) {
    throw refusal{"the degrees give E = " + std::to_string(variable_sum_) +
                  " edges, out of range (0 to " + std::to_string(INT_MAX) + ")"};
  }
  return static_cast<int>(variable_sum_);
}

// True when variable rows come before the check rows: the rows hold 2E pairs
// (4E tokens), or more, which are then refused as left over. Fewer than E
// pairs are read as check rows that end early.
bool graph_reader::ChooseLayout(int E) const {
  const long long check_tokens = 2LL * E;
  if (tokens_left_ > check_tokens && tokens_left_ < 2 * check_tokens) {
    throw refusal{"the rows hold " + std::to_string(tokens_left_) +
                  " tokens, but the check rows alone take " + std::to_string(check_tokens) +
                  " and the variable rows with the check rows " + std::to_string(2 * check_tokens)};
  }
  return tokens_left_ >= 2 * check_tokens;
}

void graph_reader::ReadVariableRows(row_pairs& rows) {
  rows.node.resize(static_cast<std::size_t>(variable_sum_));
  rows.label.resize(static_cast<std::size_t>(variable_sum_));
  std::size_t p = 0;
  for (int v = 0; v < variable_count_; ++v) {
    for (int k = 1; k <= variable_degree_[v]; ++k, ++p) {
      rows.node[p] = static_cast<int>(ReadInRange({token_kind::check_of_variable_row, v + 1, k}, 1,
                                                  check_count_)) -
                     1;
      rows.label[p] = ReadLabel({token_kind::label_of_variable_row, v + 1, k});
    }
  }
}

// Edge j is the j-th pair of the check rows, so each check node's edges are
// its row's pairs in order.
void graph_reader::ReadCheckRows(bipartite_graph& graph) {
  // Rows that end early are refused before their E entries would be needed:
  // the room taken is bounded by the tokens there are.
  const auto room = static_cast<std::size_t>(std::min<long long>(graph.E, tokens_left_ / 2));
  for (std::vector<int>* v : {&graph.edge_variable, &graph.edge_check, &graph.edge_label}) {
    v->reserve(room);
  }
  graph.check_start.reserve(static_cast<std::size_t>(check_count_) + 1);
  for (int c = 0; c < check_count_; ++c) {
    graph.check_start.push_back(static_cast<int>(graph.edge_check.size()));
    for (int k = 1; k <= check_degree_[c]; ++k) {
      graph.edge_variable.push_back(
          static_cast<int>(
              ReadInRange({token_kind::variable_of_check_row, c + 1, k}, 1, variable_count_)) -
          1);
      graph.edge_check.push_back(c);
      graph.edge_label.push_back(ReadLabel({token_kind::label_of_check_row, c + 1, k}));
    }
  }
  graph.check_start.push_back(graph.E);
  graph.check_edges.resize(static_cast<std::size_t>(graph.E));
  for (int j = 0; j < graph.E; ++j) {
    graph.check_edges[j] = j;
  }
}

void graph_reader::RefuseLeftOver() {
  if (tokens_left_ == 0) {
    return;
  }
  while (IsBlank(static_cast<unsigned char>(text_[pos_]))) {
    ++pos_;
  }
  token_start_ = pos_;
  while (pos_ < text_.size() && !IsBlank(static_cast<unsigned char>(text_[pos_]))) {
    ++pos_;
  }
  throw refusal{AtToken() + "tokens left over after the check rows, from \"" + Shown(Token()) +
                "\""};
}

// An edge's far end and label as one sortable number.
long long PairKey(int node, int label) {
  return static_cast<long long>(node) * MAX_Q + label;
}

// Lists each variable node's edges in increasing edge number and refuses a
// node whose degree the check rows do not give it. With `keys`, also the key
// (check, label) of the edge at each position, gathered here in edge order
// where the edges' arrays are read in sequence.
void ListVariableEdges(const std::vector<int>& degree, bipartite_graph& graph,
                       std::vector<long long>* keys) {
  const auto N = static_cast<std::size_t>(graph.N);
  graph.variable_start.assign(N + 1, 0);
  for (const int v : graph.edge_variable) {
    ++graph.variable_start[v + 1];
  }
  for (std::size_t v = 0; v < N; ++v) {
    const int given = graph.variable_start[v + 1];
    if (given != degree[v]) {
      throw refusal{"the degree of variable node " + std::to_string(v + 1) + " is " +
                    std::to_string(degree[v]) + ", but the check rows give it " +
                    std::to_string(given) + " edges"};
    }
    graph.variable_start[v + 1] += graph.variable_start[v];
  }
  graph.variable_edges.resize(static_cast<std::size_t>(graph.E));
  if (keys != nullptr) {
    keys->resize(static_cast<std::size_t>(graph.E));
  }
  std::vector<int> cursor(graph.variable_start.begin(), graph.variable_start.end() - 1);
  for (int j = 0; j < graph.E; ++j) {
    const int position = cursor[graph.edge_variable[j]]++;
    graph.variable_edges[position] = j;
    if (keys != nullptr) {
      (*keys)[position] = PairKey(graph.edge_check[j], graph.edge_label[j]);
    }
  }
}

void graph_reader::RefuseDisagreement(int v, long long key, int in_row, int in_checks) const {
  const int label = static_cast<int>(key % MAX_Q);
  throw refusal{"variable row " + std::to_string(v + 1) +
                " disagrees with the check rows: edges to check " +
                std::to_string(key / MAX_Q + 1) + " with label " +
                std::to_string(WrittenLabel(label)) + ": " + std::to_string(in_row) +
                " in the row, " + std::to_string(in_checks) + " in the check rows"};
}

// Number of entries equal to `key` in a sorted list.
int CountKey(const std::vector<std::pair<long long, int>>& sorted, long long key) {
  const auto range =
      std::equal_range(sorted.begin(), sorted.end(), std::pair{key, INT_MIN},
                       [](const auto& a, const auto& b) { return a.first < b.first; });
  return static_cast<int>(range.second - range.first);
}

// Orders each variable node's edges as its row lists them. The row and the
// check rows must give the node the same pairs as multisets; the k-th copy of
// a repeated pair in the row takes the k-th such edge in edge order.
void graph_reader::MatchVariableRows(const row_pairs& rows, const std::vector<long long>& keys,
                                     bipartite_graph& graph) const {
  std::vector<std::pair<long long, int>> edges, row;  // (key, edge) and (key, row position)
  std::vector<int> ordered(graph.variable_edges.size());
  for (int v = 0; v < graph.N; ++v) {
    const int first = graph.variable_start[v];
    const int degree = graph.variable_start[v + 1] - first;
    edges.clear();
    row.clear();
    for (int k = 0; k < degree; ++k) {
      edges.emplace_back(keys[first + k], graph.variable_edges[first + k]);
      row.emplace_back(PairKey(rows.node[first + k], rows.label[first + k]), k);
    }
    std::sort(edges.begin(), edges.end());
    std::sort(row.begin(), row.end());
    for (int k = 0; k < degree; ++k) {
      if (edges[k].first != row[k].first) {
        const long long key = std::min(edges[k].first, row[k].first);
        RefuseDisagreement(v, key, CountKey(row, key), CountKey(edges, key));
      }
      ordered[first + row[k].second] = edges[k].second;
    }
  }
  graph.variable_edges = std::move(ordered);
}

void graph_reader::Read(graph_file& result) {
  if (static_cast<long long>(text_.size()) > MAX_GRAPH_FILE_BYTES) {
    throw refusal{"the file is larger than 256 MiB"};
  }
  tokens_left_ = CountTokens(text_);
  ReadHeader();
  ReadDegrees(token_kind::variable_degree, variable_count_, variable_degree_, variable_sum_);
  ReadDegrees(token_kind::check_degree, check_count_, check_degree_, check_sum_);
  bipartite_graph& graph = result.graph;
  graph.N = variable_count_;
  graph.M = check_count_;
  graph.E = CheckDegreeSums();
  const bool variable_rows_given = ChooseLayout(graph.E);
  row_pairs rows;
  if (variable_rows_given) {
    ReadVariableRows(rows);
  }
  ReadCheckRows(graph);
  RefuseLeftOver();
  std::vector<long long> keys;
  ListVariableEdges(variable_degree_, graph, variable_rows_given ? &keys : nullptr);
  if (variable_rows_given) {
    MatchVariableRows(rows, keys, graph);
  }
  graph.coset_symbol.assign(static_cast<std::size_t>(variable_count_), 0);
  graph.max_edges = std::move(variable_degree_);
  graph.max_edges.insert(graph.max_edges.end(), check_degree_.begin(), check_degree_.end());
  result.q = q_;
  result.polynomial = polynomial_;
}

// Appends integers separated by one blank within a line.
class line_writer {
 public:
  explicit line_writer(std::string& out) : out_(out) {}

  void Number(long long value) {
    if (!at_line_start_) {
      out_ += ' ';
    }
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
    at_line_start_ = false;
  }

  void Word(std::string_view word) {
    if (!at_line_start_) {
      out_ += ' ';
    }
    out_ += word;
    at_line_start_ = false;
  }

  void EndLine() {
    out_ += '\n';
    at_line_start_ = true;
  }

 private:
  std::string& out_;
  bool at_line_start_ = true;
};

// One row per node: the far end (from 1) and the label of each listed edge.
// The far ends are gathered in a loop of their own first: its independent
// loads overlap, where the formatting between them would wait for each.
void WriteRows(line_writer& line, int count, const std::vector<int>& start,
               const std::vector<int>& listed, const std::vector<int>& far_end,
               const std::vector<int>& label) {
  std::vector<int> listed_end(listed.size());
  std::vector<int> listed_label(listed.size());
  for (std::size_t p = 0; p < listed.size(); ++p) {
    listed_end[p] = far_end[listed[p]];
    listed_label[p] = label[listed[p]];
  }
  for (int i = 0; i < count; ++i) {
    for (int p = start[i]; p < start[i + 1]; ++p) {
      line.Number(listed_end[p] + 1);
      line.Number(listed_label[p]);
    }
    line.EndLine();
  }
}

}  // namespace

graph_file ReadGraphFile(std::string_view text, std::string_view name) {
  graph_file result;
  try {
    graph_reader(text).Read(result);
    result.ok = true;
  } catch (const refusal& r) {
    result.error = "Graph file " + std::string(name) + ": " + r.what + "\n";
  } catch (const std::bad_alloc&) {
    result.error = "Graph file " + std::string(name) + ": not enough memory for the graph\n";
  }
  if (!result.ok) {
    result.graph.Release();
    result.q = 0;
    result.polynomial = 0;
  }
  return result;
}

// A file beyond the limit comes with its first MAX_GRAPH_FILE_BYTES + 1
// bytes, which the reader refuses by their size.
graph_file LoadGraphFile(const std::string& path) {
  const bounded_read file = ReadBoundedFile(path, static_cast<std::size_t>(MAX_GRAPH_FILE_BYTES));
  if (file.status == bounded_read_status::no_writer) {
    graph_file result;
    result.error = "Cannot open the graph file " + path + ": a named pipe with no writer\n";
    return result;
  }
  if (file.status == bounded_read_status::cannot_open ||
      file.status == bounded_read_status::read_error) {
    graph_file result;
    result.error = "Cannot open the graph file " + path + ": " + file.reason + "\n";
    return result;
  }
  return ReadGraphFile(file.text, path);
}

std::string WriteGraphFile(const bipartite_graph& graph, int q, int polynomial) {
  std::string out;
  out.reserve(static_cast<std::size_t>(graph.N + graph.M) * 4 +
              static_cast<std::size_t>(graph.E) * 20);
  line_writer line(out);
  line.Number(graph.N);
  line.Number(graph.M);
  line.Number(q);
  if (polynomial != 0) {
    line.Word("polynomial");
    line.Number(polynomial);
  }
  line.EndLine();
  for (int v = 0; v < graph.N; ++v) {
    line.Number(graph.VariableDegree(v));
  }
  line.EndLine();
  for (int c = 0; c < graph.M; ++c) {
    line.Number(graph.CheckDegree(c));
  }
  line.EndLine();
  WriteRows(line, graph.N, graph.variable_start, graph.variable_edges, graph.edge_check,
            graph.edge_label);
  WriteRows(line, graph.M, graph.check_start, graph.check_edges, graph.edge_variable,
            graph.edge_label);
  return out;
}
