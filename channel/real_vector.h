// A growable array of doubles for the channel inputs and outputs.
#pragma once

struct real_vector {
  real_vector() = default;
  ~real_vector();
  real_vector(const real_vector&) = delete;
  real_vector& operator=(const real_vector&) = delete;

  double* elements = nullptr;
  int count = 0;

  // Keeps the array when count already equals n; otherwise releases it and,
  // for n > 0, allocates n doubles (contents undefined until written). Ends
  // the process with "Error allocating memory\n" when it cannot be had.
  void Resize(int n);
  void Release();
  double& operator[](int i) { return elements[i]; }
  const double& operator[](int i) const { return elements[i]; }
};
