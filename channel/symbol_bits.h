// The binary image of a field symbol: how many bits a symbol of GF(q) has and
// which value each bit takes, bit 0 being the lowest of the symbol's value.
#pragma once

// m for q = 2^m (q >= 2), or 0 when q is not a power of two.
inline int FieldBits(int q) {
  if (q < 2 || (q & (q - 1)) != 0) {
    return 0;
  }
  int m = 0;
  while ((1 << m) < q) {
    ++m;
  }
  return m;
}

// Bit i of the symbol value v: 0 or 1.
inline int SymbolBit(int v, int i) {
  return (v >> i) & 1;
}
