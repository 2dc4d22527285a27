// SPDX-License-Identifier: BSD-3-Clause
//
// The MPI-free half of moving points to the ranks of their parts
// (migrateToOwners and planMigration, parcelon/balance/distributed.h):
// the rank of each point, and the layout in which a rank's outgoing points
// wait to be sent.
//
// The layout: the points to each other rank form one block, the ranks in
// order; a block holds the points' values column by column (all its
// points' first coordinates, then their second ..., then their loads,
// owners, ids and records), each column in the order of the points. A
// column of a block is thus one contiguous run of bytes, which lands as it
// is in the receiving rank's column: nothing is unpacked. The points that
// stay are written straight into this rank's own columns.
//
// Header-only and host-free.
#ifndef PARCELON_BALANCE_INTERNAL_MIGRATION_H
#define PARCELON_BALANCE_INTERNAL_MIGRATION_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "parcelon/balance/balance.h"

namespace KDTreeSpace {
namespace detail {

// T, in a parameter from which no template argument is deduced.
template <typename T>
struct TypeIdentity {
  using type = T;
};

// The rank of each part: partToRank, or part i to floor(i * ranks / parts).
inline int rankOfPart(const std::size_t part, const std::size_t parts,
                      const int ranks, const std::vector<int>& partToRank) {
  if (!partToRank.empty()) {
    return partToRank[part];
  }
  return static_cast<int>(static_cast<unsigned __int128>(part) *
                          static_cast<unsigned>(ranks) / parts);
}

// A point's place in a migration: its rank times kPlaces plus its
// position among this rank's points to that rank.
constexpr std::uint64_t kPlaces = std::uint64_t{1} << 40;
constexpr std::uint64_t kPlaceRanks = std::uint64_t{1} << 24;

// What is wrong with a rank's routing arguments, or null: owners (count of
// them, null only for none) below parts or noOwner, partToRank empty or one
// rank of ranks per part.
inline const char* routingFault(const std::size_t* owners,
                                const std::size_t count,
                                const std::size_t parts,
                                const std::vector<int>& partToRank,
                                const int ranks) {
  if (!partToRank.empty() && partToRank.size() != parts) {
    return "partToRank must be empty or hold one rank per part";
  }
  for (const int r : partToRank) {
    if (r < 0 || r >= ranks) {
      return "partToRank must name ranks of the communicator";
    }
  }
  if (parts == 0) {
    return "there must be at least one part";
  }
  if (count > 0 && owners == nullptr) {
    return "owners must not be null where count > 0";
  }
  if (count >= kPlaces || static_cast<std::uint64_t>(ranks) > kPlaceRanks) {
    return "there must be fewer than 2^40 points a rank and 2^24 ranks";
  }
  for (std::size_t j = 0; j < count; ++j) {
    if (owners[j] >= parts && owners[j] != noOwner) {
      return "an owner must be below parts, or noOwner";
    }
  }
  return nullptr;
}

// Where a rank's points go: the place of each (its own rank for noOwner;
// the points to a rank keep their order) and how many go to each rank.
struct Routes {
  std::vector<std::uint64_t> places;
  std::vector<std::uint64_t> sendCounts;
  std::vector<std::uint64_t> recvCounts;

  // Fills places and sendCounts for the owners of a checked routingFault.
  void route(const std::size_t* owners, const std::size_t count,
             const std::size_t parts, const std::vector<int>& partToRank,
             const int ranks, const int self) {
    places.resize(count);
    sendCounts.assign(static_cast<std::size_t>(ranks), 0);
    recvCounts.assign(static_cast<std::size_t>(ranks), 0);
    // Fewer parts than points: each part's rank once, not a division a
    // point.
    std::vector<int> table;
    if (partToRank.empty() && parts <= count) {
      table.resize(parts);
      for (std::size_t i = 0; i < parts; ++i) {
        table[i] = rankOfPart(i, parts, ranks, partToRank);
      }
    }
    const std::vector<int>& ofPart = table.empty() ? partToRank : table;
    for (std::size_t j = 0; j < count; ++j) {
      const auto r = static_cast<std::size_t>(
          owners[j] == noOwner ? self
                               : rankOfPart(owners[j], parts, ranks, ofPart));
      places[j] = r * kPlaces + sendCounts[r]++;
    }
  }

  // The rank of the points to which all go, or none.
  std::optional<std::size_t> soleRank() const {
    if (places.empty() || sendCounts[places[0] / kPlaces] != places.size()) {
      return std::nullopt;
    }
    return places[0] / kPlaces;
  }
};

// What a migration keeps between calls into the same Migrated.
struct MigrationScratch {
  Routes routes;
  // The blocks of the points that leave.
  std::vector<unsigned char> blocks;
};

// Where each rank's points start when counts follow one another, and the
// total last: ranks + 1 offsets.
inline std::vector<std::size_t> offsetsOf(
    const std::vector<std::uint64_t>& counts) {
  std::vector<std::size_t> offsets(counts.size() + 1, 0);
  for (std::size_t r = 0; r < counts.size(); ++r) {
    offsets[r + 1] = offsets[r] + static_cast<std::size_t>(counts[r]);
  }
  return offsets;
}

// The points of routes ordered by rank, then by index: sendIndex, with
// sendOffsets (offsetsOf the send counts) where each rank's points start.
inline void sortByRank(const Routes& routes,
                       std::vector<std::size_t>& sendOffsets,
                       std::vector<std::size_t>& sendIndex) {
  sendOffsets = offsetsOf(routes.sendCounts);
  sendIndex.resize(routes.places.size());
  for (std::size_t j = 0; j < routes.places.size(); ++j) {
    const std::uint64_t place = routes.places[j];
    sendIndex[sendOffsets[place / kPlaces] + place % kPlaces] = j;
  }
}

// Copies value j of values to its place: bases[its rank] + its position
// there, sizeof(T) bytes each. One pass in the order of the points whose
// writes go to one stream a rank; no iteration waits on another's write
// (as a cursor a rank would). T is trivially copyable; the bases need no
// alignment.
template <typename T>
void scatterToPlaces(const T* values, const std::size_t count,
                     const std::uint64_t* places,
                     unsigned char* const* bases) {
  for (std::size_t j = 0; j < count; ++j) {
    std::memcpy(bases[places[j] / kPlaces] + places[j] % kPlaces * sizeof(T),
                &values[j], sizeof(T));
  }
}

// Writes value to each point's place, as scatterToPlaces writes values.
template <typename T>
void fillPlaces(const T value, const std::size_t count,
                const std::uint64_t* places, unsigned char* const* bases) {
  for (std::size_t j = 0; j < count; ++j) {
    std::memcpy(bases[places[j] / kPlaces] + places[j] % kPlaces * sizeof(T),
                &value, sizeof(T));
  }
}

// One contiguous run of bytes to send to, or receive from, a rank.
struct Run {
  unsigned char* at;
  std::uint64_t bytes;
  int rank;
  int tag;
};

// The columns of a migration, added one by one: each packs this rank's
// values of a column into the blocks of the other ranks (and straight into
// this rank's own output) and notes the runs that carry it. The blocks
// hold rowBytes bytes a point, the sum of the columns' sizes.
class ColumnPacker {
 public:
  ColumnPacker(const Routes& routes, const int self, const std::size_t rowBytes,
               const std::size_t columns, unsigned char* blocks)
      : m_routes(routes),
        m_self(static_cast<std::size_t>(self)),
        m_recvAt(offsetsOf(routes.recvCounts)),
        m_bases(routes.sendCounts.size()),
        m_blockAt(routes.sendCounts.size()) {
    // Adding a column allocates nothing.
    m_sends.reserve(columns * m_bases.size());
    m_receives.reserve(columns * m_bases.size());
    std::size_t at = 0;
    for (std::size_t r = 0; r < m_blockAt.size(); ++r) {
      m_blockAt[r] = blocks + at;
      if (r != m_self) {
        at += static_cast<std::size_t>(routes.sendCounts[r]) * rowBytes;
      }
    }
  }

  // The bytes the blocks need for the points that leave, rowBytes each.
  static std::size_t blockBytes(const Routes& routes, const int self,
                                const std::size_t rowBytes) {
    std::size_t points = 0;
    for (std::size_t r = 0; r < routes.sendCounts.size(); ++r) {
      points += r == static_cast<std::size_t>(self)
                    ? 0
                    : static_cast<std::size_t>(routes.sendCounts[r]);
    }
    return points * rowBytes;
  }

  // Adds the column of values (one a point) whose output is out (one a
  // received point).
  template <typename T>
  void add(const T* values, T* out) {
    aim(reinterpret_cast<unsigned char*>(out), sizeof(T));
    const std::vector<std::uint64_t>& places = m_routes.places;
    if (const std::optional<std::size_t> r = m_routes.soleRank()) {
      // All to one rank (all stay, say): in order, one copy.
      std::memcpy(m_bases[*r], values, places.size() * sizeof(T));
      return;
    }
    scatterToPlaces(values, places.size(), places.data(), m_bases.data());
  }

  // Adds a column whose every value is value.
  template <typename T>
  void fill(const T value, T* out) {
    aim(reinterpret_cast<unsigned char*>(out), sizeof(T));
    fillPlaces(value, m_routes.places.size(), m_routes.places.data(),
               m_bases.data());
  }

  // How many runs the columns make at most, sent and received.
  std::size_t mostRuns() const {
    return m_sends.capacity() + m_receives.capacity();
  }

  // The runs to send and to receive, a column's tag its number.
  const std::vector<Run>& sends() const { return m_sends; }
  const std::vector<Run>& receives() const { return m_receives; }

 private:
  // Points the bases at the column's place in each block, and in out for
  // the points that stay; notes the column's runs, the ranks after this
  // one first, so that the ranks do not all start with the same one.
  void aim(unsigned char* out, const std::size_t bytes) {
    const int tag = m_columns++;
    m_bases[m_self] = out + m_recvAt[m_self] * bytes;
    const std::size_t ranks = m_bases.size();
    for (std::size_t k = 1; k < ranks; ++k) {
      const std::size_t r = (m_self + k) % ranks;
      const std::uint64_t sent = m_routes.sendCounts[r];
      const std::uint64_t received = m_routes.recvCounts[r];
      m_bases[r] = m_blockAt[r];
      m_blockAt[r] += sent * bytes;
      if (sent > 0) {
        m_sends.push_back(
            Run{m_bases[r], sent * bytes, static_cast<int>(r), tag});
      }
      if (received > 0) {
        m_receives.push_back(Run{out + m_recvAt[r] * bytes, received * bytes,
                                 static_cast<int>(r), tag});
      }
    }
  }

  const Routes& m_routes;
  std::size_t m_self;
  std::vector<std::size_t> m_recvAt;
  std::vector<unsigned char*> m_bases;
  // Where the next column of each block starts.
  std::vector<unsigned char*> m_blockAt;
  std::vector<Run> m_sends;
  std::vector<Run> m_receives;
  int m_columns = 0;
};

// Sizes into (a Migrated) for the points routes brings in and its scratch
// for the blocks of those that leave, each with dim coordinates, a load
// (where loads travel), an owner, an id and a record of recordBytes (0:
// none); returns the packer of their columns. Allocates: runs before the
// ranks agree on memory.
template <typename Into>
ColumnPacker prepareInto(const Routes& routes, const int self,
                         const std::size_t dim, const bool loads,
                         const std::size_t recordBytes, Into& into) {
  const std::size_t columns =
      dim + (loads ? 1 : 0) + 2 + (recordBytes > 0 ? 1 : 0);
  using Id = typename decltype(into.ids)::value_type;
  const std::size_t rowBytes = dim * sizeof(double) +
                               (loads ? sizeof(double) : 0) +
                               sizeof(std::size_t) + sizeof(Id) + recordBytes;
  std::size_t received = 0;
  for (const std::uint64_t n : routes.recvCounts) {
    received += static_cast<std::size_t>(n);
  }
  into.count = received;
  into.points.resize(received * dim);
  into.loads.resize(received);
  into.ids.resize(received);
  into.owners.resize(received);
  into.records.resize(recordBytes > 0 ? received : 0);
  into.scratch.blocks.resize(ColumnPacker::blockBytes(routes, self, rowBytes));
  return ColumnPacker(routes, self, rowBytes, columns,
                      into.scratch.blocks.data());
}

// Packs the columns of prepareInto: the coordinates of points (column-major
// count x dim), the loads (where any rank passes them: loads, or 1 for
// null; else into's loads are 1), owners, ids and, with HasRecords,
// records.
template <bool HasRecords, typename Id, typename Record, typename Into>
void packColumns(ColumnPacker& packer, const std::size_t dim,
                 const double* points, const std::size_t count,
                 const double* loads, const bool anyLoads,
                 const std::size_t* owners, const Id* ids,
                 const Record* records, Into& into) {
  for (std::size_t d = 0; d < dim; ++d) {
    packer.add(points + d * count, into.points.data() + d * into.count);
  }
  if (!anyLoads) {
    std::fill(into.loads.begin(), into.loads.end(), 1.0);
  } else if (loads == nullptr) {
    packer.fill(1.0, into.loads.data());
  } else {
    packer.add(loads, into.loads.data());
  }
  packer.add(owners, into.owners.data());
  packer.add(ids, into.ids.data());
  if constexpr (HasRecords) {
    packer.add(records, into.records.data());
  }
}

// The runs that move records of recordBytes bytes each, packed in the
// order of sendOffsets, from from to the places of recvOffsets in to
// (tag 0); copies this rank's own.
inline void recordRuns(const std::vector<std::size_t>& sendOffsets,
                       const std::vector<std::size_t>& recvOffsets,
                       const std::size_t self, unsigned char* from,
                       unsigned char* to, const std::size_t recordBytes,
                       std::vector<Run>& sends, std::vector<Run>& receives) {
  const std::size_t ranks = sendOffsets.size() - 1;
  const std::size_t stay = sendOffsets[self + 1] - sendOffsets[self];
  if (stay > 0 && recordBytes > 0) {
    std::memcpy(to + recvOffsets[self] * recordBytes,
                from + sendOffsets[self] * recordBytes, stay * recordBytes);
  }
  for (std::size_t k = 1; k < ranks; ++k) {
    const std::size_t r = (self + k) % ranks;
    const std::uint64_t out =
        (sendOffsets[r + 1] - sendOffsets[r]) * recordBytes;
    const std::uint64_t in =
        (recvOffsets[r + 1] - recvOffsets[r]) * recordBytes;
    if (out > 0) {
      sends.push_back(Run{from + sendOffsets[r] * recordBytes, out,
                          static_cast<int>(r), 0});
    }
    if (in > 0) {
      receives.push_back(Run{to + recvOffsets[r] * recordBytes, in,
                             static_cast<int>(r), 0});
    }
  }
}

}  // namespace detail
}  // namespace KDTreeSpace

#endif  // PARCELON_BALANCE_INTERNAL_MIGRATION_H
