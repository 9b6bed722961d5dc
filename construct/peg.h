// Progressive edge growth: a Tanner graph with planned node degrees whose
// every new edge goes to a check node as far as possible from its variable
// node.
#pragma once

#include "common/random.h"
#include "construct/degree_plan.h"
#include "construct/growing_graph.h"

// Places the variable nodes in the plan's order (increasing degree). A node's
// first edge goes to a check node of the lowest current degree; each further
// edge to a check node at the greatest distance from the node in the graph
// so far (one it cannot reach at all first); only check nodes below their
// planned degree are taken, ties go to the lowest current degree and then
// to a draw from `random`. No double edge is made: a node that can only be
// joined to its own check nodes ends the process with one message. Since
// degree-2 nodes come first and an unreachable check node is preferred, they
// form no cycle among themselves while there are fewer of them than check
// nodes. With `ace`, the farthest check nodes are first narrowed to those
// whose new edge closes the cycle of the largest approximate cycle
// extrinsic message degree (ACE: the sum of degree - 2 over the cycle's
// variable nodes, at their planned degrees, largest over the shortest paths).
growing_graph GrowEdges(const degree_plan& plan, xoshiro256ss_generator& random, bool ace = false);
