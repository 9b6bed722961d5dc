// The AVX-512 build of the log-domain variable node's sums and cut: its
// functions are compiled for AVX-512 by attribute, and called only where the
// processor has it.
#include "decoder/log_domain_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

// Processes messages of q doubles eight at a time, with a lane mask for the last partial block, so
// that no entry past q is read or written. A variable node's visit first forms its sums, then
// takes the group minima of each outgoing message; their smallest value and a bound derived from
// them drive the subtraction and cut, while the a-posteriori message only has its smallest entry
// subtracted. Functions that meet NaN or infinity return false, and the caller falls back to the
// plain code. No state is kept between calls; scratch space comes from the caller.
#define NBLDPC_AVX512 __attribute__((target("avx512f,popcnt,bmi")))

namespace {

// The lanes of an 8-entry block starting at `base` that lie below `end`.
NBLDPC_AVX512 __mmask8 LanesBelow(int base, int end) {
  // With q = 20 and base = 16, n is 4 and the mask is 0x0f; a base at or past the end gives 0.
  const int n = end - base;
  return n >= 8 ? static_cast<__mmask8>(0xff)
                : static_cast<__mmask8>(n <= 0 ? 0 : (1u << static_cast<unsigned>(n)) - 1u);
}

// Counts the zero entries of one block (`tied`, starting at `base`) and notes
// the index of the first zero met so far.
NBLDPC_AVX512 void NoteZeros(__mmask8 tied, int base, int& zeros, int& first_zero) {
  // Blocks must come in increasing order with first_zero starting at -1, or the lowest index is
  // lost. A mask of 0b0110 at base 8 notes 9 and adds 2 zeros.
  if (tied != 0 && first_zero < 0) {
    first_zero = base + __builtin_ctz(static_cast<unsigned>(tied));
  }
  zeros += __builtin_popcount(static_cast<unsigned>(tied));
}

// Each candidate's place in the order by (ratio, index): the candidates of
// smaller ratio, and those of equal ratio and smaller index, before it. The
// places are a permutation, so the first nm are written exactly once.
NBLDPC_AVX512 void PlaceByRank(const double* value, const int* symbol, int count, int nm,
                               double* out_value, int* out_symbol) {
  for (int i = 0; i < count; ++i) {
    const __m512d v = _mm512_set1_pd(value[i]);
    int rank = 0;
    for (int base = 0; base < count; base += 8) {
      const __mmask8 lanes = LanesBelow(base, count);
      const __m512d block = _mm512_maskz_loadu_pd(lanes, value + base);
      const __mmask8 less = _mm512_mask_cmp_pd_mask(lanes, block, v, _CMP_LT_OQ);
      // Only lanes before i count as equal, which breaks ties by index: values 3, 1, 3 get ranks
      // 1, 0, 2.
      const __mmask8 equal = _mm512_mask_cmp_pd_mask(LanesBelow(base, i), block, v, _CMP_EQ_OQ);
      rank += __builtin_popcount(static_cast<unsigned>(less)) +
              __builtin_popcount(static_cast<unsigned>(equal));
    }
    // More than nm candidates may arrive; those ranked nm or later are dropped. Fewer than nm
    // would leave the end of the output unwritten.
    if (rank < nm) {
      out_value[rank] = value[i];
      out_symbol[rank] = symbol[i];
    }
  }
}

// to = from + add over q entries (to may be from).
NBLDPC_AVX512 void AddInto(const double* from, const double* add, int q, double* to) {
  for (int base = 0; base < q; base += 8) {
    const __mmask8 lanes = LanesBelow(base, q);
    const __m512d sum = _mm512_add_pd(_mm512_maskz_loadu_pd(lanes, from + base),
                                      _mm512_maskz_loadu_pd(lanes, add + base));
    _mm512_mask_storeu_pd(to + base, lanes, sum);
  }
}

// The lanes of v that hold a finite number (v - v is 0 exactly there).
NBLDPC_AVX512 __mmask8 FiniteLanes(__m512d v) {
  return _mm512_cmp_pd_mask(_mm512_sub_pd(v, v), _mm512_setzero_pd(), _CMP_EQ_OQ);
}

}  // namespace

NBLDPC_AVX512 void VariableSumsAvx512(int q, int degree, const double* channel,
                                      const double* const* incoming, double* const* outgoing,
                                      double* app) {
  // Each outgoing message first holds the prefix sum before its own edge, so the next one needs a
  // single addition. For degree 3 they start as channel, channel + in_0 and channel + in_0 + in_1.
  const double* prefix = channel;
  for (int j = 0; j < degree; ++j) {
    if (j == 0) {
      for (int base = 0; base < q; base += 8) {
        const __mmask8 lanes = LanesBelow(base, q);
        _mm512_mask_storeu_pd(outgoing[0] + base, lanes,
                              _mm512_maskz_loadu_pd(lanes, prefix + base));
      }
    } else {
      AddInto(prefix, incoming[j - 1], q, outgoing[j]);
    }
    prefix = outgoing[j];
  }
  // Must run before the loop below, which turns the last prefixes into finished outgoing messages.
  if (degree > 0) {
    AddInto(prefix, incoming[degree - 1], q, app);
  }
  for (int j = 0; j < degree; ++j) {
    // The later messages are added one by one, not as a shared suffix sum, because regrouping
    // floating-point additions could change the rounding.
    for (int i = j + 1; i < degree; ++i) {
      AddInto(outgoing[j], incoming[i], q, outgoing[j]);
    }
  }
}

NBLDPC_AVX512 bool GroupMinimaAvx512(const double* m, int q, int nm, double* minima) {
  bool finite = true;
  for (int g = 0; g < nm; g += 8) {
    __m512d low = _mm512_loadu_pd(m + g);
    // A failed check does not stop the scan, but the minima are then not to be used.
    finite = finite && FiniteLanes(low) == 0xff;
    int x = g + nm;
    for (; x + 8 <= q; x += nm) {
      const __m512d v = _mm512_loadu_pd(m + x);
      finite = finite && FiniteLanes(v) == 0xff;
      // The operand order matters: on equal values the instruction returns its second operand, so
      // low stays, as in the plain comparison v < low.
      low = _mm512_maskz_min_pd(0xff, v, low);
    }
    // At most one partial block remains, since the stride nm is at least 8. With q = 20 and nm = 8
    // it covers entries 16 to 19.
    if (x < q) {
      const __mmask8 lanes = LanesBelow(x, q);
      const __m512d v = _mm512_maskz_loadu_pd(lanes, m + x);
      finite = finite && (FiniteLanes(v) & lanes) == lanes;
      low = _mm512_mask_min_pd(low, lanes, v, low);
    }
    _mm512_storeu_pd(minima + g, low);
  }
  return finite;
}

NBLDPC_AVX512 bool SubtractSmallestAvx512(double* m, int q, int& ties, int& first) {
  const __m512d inf = _mm512_set1_pd(__builtin_inf());
  __m512d low = inf;
  for (int base = 0; base < q; base += 8) {
    const __mmask8 lanes = LanesBelow(base, q);
    // Lanes past q are filled with infinity so they cannot win the minimum; the finite check has
    // to mask them out for the same reason.
    const __m512d v = _mm512_mask_loadu_pd(inf, lanes, m + base);
    if ((FiniteLanes(v) & lanes) != lanes) {
      // Nothing has been stored yet, so the caller can still run the plain subtraction on the
      // original entries.
      return false;
    }
    low = _mm512_maskz_min_pd(0xff, v, low);
  }
  double lanes_low[8];
  _mm512_storeu_pd(lanes_low, low);
  double smallest = lanes_low[0];
  for (int l = 1; l < 8; ++l) {
    smallest = lanes_low[l] < smallest ? lanes_low[l] : smallest;
  }
  const __m512d subtracted = _mm512_set1_pd(smallest);
  const __m512d zero = _mm512_setzero_pd();
  int zeros = 0;
  int first_zero = -1;
  for (int base = 0; base < q; base += 8) {
    const __mmask8 lanes = LanesBelow(base, q);
    const __m512d v = _mm512_sub_pd(_mm512_maskz_loadu_pd(lanes, m + base), subtracted);
    _mm512_mask_storeu_pd(m + base, lanes, v);
    const __mmask8 tied = _mm512_mask_cmp_pd_mask(lanes, v, zero, _CMP_EQ_OQ);
    NoteZeros(tied, base, zeros, first_zero);
  }
  ties = zeros;
  first = first_zero < 0 ? 0 : first_zero;
  return true;
}

bool LogKernelsAvx512Available() {
  // All three features named in the target attribute are tested, since the compiler may use any of
  // them in these functions.
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("bmi");
}

NBLDPC_AVX512 void SubtractAndCutAvx512(double* m, int q, double smallest, double bound, int nm,
                                        double* out_value, int* out_symbol, int& ties, int& first,
                                        double* candidate_value, int* candidate_symbol) {
  const __m512d low = _mm512_set1_pd(smallest);
  const __m512d within = _mm512_set1_pd(bound);
  const __m512d zero = _mm512_setzero_pd();
  const __m512i step = _mm512_set1_epi32(8);
  __m512i index = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  int count = 0;
  int zeros = 0;
  int first_zero = -1;
  for (int base = 0; base < q; base += 8) {
    const __mmask8 lanes = LanesBelow(base, q);
    const __m512d entry = _mm512_sub_pd(_mm512_maskz_loadu_pd(lanes, m + base), low);
    _mm512_mask_storeu_pd(m + base, lanes, entry);
    // The comparison follows the subtraction, so the bound must be on the reduced scale: with
    // smallest 2 and a largest group minimum of 5, the bound is 3.
    const __mmask8 kept = _mm512_mask_cmp_pd_mask(lanes, entry, within, _CMP_LE_OQ);
    const __mmask8 tied = _mm512_mask_cmp_pd_mask(lanes, entry, zero, _CMP_EQ_OQ);
    // Kept entries are packed together in symbol order, so the tie-break by index in PlaceByRank
    // is also one by symbol.
    _mm512_mask_compressstoreu_pd(candidate_value + count, kept, entry);
    // Only the low eight of the sixteen index lanes are used; the widened mask has zeros above
    // them.
    _mm512_mask_compressstoreu_epi32(candidate_symbol + count, static_cast<__mmask16>(kept), index);
    count += __builtin_popcount(static_cast<unsigned>(kept));
    NoteZeros(tied, base, zeros, first_zero);
    index = _mm512_add_epi32(index, step);
  }
  ties = zeros;
  first = first_zero < 0 ? 0 : first_zero;
  PlaceByRank(candidate_value, candidate_symbol, count, nm, out_value, out_symbol);
}

#else

// Keeps the workspace's avx512 flag off, so the node updates take the plain code.
bool LogKernelsAvx512Available() {
  return false;
}

void SubtractAndCutAvx512(double*, int, double, double, int, double*, int*, int&, int&, double*,
                          int*) {}

#endif
