// SPDX-License-Identifier: BSD-3-Clause
//
// What the processes of a balance exchange, through an Exchange whose calls
// are collective and made on the calling thread only:
//   void sum(std::int64_t* words, std::size_t count)  in place, over all
//   void max(double* values, std::size_t count)       in place, over all
//   void combine(std::int64_t* words, const Combined& layout)
//                                    in place, over all, each section of
//                                    words by its rule (internal/combine.h)
//   int rank() const, int size() const
//                                    this process's number, and how many
//                                    (for the agreement on the arguments,
//                                    internal/agreed_arguments.h)
// parcelon/balance/distributed.h makes one over MPI; OneProcess is a single
// process's, for the serial balance and for tests. Counts are 64-bit
// throughout: local and global point counts are std::size_t or
// std::int64_t, never int.
//
// Header-only and host-free.
#ifndef PARCELON_BALANCE_INTERNAL_EXCHANGE_H
#define PARCELON_BALANCE_INTERNAL_EXCHANGE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

#include "parcelon/balance/internal/combine.h"
#include "parcelon/threads/stop.h"

namespace KDTreeSpace {

// The Exchange of a single process: every sum and maximum over one process
// is its own value.
struct OneProcess {
  void sum(std::int64_t* /*words*/, std::size_t /*count*/) const {}
  void max(double* /*values*/, std::size_t /*count*/) const {}
  void combine(std::int64_t* /*words*/,
               const detail::Combined& /*layout*/) const {}
  int rank() const { return 0; }
  int size() const { return 1; }
};

namespace detail {

// Every process learns whether any ran out of memory (failed) or was asked
// to stop (stopped, or stop raised), and all throw alike: std::bad_alloc,
// else Interrupted. Collective.
template <typename Exchange>
void agreeOnFailure(Exchange& exchange, const bool failed, const bool stopped,
                    const StopRequest* stop) {
  std::array<double, 2> flags{failed ? 1.0 : 0.0, stopped ? 1.0 : 0.0};
  if (stop != nullptr && stop->requested()) {
    flags[1] = 1.0;
  }
  exchange.max(flags.data(), flags.size());
  if (flags[0] > 0) {
    throw std::bad_alloc();
  }
  if (flags[1] > 0) {
    throw Interrupted();
  }
}

}  // namespace detail

}  // namespace KDTreeSpace

#endif  // PARCELON_BALANCE_INTERNAL_EXCHANGE_H
