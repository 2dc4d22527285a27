// SPDX-License-Identifier: BSD-3-Clause
//
// How the load balance sums the loads of its points. Every load sum of the
// balance (a node's load, the lower loads its cut compares, the parts'
// loads) is the exact sum of its terms, rounded once to the nearest double,
// ties to even: it depends on which points it holds, never on their order,
// on the threads or on how partial sums were merged.
//
// - UnitLoads: no loads given, every point weighs 1; a sum is an exact
//   count, which converts to the nearest double.
// - PointLoads: one load per point; a sum is an ExactSum.
//
// Both give a Sum type with a zero (Sum{}), add (a point's load), merge,
// subtract (exact), and value (the rounded sum), load (a point's),
// values (the loads as passed, null for none), and prefetch (a point's
// load, ahead of a pass's use).
//
// Header-only and host-free.
#ifndef PARCELON_BALANCE_INTERNAL_LOADS_H
#define PARCELON_BALANCE_INTERNAL_LOADS_H

#include <cstddef>
#include <cstdint>

#include "parcelon/geometry/internal/exact_sum.h"

namespace KDTreeSpace {

// Asks for the cache line at address ahead of its use.
inline void prefetchRead(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// Loads of 1: sums are counts.
class UnitLoads {
 public:
  using Sum = std::uint64_t;
  // Sums of a pass over points are counts of positions: nothing to add.
  static constexpr bool kCounts = true;

  void add(Sum& sum, std::size_t /*point*/) const { ++sum; }
  static void merge(Sum& into, const Sum& other) { into += other; }
  static void subtract(Sum& from, const Sum& other) { from -= other; }
  static double value(const Sum& sum) { return static_cast<double>(sum); }
  double load(std::size_t /*point*/) const { return 1.0; }
  // The loads as passed: none.
  const double* values() const { return nullptr; }
  void prefetch(std::size_t /*point*/) const {}
};

// One load per point, summed exactly.
class PointLoads {
 public:
  using Sum = ExactSum;
  static constexpr bool kCounts = false;

  // Reads the loads of points 0, 1, ... from loads.
  explicit PointLoads(const double* loads) : m_loads(loads) {}

  void add(Sum& sum, const std::size_t point) const {
    sum.add(m_loads[point]);
  }
  static void merge(Sum& into, const Sum& other) { into.add(other); }
  static void subtract(Sum& from, const Sum& other) { from.subtract(other); }
  static double value(const Sum& sum) { return sum.value(); }
  double load(const std::size_t point) const { return m_loads[point]; }
  // The loads as passed.
  const double* values() const { return m_loads; }
  // Asks for the point's load ahead of its use (a pass reads them out of
  // order).
  void prefetch(const std::size_t point) const {
    prefetchRead(m_loads + point);
  }

 private:
  const double* m_loads;
};

// Returns the rounded exact sum a + b.
template <typename Loads>
double roundedSum(const typename Loads::Sum& a, const typename Loads::Sum& b) {
  typename Loads::Sum sum = a;
  Loads::merge(sum, b);
  return Loads::value(sum);
}

}  // namespace KDTreeSpace

#endif  // PARCELON_BALANCE_INTERNAL_LOADS_H
