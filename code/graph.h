// The random bipartite (Tanner) graph of one run: variable nodes, check nodes
// and labelled edges, and the node lists through which the decoder sweeps.
#pragma once

#include "code/mapping.h"
#include "gf/gfq.h"
#include "message/message.h"

class Channel;
struct decoder_workspace;
struct edge;

// Common part of both node kinds. `edges` is the node's slice of the graph's
// shared edge-pointer buffer, with room for MaxEdges entries.
class node {
 public:
  node() = default;
  virtual ~node() = default;
  node(const node&) = delete;
  node& operator=(const node&) = delete;

  int id = 0;
  int degree = -1;  // -1: no slice assigned yet
  edge** edges = nullptr;
  int MaxEdges = 0;

  // The node at the far end of edge i, for i in [0, degree).
  virtual node* Neighbor(int i) = 0;

  // Appends e to the slice. Ends the process when no slice is assigned; an
  // edge beyond MaxEdges is not stored (warning, degree stays MaxEdges).
  void AttachEdge(edge* e);
};

class check_node : public node {
 public:
  node* Neighbor(int i) override;

  // Writes the leftbound message of every edge from the rightbound messages of
  // the others, in the transform domain. Does nothing when q_is_prime is set.
  // `workspace` must hold room for at least `degree` messages per array.
  void Update(decoder_workspace& workspace);
};

class variable_node : public node {
 public:
  node* Neighbor(int i) override;

  int decision = 0;
  GFq coset_symbol;
  const mapping* mapping_ptr = nullptr;  // the code's symbol mapping
  message channel_message;
  message app_message;

  // True when one of the attached edges already ends at check node c.
  bool IsConnectedTo(const check_node* c) const;

  // Sets channel_message, app_message and the rightbound message of every
  // attached edge from channel output y.
  void InitFromChannelOutput(Channel& channel, double y);

  // Writes into `result` the normalised product of channel_message and the
  // leftbound messages of every edge but position `excluded` (-1: none).
  // Empty leftbound messages count as all ones.
  void CombineExcept(int excluded, message& result) const;
  // New rightbound message on every edge, then Decide().
  void Update(decoder_workspace& workspace);
  // app_message from all edges, and its hard decision.
  void Decide(decoder_workspace& workspace);
};

struct edge {
  variable_node* variable = nullptr;
  check_node* check = nullptr;
  message leftbound;   // check to variable
  message rightbound;  // variable to check
  GFq label;           // nonzero
};

// The graph of the current run. Arrays are sized by the planned counts; N, M
// and E are the realised counts, which may be smaller.
class bipartite_graph {
 public:
  bipartite_graph() = default;
  ~bipartite_graph();
  bipartite_graph(const bipartite_graph&) = delete;
  bipartite_graph& operator=(const bipartite_graph&) = delete;

  int N = 0;
  int M = 0;
  int E = 0;
  variable_node* variable_nodes = nullptr;
  check_node* check_nodes = nullptr;
  edge* edges = nullptr;
  edge** edge_pointers = nullptr;

  // Replaces the graph by a new random one with about N variable nodes.
  // The degree tables end with -1; `p_mapping` is stored in every variable
  // node. Ends the process when the distributions or N cannot give a graph,
  // or when memory cannot be had.
  void Generate(int p_N, const int* lambda_degree, const double* lambda_weight,
                const int* rho_degree, const double* rho_weight, const mapping* p_mapping);

  // Frees the four arrays and sets the counts to 0.
  void Release();
};

// Pointers to the nodes of one kind that the decoder visits, in order.
template <class Node>
class node_list {
 public:
  node_list() = default;
  ~node_list() { Clear(); }
  node_list(const node_list&) = delete;
  node_list& operator=(const node_list&) = delete;

  int count = 0;
  int capacity = 0;
  Node** items = nullptr;

  // Lists the first n records of `nodes`, renumbering their id to 0 .. n-1.
  void ListAll(Node* nodes, int n);
  // Lists those of the first n records whose degree is not 0, renumbering
  // their id to their position in the list.
  void ListConnected(Node* nodes, int n);
  void Clear();

  Node& operator[](int i) const { return *items[i]; }

 private:
  void Allocate(int n);
};

extern template class node_list<variable_node>;
extern template class node_list<check_node>;
