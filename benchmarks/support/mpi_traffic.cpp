// SPDX-License-Identifier: BSD-3-Clause
//
// MPI's collectives wrapped through the profiling interface: each counts
// itself, its bytes and its time, then calls PMPI_. Linked into a
// benchmark program, these definitions take the place of the library's for
// the program and for the shared libraries it loads (Zoltan's calls are
// counted too).
#include "mpi_traffic.h"

#include <mpi.h>

namespace {

// Each wrapper below works out this rank's byte count, then passes it with a lambda holding the
// real PMPI_ call to counted, which adds to this one tally. The tally belongs to one process, so
// each rank sees only its own share. Updates are plain, unsynchronized additions, so they rely on
// the process not running collectives from several threads at once. Callers zero it with
// resetTraffic, run their work and read it with traffic.
bench::Traffic g_traffic;

// Widens count before multiplying, since the product can pass the int range: 300,000,000 doubles
// of 8 bytes make 2,400,000,000.
std::int64_t bytesOf(const int count, MPI_Datatype type) {
  int size = 0;
  PMPI_Type_size(type, &size);
  return static_cast<std::int64_t>(count) * size;
}

int ranksOf(MPI_Comm comm) {
  int ranks = 1;
  PMPI_Comm_size(comm, &ranks);
  return ranks;
}

// Counts a collective of bytes, and the time of call, the PMPI_ one.
template <typename Call>
int counted(const std::int64_t bytes, const Call& call) {
  // Calls and bytes are added before the collective runs, so one that returns an error still
  // counts. The time includes waiting for other ranks, and the result goes back unchanged.
  ++g_traffic.calls;
  g_traffic.bytes += bytes;
  const double start = PMPI_Wtime();
  const int result = call();
  g_traffic.seconds += PMPI_Wtime() - start;
  return result;
}

}  // namespace

namespace bench {

Traffic traffic() { return g_traffic; }

// Clears all three fields, so a trafficOf nested inside another discards what the outer one had
// counted so far.
void resetTraffic() { g_traffic = Traffic{}; }

}  // namespace bench

extern "C" {

int MPI_Allreduce(const void* send, void* receive, int n, MPI_Datatype type,
                  MPI_Op op, MPI_Comm comm) {
  return counted(bytesOf(n, type), [&]() {
    // The PMPI_ name is essential: calling MPI_Allreduce here would enter this wrapper again
    // without end.
    return PMPI_Allreduce(send, receive, n, type, op, comm);
  });
}

int MPI_Reduce(const void* send, void* receive, int n, MPI_Datatype type,
               MPI_Op op, int root, MPI_Comm comm) {
  return counted(bytesOf(n, type), [&]() {
    return PMPI_Reduce(send, receive, n, type, op, root, comm);
  });
}

int MPI_Reduce_scatter_block(const void* send, void* receive, int n,
                             MPI_Datatype type, MPI_Op op, MPI_Comm comm) {
  // n is the length of one rank's block, while the send buffer holds a block for every rank: 4
  // doubles on 8 ranks count as 256 bytes.
  return counted(bytesOf(n, type) * ranksOf(comm), [&]() {
    return PMPI_Reduce_scatter_block(send, receive, n, type, op, comm);
  });
}

int MPI_Scan(const void* send, void* receive, int n, MPI_Datatype type,
             MPI_Op op, MPI_Comm comm) {
  return counted(bytesOf(n, type),
                 [&]() { return PMPI_Scan(send, receive, n, type, op, comm); });
}

int MPI_Exscan(const void* send, void* receive, int n, MPI_Datatype type,
               MPI_Op op, MPI_Comm comm) {
  return counted(bytesOf(n, type), [&]() {
    return PMPI_Exscan(send, receive, n, type, op, comm);
  });
}

int MPI_Bcast(void* buffer, int n, MPI_Datatype type, int root, MPI_Comm comm) {
  // Root and receivers alike count the buffer, so a sum over ranks holds the payload once per
  // rank.
  return counted(bytesOf(n, type),
                 [&]() { return PMPI_Bcast(buffer, n, type, root, comm); });
}

int MPI_Barrier(MPI_Comm comm) {
  return counted(0, [&]() { return PMPI_Barrier(comm); });
}

int MPI_Allgather(const void* send, int sendCount, MPI_Datatype sendType,
                  void* receive, int receiveCount, MPI_Datatype receiveType,
                  MPI_Comm comm) {
  // With MPI_IN_PLACE, MPI ignores the send count and type; this rank's part already lies in
  // receive, sized by receiveCount, which is per rank.
  const std::int64_t bytes = send == MPI_IN_PLACE
                                 ? bytesOf(receiveCount, receiveType)
                                 : bytesOf(sendCount, sendType);
  return counted(bytes, [&]() {
    return PMPI_Allgather(send, sendCount, sendType, receive, receiveCount,
                          receiveType, comm);
  });
}

int MPI_Gather(const void* send, int sendCount, MPI_Datatype sendType,
               void* receive, int receiveCount, MPI_Datatype receiveType,
               int root, MPI_Comm comm) {
  // Only the root may pass MPI_IN_PLACE, and only there are the receive arguments significant, so
  // other ranks are measured by their send arguments.
  const std::int64_t bytes = send == MPI_IN_PLACE
                                 ? bytesOf(receiveCount, receiveType)
                                 : bytesOf(sendCount, sendType);
  return counted(bytes, [&]() {
    return PMPI_Gather(send, sendCount, sendType, receive, receiveCount,
                       receiveType, root, comm);
  });
}

int MPI_Alltoall(const void* send, int sendCount, MPI_Datatype sendType,
                 void* receive, int receiveCount, MPI_Datatype receiveType,
                 MPI_Comm comm) {
  // sendCount is per destination, and the block a rank sends to itself is included.
  return counted(bytesOf(sendCount, sendType) * ranksOf(comm), [&]() {
    return PMPI_Alltoall(send, sendCount, sendType, receive, receiveCount,
                         receiveType, comm);
  });
}

int MPI_Alltoallv(const void* send, const int sendCounts[],
                  const int sendOffsets[], MPI_Datatype sendType, void* receive,
                  const int receiveCounts[], const int receiveOffsets[],
                  MPI_Datatype receiveType, MPI_Comm comm) {
  // Summed ahead of counted, so this loop stays out of the measured time. Counts of 1, 0 and 3
  // doubles on 3 ranks give 32 bytes.
  std::int64_t sent = 0;
  for (int r = 0; r < ranksOf(comm); ++r) {
    sent += bytesOf(sendCounts[r], sendType);
  }
  return counted(sent, [&]() {
    return PMPI_Alltoallv(send, sendCounts, sendOffsets, sendType, receive,
                          receiveCounts, receiveOffsets, receiveType, comm);
  });
}

// A collective that synchronizes, though it carries no data of ours.
int MPI_Comm_split_type(MPI_Comm comm, int type, int key, MPI_Info info,
                        MPI_Comm* part) {
  return counted(
      0, [&]() { return PMPI_Comm_split_type(comm, type, key, info, part); });
}

}  // extern "C"
