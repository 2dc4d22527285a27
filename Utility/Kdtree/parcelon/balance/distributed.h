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
// What a call moves, a rank (internal/level_search.h; docs/scaling.md
// models it): one combine of 35 words agrees on the arguments
// (internal/agreed_arguments.h), with one collective more for a box from
// the points, and, once a communicator, a count of each machine's ranks
// where a rank asks for the default threads. A step that keeps the previous
// regions then makes two: an agreement on memory and the parts' sums,
// 8 (w (m + 1) + 1) bytes. A division makes, for each of the tree's ceil(log2 m)
// levels, two small agreements on failure, one collective of the level's
// summaries (8 (w + 2 dim) bytes a node, w 1 for loads of 1, 1 + chunks
// with loads) and its search rounds, one collective each: 3 to 5 rounds
// where the level's n nodes hold 10^3 to 10^7 points and get min(4096,
// binBudget / n) bins, more once n nears the budget and the bins of a node
// fall to 4. A round carries at most the budget's bins, about log2(c) / 8
// bytes a bin of c points (with loads, a third as many bins, each with 4 or
// 8 bytes of units), and some 50 to 200 bytes for each node in its final
// round. The calls and bytes grow with m (the levels, and the nodes of
// each) and slowly with N (log c), never with the number of ranks P; each
// collective's time grows as log P. For N = 10^7 and m = 1000: some 75
// collectives, 0.8 MB (1.5 MB with loads); a kept step 3 collectives and
// 8 KB.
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
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "parcelon/balance/internal/agreed_arguments.h"
#include "parcelon/balance/internal/combine.h"
#include "parcelon/balance/internal/digest.h"
#include "parcelon/balance/internal/level_process.h"
#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/internal/migration.h"
#include "parcelon/balance/internal/point_columns.h"
#include "parcelon/balance/migrated.h"
#include "parcelon/balance/options.h"
#include "parcelon/balance/report.h"
#include "parcelon/geometry/periodic.h"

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

// The attribute key of a value kept with a communicator, freed by free
// when the communicator is (null: nothing to free). MPI_Comm_dup copies
// no such value.
inline int newCommKey(MPI_Comm_delete_attr_function* free) {
  int key = MPI_KEYVAL_INVALID;
  MPI_Comm_create_keyval(MPI_COMM_NULL_COPY_FN,
                         free != nullptr ? free : MPI_COMM_NULL_DELETE_FN,
                         &key, nullptr);
  return key;
}

// The value kept with comm under key: made by make() on the first call on
// comm and kept as its attribute. Every rank of comm makes the same calls
// on it, so all find the value or none: make may be collective.
template <typename Make>
std::intptr_t keptWith(MPI_Comm comm, const int key, const Make& make) {
  void* value = nullptr;
  int found = 0;
  MPI_Comm_get_attr(comm, key, &value, &found);
  if (found != 0) {
    return reinterpret_cast<std::intptr_t>(value);
  }
  const std::intptr_t made = make();
  MPI_Comm_set_attr(comm, key, reinterpret_cast<void*>(made));
  return made;
}

// The threads of each rank: threads, or for 0 the default count shared
// among the ranks of this machine. The ranks count those of their machine
// once a communicator, on the first call where some rank passes 0
// (anyDefault, the same on every rank): collective then.
inline unsigned threadsPerRank(MPI_Comm comm, const unsigned threads,
                               const bool anyDefault) {
  if (!anyDefault) {
    return threads;
  }
  static const int key = newCommKey(nullptr);
  const auto sharing = keptWith(comm, key, [comm] {
    MPI_Comm node = MPI_COMM_NULL;
    MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
    int size = 1;
    MPI_Comm_size(node, &size);
    MPI_Comm_free(&node);
    return static_cast<std::intptr_t>(size);
  });
  if (threads > 0) {
    return threads;
  }
  return std::max(1u, defaultThreadCount() /
                          static_cast<unsigned>(std::max<std::intptr_t>(
                              sharing, 1)));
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
// (arrays compared by 64-bit digests) and for loads whose total over all
// ranks overflows; std::bad_alloc when a rank runs out of memory;
// Interrupted when a rank's stop request was raised (polled once a level).
inline void balanceLoadDistributed(MPI_Comm comm, const std::size_t parts,
                                   const double* bounds, const std::size_t dim,
                                   const double* weights, const double* points,
                                   const std::size_t count, const double* loads,
                                   double* regions, std::size_t* owners,
                                   const DistributedBalanceOptions& options =
                                       {},
                                   BalanceReport* report = nullptr) {
  const detail::MpiExchange exchange(comm);
  const char* name = "balanceLoadDistributed: ";
  const detail::AgreedBalance agreed = detail::agreeOnBalance(
      exchange, detail::DistributedCall{name, parts, bounds, dim, weights,
                                        points, count, loads, &options,
                                        report != nullptr});
  bounds = agreed.box();
  // The report's sums are collective: made where any rank wants one.
  BalanceReport unwanted;
  BalanceReport* filled =
      report != nullptr ? report : (agreed.anyReport ? &unwanted : nullptr);
  const BalanceOptions& serial = options.balance;
  DistributedBalanceOptions resolved = options;
  resolved.balance.threads =
      detail::threadsPerRank(comm, serial.threads, agreed.anyDefaultThreads);

  // A failure here is agreed with the balance's first allocations.
  std::optional<detail::PointColumns> columns;
  bool noColumns = false;
  try {
    columns.emplace(points, count, dim,
                    CoordinateWrap(serial.periodic, bounds, bounds + dim),
                    Parallel{resolved.balance.threads, nullptr, nullptr});
  } catch (const std::bad_alloc&) {
    noColumns = true;
  }
  // A blended load's facts, agreed over the ranks.
  const auto codecOf = [&exchange, count](const double* blended) {
    return detail::agreeOnFacts(exchange,
                                detail::LoadFacts::of(blended, count))
        .codec();
  };
  detail::runNamedLevelBalance(
      exchange,
      detail::LevelCall{name, parts, bounds, dim, weights,
                        columns ? &*columns : nullptr, count, loads, regions,
                        owners, resolved, noColumns},
      agreed.codec, codecOf, filled);
}

namespace detail {

// Throws std::bad_alloc on every rank when a rank ran out of memory.
inline void agreeOnMemory(const MpiExchange& exchange,
                          const bool outOfMemory) {
  std::int64_t any = outOfMemory ? 1 : 0;
  exchange.maxWords(&any, 1);
  if (any != 0) {
    throw std::bad_alloc();
  }
}

// Routes this rank's points once the ranks agree, in one reduction: a
// fault of any rank (fault, or routingFault's; the lowest rank's message),
// values in same or partToRank that differ between ranks (the message
// differ), or a rank out of memory, throw alike on every rank. Then routes
// holds where this rank's points go and how many each rank sends it, and
// flag the largest of the ranks' flags.
inline void routeAlike(const MpiExchange& exchange, const std::string& name,
                       const char* fault, const std::size_t* owners,
                       const std::size_t count, const std::size_t parts,
                       const std::vector<int>& partToRank,
                       const std::array<std::uint64_t, 3>& same,
                       const std::string& differ, std::int64_t& flag,
                       Routes& routes) {
  const int ranks = exchange.size();
  if (fault == nullptr) {
    fault = routingFault(owners, count, parts, partToRank, ranks);
  }
  bool outOfMemory = false;
  try {
    if (fault == nullptr) {
      routes.route(owners, count, parts, partToRank, ranks, exchange.rank());
    }
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  // The fault word, each value alike (writeAlike), the flag, and whether a
  // rank is out of memory.
  const std::array<std::uint64_t, 5> values{parts, digestOf(partToRank),
                                            same[0], same[1], same[2]};
  constexpr std::size_t flagAt = 1 + 2 * values.size();
  std::array<std::int64_t, flagAt + 2> words{};
  words[0] = faultWord(exchange, fault != nullptr);
  for (std::size_t i = 0; i < values.size(); ++i) {
    writeAlike(&words[1 + 2 * i], values[i]);
  }
  words[flagAt] = flag;
  words[flagAt + 1] = outOfMemory ? 1 : 0;
  exchange.maxWords(words.data(), words.size());
  throwFault(exchange, fault != nullptr ? name + fault : "", words[0]);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!isAlike(&words[1 + 2 * i])) {
      throw std::invalid_argument(name + differ);
    }
  }
  if (words[flagAt + 1] != 0) {
    throw std::bad_alloc();
  }
  flag = words[flagAt];
  MPI_Alltoall(routes.sendCounts.data(), 1, MPI_UINT64_T,
               routes.recvCounts.data(), 1, MPI_UINT64_T, exchange.comm());
}

// Frees the duplicate kept with a communicator (keptDuplicate) when that
// one is freed; at MPI_Finalize, leaves it to the end of the process.
inline int freeKeptDuplicate(MPI_Comm, int, void* value, void*) {
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (finalized == 0) {
    MPI_Comm own = MPI_Comm_f2c(
        static_cast<MPI_Fint>(reinterpret_cast<std::intptr_t>(value)));
    MPI_Comm_free(&own);
  }
  return MPI_SUCCESS;
}

// A duplicate of comm for the migration's messages, so that none of the
// caller's matches one of them: made by the first call on comm and kept
// with it (keptWith), so that later calls need no MPI_Comm_dup.
inline MPI_Comm keptDuplicate(MPI_Comm comm) {
  static const int key = newCommKey(freeKeptDuplicate);
  return MPI_Comm_f2c(static_cast<MPI_Fint>(keptWith(comm, key, [comm] {
    MPI_Comm own = MPI_COMM_NULL;
    MPI_Comm_dup(comm, &own);
    return static_cast<std::intptr_t>(MPI_Comm_c2f(own));
  })));
}

// Posts the send or receive of run, its bytes as one element of a datatype
// of pieces of pieceBytes and the rest where an int does not count them.
// Any split of the same bytes has the same type signature, so the ranks
// need not agree on pieceBytes.
inline void postRun(MPI_Comm comm, const Run& run, const bool send,
                    const std::size_t pieceBytes, MPI_Request* request) {
  constexpr std::uint64_t most = std::numeric_limits<int>::max();
  MPI_Datatype type = MPI_BYTE;
  int count = static_cast<int>(std::min(run.bytes, most));
  if (run.bytes > std::min<std::uint64_t>(pieceBytes, most)) {
    // At most int's range of pieces, each at most int's range of bytes.
    const std::uint64_t piece =
        std::max(std::clamp<std::uint64_t>(pieceBytes, 1, most),
                 (run.bytes + most - 1) / most);
    MPI_Datatype pieces = MPI_BYTE;
    MPI_Type_contiguous(static_cast<int>(piece), MPI_BYTE, &pieces);
    const int lengths[] = {static_cast<int>(run.bytes / piece),
                           static_cast<int>(run.bytes % piece)};
    const MPI_Aint displacements[] = {
        0, static_cast<MPI_Aint>(run.bytes - run.bytes % piece)};
    const MPI_Datatype types[] = {pieces, MPI_BYTE};
    MPI_Type_create_struct(2, lengths, displacements, types, &type);
    MPI_Type_commit(&type);
    MPI_Type_free(&pieces);
    count = 1;
  }
  if (send) {
    MPI_Isend(run.at, count, type, run.rank, run.tag, comm, request);
  } else {
    MPI_Irecv(run.at, count, type, run.rank, run.tag, comm, request);
  }
  // Freed once the message is done.
  if (type != MPI_BYTE) {
    MPI_Type_free(&type);
  }
}

// Receives and sends the runs, all at once, on keptDuplicate(comm);
// requests has room for all. Returns when every run is done.
inline void exchangeRuns(MPI_Comm comm, const std::vector<Run>& receives,
                         const std::vector<Run>& sends,
                         const std::size_t pieceBytes,
                         std::vector<MPI_Request>& requests) {
  const MPI_Comm own = keptDuplicate(comm);
  std::size_t posted = 0;
  for (const Run& run : receives) {
    postRun(own, run, false, pieceBytes, &requests[posted++]);
  }
  for (const Run& run : sends) {
    postRun(own, run, true, pieceBytes, &requests[posted++]);
  }
  MPI_Waitall(static_cast<int>(posted), requests.data(), MPI_STATUSES_IGNORE);
}

}  // namespace detail

// Sends each of this rank's points (column-major count x dim), with its
// load (loads, or null for 1), id, owner (from the balance) and, with a
// payload, its record (records[j], any trivially copyable type), to the
// rank of its part: partToRank[part], or, when partToRank is empty, rank
// floor(part * P / parts) of the P ranks of comm. A point with noOwner
// stays. Fills into with what this rank then holds (Migrated), reusing its
// memory: a time-stepping code that swaps its arrays with into's after each
// call allocates nothing once the counts settle. into's arrays must not be
// the inputs. Pass nullptr for records without a payload (Migrated<Id>).
//
// One exchange: every column of the points to one rank travels as one
// message, straight into the receiver's arrays; the points that stay are
// copied. Counts are 64-bit: a message beyond int's range goes as a
// datatype of pieces of pieceBytes (any value, on any rank alike or not).
// After an exception into holds nothing of use.
//
// Collective; dim, parts, partToRank, the sizes of Id and Record and
// whether there is a payload must be the same on every rank. Throws, on
// every rank alike, std::invalid_argument for an owner that is neither
// below parts nor noOwner, a partToRank of another size than parts or
// naming no rank of comm, null arrays where count > 0, or arguments that
// differ between ranks (partToRank compared by a 64-bit digest);
// std::bad_alloc when a rank runs out of memory.
template <typename Id, typename Record>
void migrateToOwners(MPI_Comm comm, const std::size_t dim,
                     const double* points, const std::size_t count,
                     const double* loads, const Id* ids,
                     const std::size_t* owners, const std::size_t parts,
                     const std::vector<int>& partToRank,
                     const typename detail::TypeIdentity<Record>::type* records,
                     Migrated<Id, Record>& into,
                     const std::size_t pieceBytes = kMigrationPieceBytes) {
  static_assert(std::is_trivially_copyable<Id>::value &&
                    std::is_trivially_copyable<Record>::value,
                "ids and records travel as their bytes");
  constexpr bool hasRecords = !std::is_same<Record, NoRecords>::value;
  const detail::MpiExchange exchange(comm);
  const int self = exchange.rank();
  const char* fault = nullptr;
  if (count > 0 && (points == nullptr || ids == nullptr)) {
    fault = "points and ids must not be null where count > 0";
  } else if (hasRecords && count > 0 && records == nullptr) {
    fault = "records must not be null where count > 0";
  }
  detail::Routes& routes = into.scratch.routes;
  std::int64_t anyLoads = loads != nullptr ? 1 : 0;
  detail::routeAlike(
      exchange, "migrateToOwners: ", fault, owners, count, parts, partToRank,
      {dim, sizeof(Id), hasRecords ? sizeof(Record) : 0},
      "dim, parts, partToRank and the sizes of an id and of a record must "
      "be the same on every rank",
      anyLoads, routes);

  std::optional<detail::ColumnPacker> packer;
  std::vector<MPI_Request> requests;
  bool outOfMemory = false;
  try {
    packer.emplace(detail::prepareInto(routes, self, dim, anyLoads != 0,
                                       hasRecords ? sizeof(Record) : 0, into));
    requests.resize(packer->mostRuns());
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  detail::agreeOnMemory(exchange, outOfMemory);
  detail::packColumns<hasRecords>(*packer, dim, points, count, loads,
                                  anyLoads != 0, owners, ids, records, into);
  detail::exchangeRuns(comm, packer->receives(), packer->sends(), pieceBytes,
                       requests);
}

// Returns what migrateToOwners above fills into, without a payload.
template <typename Id>
Migrated<Id> migrateToOwners(MPI_Comm comm, const std::size_t dim,
                             const double* points, const std::size_t count,
                             const double* loads, const Id* ids,
                             const std::size_t* owners,
                             const std::size_t parts,
                             const std::vector<int>& partToRank,
                             const std::size_t pieceBytes =
                                 kMigrationPieceBytes) {
  Migrated<Id> out;
  migrateToOwners(comm, dim, points, count, loads, ids, owners, parts,
                  partToRank, nullptr, out, pieceBytes);
  out.scratch = {};
  return out;
}

// Returns what migrateToOwners above fills into, with a payload.
template <typename Id, typename Record>
Migrated<Id, Record> migrateToOwners(
    MPI_Comm comm, const std::size_t dim, const double* points,
    const std::size_t count, const double* loads, const Id* ids,
    const std::size_t* owners, const std::size_t parts,
    const std::vector<int>& partToRank, const Record* records,
    const std::size_t pieceBytes = kMigrationPieceBytes) {
  Migrated<Id, Record> out;
  migrateToOwners(comm, dim, points, count, loads, ids, owners, parts,
                  partToRank, records, out, pieceBytes);
  out.scratch = {};
  return out;
}

// Tells who goes where when each point goes to its owner's rank, as
// migrateToOwners sends them (MigrationPlan), without moving anything.
// Collective, with migrateToOwners's rules for owners, parts and
// partToRank, and its exceptions.
inline MigrationPlan planMigration(MPI_Comm comm, const std::size_t* owners,
                                   const std::size_t count,
                                   const std::size_t parts,
                                   const std::vector<int>& partToRank) {
  const detail::MpiExchange exchange(comm);
  detail::Routes routes;
  std::int64_t unused = 0;
  detail::routeAlike(exchange, "planMigration: ", nullptr, owners, count,
                     parts, partToRank, {},
                     "parts and partToRank must be the same on every rank",
                     unused, routes);
  MigrationPlan plan;
  bool outOfMemory = false;
  try {
    detail::sortByRank(routes, plan.sendOffsets, plan.sendIndex);
    plan.recvOffsets = detail::offsetsOf(routes.recvCounts);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  detail::agreeOnMemory(exchange, outOfMemory);
  return plan;
}

// Moves records of recordBytes bytes each, packed in plan's send order
// (record k of send belongs to point sendIndex[k]), to their ranks:
// receive gets recvOffsets.back() records, in the plan's receive order.
// Collective; plan from planMigration on comm, recordBytes the same on
// every rank. Throws, on every rank alike, std::invalid_argument for
// another plan or recordBytes, and std::bad_alloc when a rank runs out of
// memory. pieceBytes as for migrateToOwners.
inline void exchangeRecords(MPI_Comm comm, const MigrationPlan& plan,
                            const void* send, const std::size_t recordBytes,
                            void* receive,
                            const std::size_t pieceBytes =
                                kMigrationPieceBytes) {
  const detail::MpiExchange exchange(comm);
  const std::string name = "exchangeRecords: ";
  const auto ranks = static_cast<std::size_t>(exchange.size());
  const auto self = static_cast<std::size_t>(exchange.rank());
  const bool planned = plan.sendOffsets.size() == ranks + 1 &&
                       plan.recvOffsets.size() == ranks + 1;
  const char* fault = nullptr;
  if (!planned) {
    fault = "plan must come from planMigration on this communicator";
  } else if ((plan.sendOffsets.back() > 0 && send == nullptr) ||
             (plan.recvOffsets.back() > 0 && receive == nullptr)) {
    fault = "send and receive must not be null where records move";
  }
  std::vector<detail::Run> sends;
  std::vector<detail::Run> receives;
  std::vector<MPI_Request> requests;
  bool outOfMemory = false;
  try {
    sends.reserve(ranks);
    receives.reserve(ranks);
    requests.resize(2 * ranks);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  // The fault word, recordBytes alike (writeAlike), and the memory.
  std::array<std::int64_t, 4> words{
      detail::faultWord(exchange, fault != nullptr), 0, 0,
      outOfMemory ? 1 : 0};
  detail::writeAlike(&words[1], recordBytes);
  exchange.maxWords(words.data(), words.size());
  detail::throwFault(exchange, fault != nullptr ? name + fault : "",
                     words[0]);
  if (!detail::isAlike(&words[1])) {
    throw std::invalid_argument(
        name + "recordBytes must be the same on every rank");
  }
  if (words[3] != 0) {
    throw std::bad_alloc();
  }
  // MPI-2 signatures take non-const buffers; the sends only read.
  detail::recordRuns(
      plan.sendOffsets, plan.recvOffsets, self,
      const_cast<unsigned char*>(static_cast<const unsigned char*>(send)),
      static_cast<unsigned char*>(receive), recordBytes, sends, receives);
  detail::exchangeRuns(comm, receives, sends, pieceBytes, requests);
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_DISTRIBUTED_H
