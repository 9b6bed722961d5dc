// nbldpc::graph: graph files through the core's reader and writer, graphs
// from edge arrays, and the sparse rank.
#include "nbldpc/graph.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "code/graph_file.h"
#include "code/graph_rank.h"
#include "gf/galois_field.h"
#include "library/graph_data.h"
#include "library/library_state.h"
#include "nbldpc/error.h"

namespace nbldpc {

namespace {

// A reader's message without its line end.
std::string OneLine(std::string message) {
  // Removes all line ends at the back, not just one, and leaves those inside the message.
  while (!message.empty() && message.back() == '\n') {
    message.pop_back();
  }
  return message;
}

// Stands between the reader and FromFile(), so that only a file that was read without an error is
// turned into a graph.
graph_file Checked(graph_file file) {
  if (!file.ok) {
    throw error(OneLine(file.error));
  }
  return file;
}

// Writes all of `text` to descriptor fd; false on a failure (errno set).
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // write() may take only part of the text. The loop drops what was written and goes on with the
    // rest, so 10 bytes may go out as 6 and then 4.
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      // A signal interrupted the call before anything was written, so the same text is tried
      // again.
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

graph::graph(std::shared_ptr<const detail::graph_data> data) : data_(std::move(data)) {}

graph graph::FromFile(graph_file file) {
  auto data = std::make_shared<detail::graph_data>();
  // An unsupported size or polynomial throws here, before the graph is moved out of the file.
  data->field = &detail::LibraryField(file.q, file.polynomial);
  data->graph = std::move(file.graph);
  data->q = file.q;
  return graph(std::move(data));
}

graph graph::read(const std::string& path) {
  return FromFile(Checked(LoadGraphFile(path)));
}

graph graph::parse(std::string_view text, std::string_view name) {
  return FromFile(Checked(ReadGraphFile(text, name)));
}

graph::graph(int q, int variables, int checks, std::span<const edge> edges) {
  // Looked up first so that an unsupported q is refused before the labels are compared with it.
  const galois_field& core_field = detail::LibraryField(q);
  if (variables < 0 || checks < 0) {
    throw error("a graph needs counts of variable and check nodes that are not negative");
  }
  // The core counts edges in an int; 2^30 fits with room to spare.
  if (edges.size() > static_cast<std::size_t>(1) << 30) {
    throw error("too many edges for one graph");
  }
  auto data = std::make_shared<detail::graph_data>();
  data->q = q;
  data->field = &core_field;
  bipartite_graph& g = data->graph;
  g.N = variables;
  g.M = checks;
  g.E = static_cast<int>(edges.size());
  // One entry more than there are nodes, so that the edges of node v lie from start[v] up to, but
  // not including, start[v + 1], also for the last node.
  g.variable_start.assign(static_cast<std::size_t>(variables) + 1, 0);
  g.check_start.assign(static_cast<std::size_t>(checks) + 1, 0);
  for (std::size_t j = 0; j < edges.size(); ++j) {
    const edge& e = edges[j];
    if (e.variable < 0 || e.variable >= variables || e.check < 0 || e.check >= checks) {
      throw error("edge " + std::to_string(j) + " joins variable " + std::to_string(e.variable) +
                  " and check " + std::to_string(e.check) + ", outside a graph of " +
                  std::to_string(variables) + " variable and " + std::to_string(checks) +
                  " check nodes");
    }
    if (e.label <= 0 || e.label >= q) {
      throw error("edge " + std::to_string(j) + " has label " + std::to_string(e.label) +
                  ", not a nonzero element of GF(" + std::to_string(q) + ")");
    }
    // Degrees are counted one slot to the right, so that the running sums below turn them into
    // start offsets in place.
    ++g.variable_start[e.variable + 1];
    ++g.check_start[e.check + 1];
    g.edge_variable.push_back(e.variable);
    g.edge_check.push_back(e.check);
    g.edge_label.push_back(e.label);
  }
  g.max_edges.reserve(static_cast<std::size_t>(variables) + checks);
  for (int v = 0; v < variables; ++v) {
    // The slot still holds the plain degree here and must be copied before the sum overwrites it.
    // Degrees 2, 0, 3 are stored as 0 2 0 3 and become the starts 0 2 2 5. The check degrees
    // follow the variable degrees in max_edges, so check c is at variables + c.
    g.max_edges.push_back(g.variable_start[v + 1]);
    g.variable_start[v + 1] += g.variable_start[v];
  }
  for (int c = 0; c < checks; ++c) {
    g.max_edges.push_back(g.check_start[c + 1]);
    g.check_start[c + 1] += g.check_start[c];
  }
  g.variable_edges.assign(edges.size(), 0);
  g.check_edges.assign(edges.size(), 0);
  // Moving write positions, one per node, copied from the starts so that the starts themselves
  // stay intact.
  std::vector<int> variable_fill(g.variable_start.begin(), g.variable_start.end() - 1);
  std::vector<int> check_fill(g.check_start.begin(), g.check_start.end() - 1);
  for (int j = 0; j < g.E; ++j) {
    // Edges are placed in ascending j, so each node lists its edges in the order the caller gave
    // them.
    g.variable_edges[variable_fill[g.edge_variable[j]]++] = j;
    g.check_edges[check_fill[g.edge_check[j]]++] = j;
  }
  g.coset_symbol.assign(static_cast<std::size_t>(variables), 0);
  // Set last, when the graph is complete; from here on it is shared as const.
  data_ = std::move(data);
}

int graph::q() const {
  return data_->q;
}
nbldpc::field graph::field() const {
  // Passes the polynomial on, so that a graph over a polynomial other than the default gives a
  // field with the same arithmetic.
  return nbldpc::field(data_->q, data_->field->polynomial());
}
int graph::variables() const {
  return data_->graph.N;
}
int graph::checks() const {
  return data_->graph.M;
}
int graph::edge_count() const {
  return data_->graph.E;
}

std::vector<edge> graph::edges() const {
  const bipartite_graph& g = data_->graph;
  std::vector<edge> result(static_cast<std::size_t>(g.E));
  for (int j = 0; j < g.E; ++j) {
    result[j] = {g.edge_variable[j], g.edge_check[j], g.edge_label[j]};
  }
  return result;
}

std::string graph::text() const {
  const galois_field& f = *data_->field;
  // The default polynomial is passed as 0, the same convention LibraryField() uses.
  return WriteGraphFile(data_->graph, data_->q, f.HasDefaultPolynomial() ? 0 : f.polynomial());
}

// Writes a temporary file beside the target and renames it into place, so that a failure part way
// leaves an existing file at path unchanged. Being in the same directory keeps the rename within
// one file system.
void graph::write(const std::string& path) const {
  const std::string content = text();
  std::string temporary = path + ".XXXXXX";
  // mkstemp() replaces the X's in the string itself, which therefore holds the real name for the
  // rename and the unlinks below.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    throw error("Cannot write the graph file " + path + ": " + std::strerror(errno));
  }
  // mkstemp() creates the file readable by its owner alone; the mode is widened once the content
  // is written.
  const bool written = WriteAll(fd, content) && ::fchmod(fd, 0644) == 0;
  // Saved at once because close() may change errno.
  const int write_error = errno;
  // close() is called whether or not the write succeeded, and its own failure counts too. If both
  // fail, the earlier error is the one reported.
  if (::close(fd) != 0 || !written) {
    const int reason = written ? errno : write_error;
    ::unlink(temporary.c_str());
    throw error("Cannot write the graph file " + path + ": " + std::strerror(reason));
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved before unlink(), which may overwrite errno.
    const int reason = errno;
    ::unlink(temporary.c_str());
    throw error("Cannot write the graph file " + path + ": " + std::strerror(reason));
  }
}

int graph::rank() const {
  return GraphRank(data_->graph, *data_->field);
}

double graph::true_rate() const {
  return TrueRateOf(data_->graph, *data_->field);
}

}  // namespace nbldpc
