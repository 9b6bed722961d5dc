// The memory this process may still take: what the system reports available,
// bounded by the process's control group and its resource limits, so that a
// run too large for it is refused with a message instead of being ended by
// the system while its arrays are first written.
#pragma once

// Bytes still available, or +infinity when nothing bounds them or the system
// does not say.
double AvailableMemoryBytes();
