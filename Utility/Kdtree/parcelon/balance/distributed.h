// SPDX-License-Identifier: BSD-3-Clause
//
// The load balance over MPI, and the move of every point to its part's
// rank: the only header of the library that includes mpi.h.
//
// balanceLoadDistributed is balanceLoad (parcelon/balance/balance.h) for points
// shared among the ranks of a communicator: the same regions on every
// rank, bit for bit those of the balance of the union of all ranks' points
// by the rule of parcelon/balance/internal/level.h, for any number of ranks and any
// distribution of the points, ranks without points included. A rank holds
// its own points and O(m) values; the rounds of communication follow the
// tree's depth, every node of a level served by the same reductions.
//
// What a call moves, a rank (internal/level_search.h): about ten
// collectives to agree on the arguments, then for each of the tree's
// ceil(log2 m) levels two small agreements on failure, one collective of
// the level's summaries (8 (w + 2 dim) bytes a node, w 1 for loads of 1,
// 1 + chunks with loads) and its search rounds, one collective each: 3 to
// 5 rounds where the level's n nodes hold 10^3 to 10^7 points and get
// min(4096, binBudget / n) bins, more once n nears the budget and the bins
// of a node fall to 4. A round carries at most the budget's bins, about
// log2(c) / 8 bytes a bin of c points (with loads, a third as many bins,
// each with 4 or 8 bytes of units), and some 50 to 200 bytes for each
// node in its final round. The calls and bytes grow with m (the levels,
// and the nodes of each) and slowly with N (log c), never with the number
// of ranks P; each collective's time grows as log P. For N = 10^7 and
// m = 1000: some 80 collectives, 0.8 MB (1.5 MB with loads).
//
// Only the calling thread calls MPI (MPI_THREAD_FUNNELED is enough); the
// threads of the options share each rank's own passes over its points.
// Errors never leave a rank waiting in a collective: the ranks first agree
// on the input, then every rank throws the same exception.
//
// Build with MPI's compile flags (mpicxx --showme:compile) and
// OMPI_SKIP_MPICXX / MPICH_SKIP_MPICXX, which keep MPI's old C++ bindings
// out; the target Parcelon::kdtree_balance_mpi brings both.
#ifndef PARCELON_BALANCE_DISTRIBUTED_H
#define PARCELON_BALANCE_DISTRIBUTED_H

#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "parcelon/balance/internal/exchange.h"
#include "parcelon/balance/internal/kept.h"
#include "parcelon/balance/internal/level.h"
#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/options.h"
#include "parcelon/balance/previous.h"
#include "parcelon/balance/report.h"
#include "parcelon/geometry/internal/exact_sum.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

namespace detail {

// Most elements of one MPI call: counts are int.
constexpr std::size_t kMpiPiece = std::size_t{1} << 28;

// The attribute key of the datatypes of MpiExchange::combine: their
// layout. One for the process, made on first use.
inline int combinedLayoutKey() {
  static const int key = [] {
    int made = MPI_KEYVAL_INVALID;
    MPI_Type_create_keyval(MPI_TYPE_NULL_COPY_FN, MPI_TYPE_NULL_DELETE_FN,
                           &made, nullptr);
    return made;
  }();
  return key;
}

// The MPI operation of Exchange::combine: combineWords for each buffer,
// its layout read from the datatype (a local call, allowed in an
// operation).
inline void combineOperation(void* in, void* inout, int* count,
                             MPI_Datatype* type) {
  void* attribute = nullptr;
  int found = 0;
  MPI_Type_get_attr(*type, combinedLayoutKey(), &attribute, &found);
  const auto& layout = *static_cast<const Combined*>(attribute);
  for (int i = 0; i < *count; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * layout.words();
    combineWords(layout, static_cast<const std::int64_t*>(in) + at,
                 static_cast<std::int64_t*>(inout) + at);
  }
}

// A committed datatype of words 64-bit integers, for any count: pieces of
// kMpiPiece, then the rest.
inline MPI_Datatype wholeBuffer(const std::size_t words) {
  MPI_Datatype type = MPI_DATATYPE_NULL;
  if (words <= kMpiPiece) {
    MPI_Type_contiguous(static_cast<int>(words), MPI_INT64_T, &type);
  } else {
    MPI_Datatype piece = MPI_DATATYPE_NULL;
    MPI_Type_contiguous(static_cast<int>(kMpiPiece), MPI_INT64_T, &piece);
    std::array<int, 2> counts{static_cast<int>(words / kMpiPiece),
                              static_cast<int>(words % kMpiPiece)};
    std::array<MPI_Aint, 2> offsets{
        0, static_cast<MPI_Aint>((words - words % kMpiPiece) *
                                 sizeof(std::int64_t))};
    std::array<MPI_Datatype, 2> types{piece, MPI_INT64_T};
    MPI_Type_create_struct(2, counts.data(), offsets.data(), types.data(),
                           &type);
    MPI_Type_free(&piece);
  }
  MPI_Type_commit(&type);
  return type;
}

// Words of sums from which a combine sends them apart (256 KB).
constexpr std::size_t kSeparateSums = std::size_t{1} << 15;

// The level balance's Exchange over a communicator: reductions in place,
// in pieces that int counts can hold.
class MpiExchange {
 public:
  explicit MpiExchange(MPI_Comm comm) : m_comm(comm) {}

  void sum(std::int64_t* words, const std::size_t count) const {
    for (std::size_t at = 0; at < count; at += kMpiPiece) {
      MPI_Allreduce(MPI_IN_PLACE, words + at, piece(count - at), MPI_INT64_T,
                    MPI_SUM, m_comm);
    }
  }

  void max(double* values, const std::size_t count) const {
    for (std::size_t at = 0; at < count; at += kMpiPiece) {
      MPI_Allreduce(MPI_IN_PLACE, values + at, piece(count - at), MPI_DOUBLE,
                    MPI_MAX, m_comm);
    }
  }

  // One collective for the buffer: it goes as one element of a datatype
  // of its own, which carries the layout to the operation
  // (combineOperation), so that the operation sees whole buffers. A sum
  // section of kSeparateSums words or more goes first, as a plain MPI_SUM
  // that MPI may split and pipeline, which one element forbids.
  void combine(std::int64_t* words, const Combined& layout) const {
    Combined rest = layout;
    if (layout.sums >= kSeparateSums) {
      sum(words, layout.sums);
      words += layout.sums;
      rest.sums = 0;
    }
    if (rest.words() == 0) {
      return;
    }
    MPI_Datatype buffer = wholeBuffer(rest.words());
    MPI_Type_set_attr(buffer, combinedLayoutKey(), &rest);
    MPI_Op operation = MPI_OP_NULL;
    MPI_Op_create(combineOperation, 1, &operation);
    MPI_Allreduce(MPI_IN_PLACE, words, 1, buffer, operation, m_comm);
    MPI_Op_free(&operation);
    MPI_Type_free(&buffer);
  }

  void maxWords(std::int64_t* words, const std::size_t count) const {
    MPI_Allreduce(MPI_IN_PLACE, words, piece(count), MPI_INT64_T, MPI_MAX,
                  m_comm);
  }

  int rank() const {
    int r = 0;
    MPI_Comm_rank(m_comm, &r);
    return r;
  }

  int size() const {
    int p = 0;
    MPI_Comm_size(m_comm, &p);
    return p;
  }

  MPI_Comm comm() const { return m_comm; }

  static int piece(const std::size_t left) {
    return static_cast<int>(std::min(left, kMpiPiece));
  }

 private:
  MPI_Comm m_comm;
};

// Agrees on the first fault of the ranks: every rank throws
// std::invalid_argument with the message of the lowest-numbered rank that
// has one (what, or null for none); returns when none has.
inline void agreeOnFault(const MpiExchange& exchange, const std::string& what,
                         const bool faulty) {
  const int ranks = exchange.size();
  std::int64_t lowest = faulty ? ranks - exchange.rank() : 0;
  exchange.maxWords(&lowest, 1);
  if (lowest == 0) {
    return;
  }
  const int root = ranks - static_cast<int>(lowest);
  std::array<char, 512> message{};
  if (exchange.rank() == root) {
    std::strncpy(message.data(), what.c_str(), message.size() - 1);
  }
  MPI_Bcast(message.data(), static_cast<int>(message.size()), MPI_CHAR, root,
            exchange.comm());
  throw std::invalid_argument(message.data());
}

// Tells, on every rank, whether values (count of them, count the same on
// every rank) are rank 0's bit for bit. Uses no heap: rank 0's values come
// in pieces through a buffer on the stack.
inline bool sameAsRankZero(const MpiExchange& exchange, const double* values,
                           const std::size_t count) {
  std::array<double, 1024> piece{};
  bool same = true;
  for (std::size_t at = 0; at < count; at += piece.size()) {
    const std::size_t n = std::min(piece.size(), count - at);
    if (exchange.rank() == 0) {
      std::copy_n(values + at, n, piece.begin());
    }
    MPI_Bcast(piece.data(), static_cast<int>(n), MPI_DOUBLE, 0,
              exchange.comm());
    same = same && std::memcmp(piece.data(), values + at,
                               n * sizeof(double)) == 0;
  }
  return same;
}

// What the ranks sum of their LoadFacts: ExactSum's chunks, then the
// count; and what they take the largest of: the exponents (the lowest
// negated), whether any passed loads, and two flags.
struct AgreedFacts {
  LoadFacts facts;
  bool mismatch = false;
  bool outOfMemory = false;
};

inline AgreedFacts agreeOnFacts(const MpiExchange& exchange,
                                const LoadFacts& local, const bool mismatch,
                                const bool outOfMemory) {
  std::array<std::int64_t, ExactSum::kChunks + 1> sums{};
  const ExactSum::Chunks chunks = local.total.normalizedChunks();
  std::copy(chunks.begin(), chunks.end(), sums.begin());
  sums[ExactSum::kChunks] = static_cast<std::int64_t>(local.count);
  exchange.sum(sums.data(), sums.size());
  std::array<std::int64_t, 5> largest{
      -static_cast<std::int64_t>(local.lowestExponent),
      local.highestExponent, local.loads ? 1 : 0, mismatch ? 1 : 0,
      outOfMemory ? 1 : 0};
  exchange.maxWords(largest.data(), largest.size());
  AgreedFacts agreed;
  ExactSum::Chunks total{};
  std::copy_n(sums.begin(), ExactSum::kChunks, total.begin());
  agreed.facts.total = ExactSum::fromChunks(total);
  agreed.facts.count = static_cast<std::uint64_t>(sums[ExactSum::kChunks]);
  agreed.facts.lowestExponent = static_cast<int>(-largest[0]);
  agreed.facts.highestExponent = static_cast<int>(largest[1]);
  agreed.facts.loads = largest[2] != 0;
  agreed.mismatch = largest[3] != 0;
  agreed.outOfMemory = largest[4] != 0;
  return agreed;
}

// The threads of each rank: threads, or for 0 the default count shared
// among the ranks of this machine. Collective.
inline unsigned threadsPerRank(const MpiExchange& exchange,
                               const unsigned threads) {
  MPI_Comm node = MPI_COMM_NULL;
  MPI_Comm_split_type(exchange.comm(), MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL,
                      &node);
  int sharing = 1;
  MPI_Comm_size(node, &sharing);
  MPI_Comm_free(&node);
  if (threads > 0) {
    return threads;
  }
  return std::max(1u, defaultThreadCount() / static_cast<unsigned>(
                                                 std::max(sharing, 1)));
}

}  // namespace detail

// Divides the box bounds into parts regions, region i for part i, balancing
// the load of the points of all ranks of comm: balanceLoad's arguments after
// the communicator. parts, bounds, dim, weights and options (its cut rule,
// previous regions, tolerance and binBudget) must be the same on every
// rank; points (count x dim, column-major), count, loads (or null for loads
// of 1, whatever the other ranks pass), owners (or null) and report (or
// null) are this rank's own. Every rank gets all the regions and the
// report, the same bits; owners as balanceLoad writes them. Threads:
// options.balance.threads per rank, 0 meaning the default count shared
// among the ranks of one machine.
//
// Collective. Throws, on every rank alike: std::invalid_argument with the
// message of the lowest-numbered rank whose arguments balanceLoad would
// refuse, or, when none would, for arguments that differ between ranks
// and for loads whose total over all ranks overflows; std::bad_alloc when
// a rank runs out of memory; Interrupted when a rank's stop request was
// raised (polled once a level).
inline void balanceLoadDistributed(MPI_Comm comm, const std::size_t parts,
                                   const double* bounds, const std::size_t dim,
                                   const double* weights, const double* points,
                                   const std::size_t count, const double* loads,
                                   double* regions, std::size_t* owners,
                                   const DistributedBalanceOptions& options =
                                       {},
                                   BalanceReport* report = nullptr) {
  detail::MpiExchange exchange(comm);
  const std::string name = "balanceLoadDistributed: ";
  // The loads' finite sum is checked over all ranks, below.
  const BalanceFault fault = balanceArgumentFault(
      parts, bounds, dim, weights, count, loads, options.balance, false);
  detail::agreeOnFault(
      exchange, fault != BalanceFault::none ? name + balanceFaultText(fault) : "",
      fault != BalanceFault::none);

  // The arguments that must be the same everywhere: the scalars first, so
  // that every rank then compares arrays of one length with rank 0's.
  const auto word = [](const std::size_t v) {
    return static_cast<std::int64_t>(
        std::min<std::size_t>(v, std::numeric_limits<std::int64_t>::max()));
  };
  const BalanceOptions& serial = options.balance;
  const bool hasPrevious = serial.previous != nullptr;
  const bool hasTolerance = serial.tolerance.has_value();
  std::array<std::int64_t, 12> scalars{
      word(parts), -word(parts), word(dim), -word(dim),
      static_cast<std::int64_t>(serial.cut),
      -static_cast<std::int64_t>(serial.cut),
      word(options.binBudget), -word(options.binBudget),
      hasPrevious ? 1 : 0, hasPrevious ? -1 : 0,
      hasTolerance ? 1 : 0, hasTolerance ? -1 : 0};
  exchange.maxWords(scalars.data(), scalars.size());
  const std::string differ =
      name + "parts, bounds, dim, weights, the cut rule, previous, tolerance "
             "and binBudget must be the same on every rank";
  bool same = true;
  for (std::size_t i = 0; i < scalars.size(); i += 2) {
    same = same && scalars[i] == -scalars[i + 1];
  }
  if (!same) {
    throw std::invalid_argument(differ);
  }
  // Every comparison on every rank: each is a collective.
  bool mismatch = !detail::sameAsRankZero(exchange, bounds, 2 * dim);
  mismatch = !detail::sameAsRankZero(exchange, weights, parts) || mismatch;
  if (hasPrevious) {
    mismatch = !detail::sameAsRankZero(exchange, serial.previous,
                                       2 * parts * dim) ||
               mismatch;
  }
  if (hasTolerance) {
    mismatch = !detail::sameAsRankZero(exchange, &*serial.tolerance, 1) ||
               mismatch;
  }
  // Whether any rank wants a report: the report's sums are collective.
  std::int64_t anyReport = report != nullptr ? 1 : 0;
  exchange.maxWords(&anyReport, 1);
  BalanceReport unwanted;
  BalanceReport* filled =
      report != nullptr ? report : (anyReport != 0 ? &unwanted : nullptr);

  const detail::AgreedFacts agreed = detail::agreeOnFacts(
      exchange, detail::LoadFacts::of(loads, count), mismatch, false);
  if (agreed.mismatch) {
    throw std::invalid_argument(differ);
  }
  if (!std::isfinite(agreed.facts.total.value())) {
    throw std::invalid_argument(name + "loads must have a finite sum");
  }
  const detail::SumCodec codec = agreed.facts.codec();
  DistributedBalanceOptions resolved = options;
  resolved.balance.threads = detail::threadsPerRank(exchange, serial.threads);

  if (hasPrevious && hasTolerance) {
    const detail::KeptStep step{parts, dim,   weights,         points,
                                count, loads, serial.previous, *serial.tolerance};
    const auto store = [owners](const std::size_t p, const std::size_t owner) {
      if (owners != nullptr) {
        owners[p] = owner;
      }
    };
    if (detail::keepPreviousPartition(
            exchange, step, codec, regions, store,
            Parallel{resolved.balance.threads, serial.stop, nullptr}, filled)) {
      return;
    }
  }

  std::optional<PreviousPartition<double>> previous;
  std::optional<detail::LevelBalance<detail::MpiExchange>> balance;
  bool outOfMemory = false;
  try {
    if (hasPrevious) {
      previous.emplace(serial.previous, parts, dim);
    }
    balance.emplace(exchange, parts, bounds, dim, weights, points, count,
                    loads, regions, owners, resolved,
                    previous ? &*previous : nullptr, filled);
    balance->prepare();
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  detail::agreeOnFailure(exchange, outOfMemory, false, nullptr);
  balance->setCodec(codec);
  balance->run();
}

// What migrateToOwners leaves on a rank: the points it now holds,
// column-major count x dim, with their loads (1 where the sending rank
// passed none), ids and owners, in the order of the sending rank, then of
// its points.
template <typename Id>
struct Migrated {
  std::vector<double> points;
  std::vector<double> loads;
  std::vector<Id> ids;
  std::vector<std::size_t> owners;
  std::size_t count = 0;
};

namespace detail {

// The rank of each part: partToRank, or part i to floor(i * ranks / parts).
inline int rankOfPart(const std::size_t part, const std::size_t parts,
                      const int ranks, const std::vector<int>& partToRank) {
  if (!partToRank.empty()) {
    return partToRank[part];
  }
  return static_cast<int>(static_cast<unsigned __int128>(part) *
                          static_cast<unsigned>(ranks) / parts);
}

// Exchanges bytes between all ranks by point-to-point messages of at most
// piece bytes each, so that no int count overflows: send[r] for rank r
// from sendAt[r], into recvAt[r] of receive, recvBytes[r] from rank r.
inline void exchangeBytes(MPI_Comm comm, const unsigned char* send,
                          const std::vector<std::uint64_t>& sendAt,
                          const std::vector<std::uint64_t>& sendBytes,
                          unsigned char* receive,
                          const std::vector<std::uint64_t>& recvAt,
                          const std::vector<std::uint64_t>& recvBytes,
                          const std::size_t piece) {
  const auto ranks = recvAt.size();
  std::vector<MPI_Request> requests;
  for (std::size_t r = 0; r < ranks; ++r) {
    for (std::uint64_t at = 0, tag = 0; at < recvBytes[r];
         at += piece, ++tag) {
      const auto n = static_cast<int>(
          std::min<std::uint64_t>(piece, recvBytes[r] - at));
      requests.emplace_back();
      MPI_Irecv(receive + recvAt[r] + at, n, MPI_BYTE, static_cast<int>(r),
                static_cast<int>(tag), comm, &requests.back());
    }
  }
  for (std::size_t r = 0; r < ranks; ++r) {
    for (std::uint64_t at = 0, tag = 0; at < sendBytes[r];
         at += piece, ++tag) {
      const auto n = static_cast<int>(
          std::min<std::uint64_t>(piece, sendBytes[r] - at));
      requests.emplace_back();
      // MPI-2 signatures take non-const buffers.
      MPI_Isend(const_cast<unsigned char*>(send + sendAt[r] + at), n, MPI_BYTE,
                static_cast<int>(r), static_cast<int>(tag), comm,
                &requests.back());
    }
  }
  MPI_Waitall(static_cast<int>(requests.size()), requests.data(),
              MPI_STATUSES_IGNORE);
}

}  // namespace detail

// Sends each of this rank's points (column-major count x dim), with its
// load (loads, or null for 1), id and owner (from the balance), to the rank
// of its part: partToRank[part], or, when partToRank is empty, rank
// floor(part * P / parts) of the P ranks of comm. A point with noOwner
// stays. Returns what this rank then holds (Migrated). Collective; dim,
// parts and partToRank must be the same on every rank. Throws, on every
// rank alike, std::invalid_argument for an owner that is neither below
// parts nor noOwner, a partToRank of another size than parts or naming no
// rank of comm, or arguments that differ between ranks; std::bad_alloc
// when a rank runs out of memory. pieceBytes bounds one message (MPI
// counts are int).
template <typename Id>
Migrated<Id> migrateToOwners(MPI_Comm comm, const std::size_t dim,
                             const double* points, const std::size_t count,
                             const double* loads, const Id* ids,
                             const std::size_t* owners,
                             const std::size_t parts,
                             const std::vector<int>& partToRank,
                             const std::size_t pieceBytes = std::size_t{1}
                                                            << 30) {
  static_assert(std::is_trivially_copyable<Id>::value,
                "ids travel as their bytes");
  const detail::MpiExchange exchange(comm);
  const int ranks = exchange.size();
  const std::string name = "migrateToOwners: ";
  std::string fault;
  if (!partToRank.empty() && partToRank.size() != parts) {
    fault = name + "partToRank must be empty or hold one rank per part";
  } else if (std::any_of(partToRank.begin(), partToRank.end(),
                         [ranks](const int r) { return r < 0 || r >= ranks; })) {
    fault = name + "partToRank must name ranks of the communicator";
  } else if (parts == 0) {
    fault = name + "there must be at least one part";
  } else {
    for (std::size_t j = 0; j < count; ++j) {
      if (owners[j] >= parts && owners[j] != noOwner) {
        fault = name + "an owner must be below parts, or noOwner";
        break;
      }
    }
  }
  detail::agreeOnFault(exchange, fault, !fault.empty());
  std::array<std::int64_t, 6> scalars{
      static_cast<std::int64_t>(dim), -static_cast<std::int64_t>(dim),
      static_cast<std::int64_t>(parts), -static_cast<std::int64_t>(parts),
      static_cast<std::int64_t>(partToRank.size()),
      -static_cast<std::int64_t>(partToRank.size())};
  exchange.maxWords(scalars.data(), scalars.size());
  if (scalars[0] != -scalars[1] || scalars[2] != -scalars[3] ||
      scalars[4] != -scalars[5]) {
    throw std::invalid_argument(
        name + "dim, parts and partToRank must be the same on every rank");
  }

  // A record: dim coordinates, the load, the owner, the id.
  const std::size_t recordBytes =
      (dim + 1) * sizeof(double) + sizeof(std::size_t) + sizeof(Id);
  const auto rankOf = [&](const std::size_t j) {
    return owners[j] == noOwner
               ? exchange.rank()
               : detail::rankOfPart(owners[j], parts, ranks, partToRank);
  };
  std::vector<std::uint64_t> sendCount(static_cast<std::size_t>(ranks), 0);
  std::vector<std::uint64_t> recvCount(static_cast<std::size_t>(ranks), 0);
  std::vector<unsigned char> send;
  std::vector<unsigned char> receive;
  std::vector<std::uint64_t> sendAt;
  std::vector<std::uint64_t> sendBytes;
  std::vector<std::uint64_t> recvAt;
  std::vector<std::uint64_t> recvBytes;
  std::int64_t outOfMemory = 0;
  try {
    for (std::size_t j = 0; j < count; ++j) {
      ++sendCount[static_cast<std::size_t>(rankOf(j))];
    }
    send.resize(count * recordBytes);
    sendAt.assign(static_cast<std::size_t>(ranks) + 1, 0);
    for (std::size_t r = 0; r < static_cast<std::size_t>(ranks); ++r) {
      sendAt[r + 1] = sendAt[r] + sendCount[r] * recordBytes;
    }
    std::vector<std::uint64_t> next(sendAt.begin(), sendAt.end() - 1);
    for (std::size_t j = 0; j < count; ++j) {
      unsigned char* at = &send[next[static_cast<std::size_t>(rankOf(j))]];
      next[static_cast<std::size_t>(rankOf(j))] += recordBytes;
      for (std::size_t d = 0; d < dim; ++d) {
        std::memcpy(at + d * sizeof(double), &points[d * count + j],
                    sizeof(double));
      }
      const double load = loads != nullptr ? loads[j] : 1.0;
      std::memcpy(at + dim * sizeof(double), &load, sizeof load);
      std::memcpy(at + (dim + 1) * sizeof(double), &owners[j],
                  sizeof(std::size_t));
      std::memcpy(at + (dim + 1) * sizeof(double) + sizeof(std::size_t),
                  &ids[j], sizeof(Id));
    }
  } catch (const std::bad_alloc&) {
    outOfMemory = 1;
  }
  exchange.maxWords(&outOfMemory, 1);
  if (outOfMemory != 0) {
    throw std::bad_alloc();
  }
  // 64-bit counts, each rank's to each rank.
  MPI_Alltoall(sendCount.data(), 1, MPI_UINT64_T, recvCount.data(), 1,
               MPI_UINT64_T, comm);
  Migrated<Id> out;
  try {
    std::uint64_t total = 0;
    recvAt.assign(static_cast<std::size_t>(ranks), 0);
    recvBytes.assign(static_cast<std::size_t>(ranks), 0);
    sendBytes.assign(static_cast<std::size_t>(ranks), 0);
    for (std::size_t r = 0; r < static_cast<std::size_t>(ranks); ++r) {
      recvAt[r] = total * recordBytes;
      recvBytes[r] = recvCount[r] * recordBytes;
      sendBytes[r] = sendCount[r] * recordBytes;
      total += recvCount[r];
    }
    receive.resize(total * recordBytes);
    out.count = total;
  } catch (const std::bad_alloc&) {
    outOfMemory = 1;
  }
  exchange.maxWords(&outOfMemory, 1);
  if (outOfMemory != 0) {
    throw std::bad_alloc();
  }
  // A communicator of its own, so that no message of the caller's matches.
  MPI_Comm own = MPI_COMM_NULL;
  MPI_Comm_dup(comm, &own);
  detail::exchangeBytes(own, send.data(), sendAt, sendBytes, receive.data(),
                        recvAt, recvBytes, std::max<std::size_t>(pieceBytes, 1));
  MPI_Comm_free(&own);
  // The outputs only once the records sent are gone: the peak is two
  // copies of the points, not three.
  std::vector<unsigned char>().swap(send);
  try {
    out.points.resize(out.count * dim);
    out.loads.resize(out.count);
    out.ids.resize(out.count);
    out.owners.resize(out.count);
  } catch (const std::bad_alloc&) {
    outOfMemory = 1;
  }
  exchange.maxWords(&outOfMemory, 1);
  if (outOfMemory != 0) {
    throw std::bad_alloc();
  }
  for (std::size_t j = 0; j < out.count; ++j) {
    const unsigned char* at = &receive[j * recordBytes];
    for (std::size_t d = 0; d < dim; ++d) {
      std::memcpy(&out.points[d * out.count + j], at + d * sizeof(double),
                  sizeof(double));
    }
    std::memcpy(&out.loads[j], at + dim * sizeof(double), sizeof(double));
    std::memcpy(&out.owners[j], at + (dim + 1) * sizeof(double),
                sizeof(std::size_t));
    std::memcpy(&out.ids[j],
                at + (dim + 1) * sizeof(double) + sizeof(std::size_t),
                sizeof(Id));
  }
  return out;
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_DISTRIBUTED_H
