// SPDX-License-Identifier: BSD-3-Clause
//
// The calls of the Python package made through the C++ API, on inputs that
// Python wrote as .npy files into a folder, their outputs written back
// there as .npy files, so that the tests compare the bits of the two and
// the benchmark times them side by side:
//
//   python_api_calls CALL FOLDER [REPEATS]
//
// CALL is partition, locate, near, ghosts, boxes, contacts or balance; the
// inputs and outputs of each are named below. With REPEATS, the call runs that
// many times and prints the seconds of each, then the peak resident memory
// (kB) that the calls added to what the inputs took. The threads are
// PARCELON_THREADS's, else the default, as in the package. Every matrix is
// read in Fortran order; m and dim come as int64 arrays of one element,
// the wrapping dimensions as wraps (int64, 0 or 1), owners as owner
// (int64, -1 for none); a balance without bounds takes the points' box,
// one of an N x k load balances k criteria, and min_width holds one or dim
// least widths.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kdtree_space.h"
#include "parcelon/balance/balance.h"

namespace {

// A .npy array of float64 ('<f8') or int64 ('<i8') elements, in the order
// its file holds them, with its shape.
struct Array {
  std::vector<std::size_t> shape;
  std::vector<double> values;       // for '<f8'
  std::vector<std::int64_t> words;  // for '<i8'

  std::size_t size() const {
    std::size_t n = 1;
    for (const std::size_t s : shape) {
      n *= s;
    }
    return n;
  }
};

std::string headerValue(const std::string& header, const std::string& key) {
  const std::size_t at = header.find("'" + key + "':");
  if (at == std::string::npos) {
    throw std::runtime_error("npy: no " + key);
  }
  const std::size_t value = header.find_first_not_of(' ', at + key.size() + 3);
  return header.substr(value);
}

// Reads a version 1 or 2 .npy file; nullopt when there is none.
std::optional<Array> readNpy(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  char magic[8];
  in.read(magic, 8);
  std::size_t length = 0;
  if (magic[6] == 1) {
    unsigned char bytes[2];
    in.read(reinterpret_cast<char*>(bytes), 2);
    length = bytes[0] | bytes[1] << 8;
  } else {
    unsigned char bytes[4];
    in.read(reinterpret_cast<char*>(bytes), 4);
    length = bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
             static_cast<std::size_t>(bytes[3]) << 24;
  }
  std::string header(length, ' ');
  in.read(&header[0], static_cast<std::streamsize>(length));
  const std::string descr = headerValue(header, "descr");
  Array array;
  std::string shape = headerValue(header, "shape");
  shape =
      shape.substr(shape.find('(') + 1, shape.find(')') - shape.find('(') - 1);
  std::replace(shape.begin(), shape.end(), ',', ' ');
  std::istringstream dims(shape);
  for (std::size_t n; dims >> n;) {
    array.shape.push_back(n);
  }
  // The core reads matrices column-major: Python saves them so (and as C
  // order where both are the same).
  const auto wide = std::count_if(array.shape.begin(), array.shape.end(),
                                  [](const std::size_t n) { return n > 1; });
  if (wide > 1 && headerValue(header, "fortran_order").find("True") != 0) {
    throw std::runtime_error("npy: " + path + " is not in Fortran order");
  }
  const auto bytes = static_cast<std::streamsize>(8 * array.size());
  if (descr.find("<f8") != std::string::npos) {
    array.values.resize(array.size());
    in.read(reinterpret_cast<char*>(array.values.data()), bytes);
  } else if (descr.find("<i8") != std::string::npos) {
    array.words.resize(array.size());
    in.read(reinterpret_cast<char*>(array.words.data()), bytes);
  } else {
    throw std::runtime_error("npy: " + path + " is neither <f8 nor <i8");
  }
  if (!in) {
    throw std::runtime_error("npy: " + path + " is cut short");
  }
  return array;
}

// Writes count elements of type descr as a flat .npy array.
void writeNpy(const std::string& path, const char* descr, const void* data,
              const std::size_t count) {
  std::string header = "{'descr': '" + std::string(descr) +
                       "', 'fortran_order': False, 'shape': (" +
                       std::to_string(count) + ",), }";
  // Magic, version, length, header: a multiple of 64 bytes, ending in \n.
  while ((10 + header.size() + 1) % 64 != 0) {
    header += ' ';
  }
  header += '\n';
  std::ofstream out(path, std::ios::binary);
  out.write("\x93NUMPY\x01\x00", 8);
  const char length[2] = {static_cast<char>(header.size() & 0xff),
                          static_cast<char>(header.size() >> 8)};
  out.write(length, 2);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  out.write(static_cast<const char*>(data),
            static_cast<std::streamsize>(8 * count));
}

// An output, uninitialised when made, as the package's are (NumPy's
// empty arrays): the core writes every element.
template <typename T>
struct Buffer {
  std::unique_ptr<T[]> data;
  std::size_t count = 0;

  // The previous call's output goes first, as a caller's that is done
  // with it: the C library may hand its memory out again.
  void make(const std::size_t n) {
    data.reset();
    data.reset(new T[n]);
    count = n;
  }
};

// A sparse answer in CSC arrays, int64 indices.
struct Csc {
  Buffer<std::int64_t> starts;
  Buffer<std::int64_t> rows;
  Buffer<double> values;

  void make(const std::size_t columns, const std::size_t entries) {
    starts.make(columns + 1);
    rows.make(entries);
    values.make(entries);
  }
};

// One call: its inputs read once, then run() as often as asked, each time
// making its outputs afresh, as a caller of the package gets them.
class Call {
 public:
  Call(std::string name, std::string folder)
      : m_name(std::move(name)), m_folder(std::move(folder)) {}

  void read() {
    if (m_name == "partition" || m_name == "balance") {
      m_count = static_cast<std::size_t>(required("m").words.at(0));
      m_bounds = optional("bounds");
      m_weights = required("weights");
      m_dim = m_bounds ? m_bounds->shape.at(0) : required("X").shape.at(1);
    } else {
      m_regions = required("R");
      m_dim = static_cast<std::size_t>(required("dim").words.at(0));
    }
    m_points = optional("X");
    m_loads = optional("load");
    m_reach = optional("r");
    m_boxes = optional("B");
    m_previous = optional("previous");
    m_tolerance = optional("tolerance");
    m_cycle = optional("cycle").has_value();
    if (const std::optional<Array> widths = optional("min_width")) {
      m_minWidth = widths->values;
    }
    m_ownersIn = optional("owner");
    if (const std::optional<Array> wraps = optional("wraps")) {
      for (const std::int64_t w : wraps->words) {
        m_wraps.push_back(w != 0);
      }
    }
  }

  void run() {
    // The threads of one call, as the package's calls have them.
    KDTreeSpace::ThreadTeam team(KDTreeSpace::environmentThreadCount());
    const KDTreeSpace::Parallel parallel{team.threads(), nullptr, &team};
    if (m_name == "partition") {
      partition();
    } else if (m_name == "locate") {
      m_owners.make(points());
      std::int64_t* owners = m_owners.data.get();
      KDTreeSpace::locatePoints(
          regions(), m_points->values.data(), points(), m_wraps, parallel,
          [owners](const std::size_t p, const std::size_t owner) {
            owners[p] = static_cast<std::int64_t>(owner);
          });
    } else if (m_name == "near") {
      answer(KDTreeSpace::pointsNear(regions(), m_points->values.data(),
                                     points(), m_reach->values.data(),
                                     m_reach->size(), m_wraps, parallel),
             parallel);
    } else if (m_name == "ghosts") {
      ghosts(parallel);
    } else if (m_name == "boxes") {
      const KDTreeSpace::RegionArray<double> queries(
          m_boxes->values.data(), m_boxes->shape.at(0) / m_dim, m_dim);
      answer(KDTreeSpace::boxesMeeting(regions(), queries, m_wraps, parallel),
             parallel);
    } else if (m_name == "contacts") {
      contacts(parallel);
    } else if (m_name == "balance") {
      balance(team.threads());
    } else {
      throw std::runtime_error("no call " + m_name);
    }
  }

  void write() const {
    writeBuffer("R_out", m_out);
    writeBuffer("A_out", m_contacts);
    writeBuffer("owner_out", m_owners);
    writeBuffer("I_out", m_ghostPoints);
    writeBuffer("J_out", m_ghostRegions);
    writeBuffer("S_out", m_ghostShifts);
    writeCsc(m_name == "contacts" ? "S_out" : "H_out", m_answer);
    writeCsc("F_out", m_faces);
    if (m_name == "balance") {
      writeNpy(path("load_out"), "<f8", m_report.load.data(),
               m_report.load.size());
      writeNpy(path("target_out"), "<f8", m_report.target.data(),
               m_report.target.size());
      writeNpy(path("imbalances_out"), "<f8", m_report.imbalances.data(),
               m_report.imbalances.size());
      writeNpy(path("outside_loads_out"), "<f8",
               m_report.outsideLoads.data(), m_report.outsideLoads.size());
      writeNpy(path("moved_loads_out"), "<f8", m_report.movedLoads.data(),
               m_report.movedLoads.size());
      const double report[] = {m_report.imbalance,
                               static_cast<double>(m_report.outside),
                               static_cast<double>(m_report.moved),
                               m_report.rebalanced ? 1.0 : 0.0};
      writeNpy(path("report_out"), "<f8", report, 4);
    }
  }

 private:
  std::string path(const std::string& name) const {
    return m_folder + "/" + name + ".npy";
  }
  std::optional<Array> optional(const std::string& name) const {
    return readNpy(path(name));
  }
  Array required(const std::string& name) const {
    std::optional<Array> array = optional(name);
    if (!array) {
      throw std::runtime_error("no input " + name);
    }
    return *array;
  }

  std::size_t points() const { return m_points ? m_points->shape.at(0) : 0; }
  KDTreeSpace::RegionArray<double> regions() const {
    return KDTreeSpace::RegionArray<double>(
        m_regions.values.data(), m_regions.shape.at(0) / m_dim, m_dim);
  }
  // The owners as the C++ API writes them, std::size_t, into int64 memory:
  // noRegion reads as -1 there.
  std::size_t* coreOwners() {
    return reinterpret_cast<std::size_t*>(m_owners.data.get());
  }

  void partition() {
    m_out.make(2 * m_count * m_dim);
    m_contacts.make(m_count * m_count);
    KDTreeSpace::divideByWeights(m_weights.values.data(), m_count,
                                 m_bounds->values.data(), m_dim,
                                 m_out.data.get());
    const KDTreeSpace::RegionArray<double> view(m_out.data.get(), m_count,
                                                m_dim);
    KDTreeSpace::writeContactMatrix(m_contacts.data.get(), m_count,
                                    KDTreeSpace::RegionTree<double>(view),
                                    KDTreeSpace::neverStop());
  }

  void answer(const KDTreeSpace::RowsAnswer& found,
              const KDTreeSpace::Parallel& parallel) {
    m_answer.make(found.columns(), found.entries());
    found.write(m_answer.starts.data.get(), m_answer.rows.data.get(),
                m_answer.values.data.get(), parallel);
  }

  // The shifts as int64, the one form of the comparison.
  void ghosts(const KDTreeSpace::Parallel& parallel) {
    const std::size_t count = points();
    const KDTreeSpace::GhostAnswer found = KDTreeSpace::ghostsOf(
        regions(), m_points->values.data(), count, m_reach->values.data(),
        m_reach->size(),
        reinterpret_cast<const std::size_t*>(m_ownersIn->words.data()),
        m_wraps, parallel);
    m_ghostPoints.make(found.size());
    m_ghostRegions.make(found.size());
    m_ghostShifts.make(found.size() * m_dim);
    KDTreeSpace::GhostOutput<std::int64_t, std::int64_t> out;
    out.points = m_ghostPoints.data.get();
    out.regions = m_ghostRegions.data.get();
    out.shifts = m_ghostShifts.data.get();
    found.write(out, parallel);
  }

  void contacts(const KDTreeSpace::Parallel& parallel) {
    const KDTreeSpace::ContactGraph<double> graph(regions(), m_wraps, true,
                                                  parallel);
    const std::size_t m = regions().size();
    m_answer.make(m, graph.contacts());
    m_faces.make(m, graph.faces());
    graph.write(m_answer.starts.data.get(), m_answer.rows.data.get(),
                m_answer.values.data.get(), m_faces.starts.data.get(),
                m_faces.rows.data.get(), m_faces.values.data.get(), parallel);
  }

  void balance(const unsigned threads) {
    KDTreeSpace::BalanceOptions options;
    options.threads = threads;
    options.cut = m_cycle ? KDTreeSpace::BalanceCut::cycle
                          : KDTreeSpace::BalanceCut::longest;
    options.previous = m_previous ? m_previous->values.data() : nullptr;
    options.boundsFromPoints = !m_bounds;
    options.periodic = m_wraps;
    options.minWidth = m_minWidth;
    // N x k loads: k criteria.
    options.criteria =
        m_loads && m_loads->shape.size() == 2 ? m_loads->shape.at(1) : 1;
    if (m_tolerance) {
      options.tolerance = m_tolerance->values.at(0);
    }
    m_out.make(2 * m_count * m_dim);
    m_owners.make(points());
    m_report = {};
    KDTreeSpace::balanceLoad(
        m_count, m_bounds ? m_bounds->values.data() : nullptr, m_dim,
        m_weights.values.data(),
        m_points->values.data(), points(),
        m_loads ? m_loads->values.data() : nullptr, m_out.data.get(),
        coreOwners(), options, &m_report);
  }

  void writeBuffer(const std::string& name,
                   const Buffer<double>& buffer) const {
    if (buffer.data) {
      writeNpy(path(name), "<f8", buffer.data.get(), buffer.count);
    }
  }
  void writeBuffer(const std::string& name,
                   const Buffer<std::int64_t>& buffer) const {
    if (buffer.data) {
      writeNpy(path(name), "<i8", buffer.data.get(), buffer.count);
    }
  }
  void writeCsc(const std::string& name, const Csc& csc) const {
    writeBuffer(name + "_indptr", csc.starts);
    writeBuffer(name + "_indices", csc.rows);
    writeBuffer(name + "_data", csc.values);
  }

  std::string m_name;
  std::string m_folder;
  std::size_t m_count = 0;
  std::size_t m_dim = 0;
  std::optional<Array> m_bounds;  // none: the points' box
  Array m_weights;
  Array m_regions;
  std::optional<Array> m_points;
  std::optional<Array> m_loads;
  std::optional<Array> m_reach;
  std::optional<Array> m_boxes;
  std::optional<Array> m_previous;
  std::optional<Array> m_tolerance;
  std::optional<Array> m_ownersIn;
  bool m_cycle = false;
  std::vector<bool> m_wraps;
  std::vector<double> m_minWidth;
  Buffer<double> m_out;
  Buffer<double> m_contacts;
  Buffer<std::int64_t> m_owners;
  Buffer<std::int64_t> m_ghostPoints;
  Buffer<std::int64_t> m_ghostRegions;
  Buffer<std::int64_t> m_ghostShifts;
  Csc m_answer;
  Csc m_faces;
  KDTreeSpace::BalanceReport m_report;
};

// The resident memory (VmRSS) or its peak (VmHWM), kB.
long residentKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) {
      return std::strtol(line.c_str() + std::strlen(field) + 1, nullptr, 10);
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: python_api_calls CALL FOLDER [REPEATS]\n");
    return 2;
  }
  try {
    Call call(argv[1], argv[2]);
    call.read();
    if (argc < 4) {
      call.run();
      call.write();
      return 0;
    }
    const long before = residentKb("VmRSS:");
    // The peak from here on: clear_refs's 5 resets VmHWM to VmRSS.
    std::ofstream("/proc/self/clear_refs") << "5";
    const int repeats = std::atoi(argv[3]);
    for (int k = 0; k < repeats; ++k) {
      const auto start = std::chrono::steady_clock::now();
      call.run();
      const std::chrono::duration<double> took =
          std::chrono::steady_clock::now() - start;
      std::printf("%.9f\n", took.count());
    }
    std::printf("peak_kb %ld\n", residentKb("VmHWM:") - before);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "python_api_calls: %s\n", e.what());
    return 1;
  }
  return 0;
}
