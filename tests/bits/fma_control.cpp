// SPDX-License-Identifier: BSD-3-Clause
//
// An ordinary a * b + c, compiled with the flags of the builds under test:
// on a CPU that can fuse, same_bits.sh requires a fused multiply-add here,
// so that the builds it compares are builds that do contract.
double multiplyAdd(const double a, const double b, const double c) {
  return a * b + c;
}
