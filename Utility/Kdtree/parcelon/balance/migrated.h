// SPDX-License-Identifier: BSD-3-Clause
//
// What the move of points to the ranks of their parts leaves
// (migrateToOwners, planMigration; parcelon/balance/distributed.h): the
// points a rank then holds, or the lists of who goes where. MPI-free.
#ifndef PARCELON_BALANCE_MIGRATED_H
#define PARCELON_BALANCE_MIGRATED_H

#include <cstddef>
#include <vector>

#include "parcelon/balance/internal/migration.h"

namespace KDTreeSpace {

// Migrated's Record without a payload.
struct NoRecords {};

// What migrateToOwners leaves on a rank: the points it now holds,
// column-major count x dim, with their loads (1 where the sending rank
// passed none), ids, owners and records (with a payload), in the order of
// the sending ranks, then of their points.
template <typename Id, typename Record = NoRecords>
struct Migrated {
  std::vector<double> points;
  std::vector<double> loads;
  std::vector<Id> ids;
  std::vector<std::size_t> owners;
  // Empty without a payload.
  std::vector<Record> records;
  std::size_t count = 0;
  // Not part of the result: the last call's outgoing points, kept so that
  // a call into this Migrated again allocates nothing while they fit.
  detail::MigrationScratch scratch;
};

// Who goes where in a migration, by local index, for a code that moves its
// own arrays: the points of this rank for rank r are sendIndex[k] for k
// from sendOffsets[r] up to sendOffsets[r + 1], ascending (r this rank:
// those that stay); those from rank s arrive as this rank's new points
// recvOffsets[s] up to recvOffsets[s + 1], in the order of s's list. Both
// offsets hold ranks + 1 values.
struct MigrationPlan {
  std::vector<std::size_t> sendOffsets;
  std::vector<std::size_t> sendIndex;
  std::vector<std::size_t> recvOffsets;
};

// The default of migrateToOwners's and exchangeRecords's pieceBytes.
constexpr std::size_t kMigrationPieceBytes = std::size_t{1} << 30;

}  // namespace KDTreeSpace

#endif  // PARCELON_BALANCE_MIGRATED_H
