// SPDX-License-Identifier: BSD-3-Clause
//
// One reduction for everything a round of the level balance exchanges
// (Exchange::combine, internal/exchange.h): a buffer of 64-bit words in
// three sections, each combined by its own rule, so that a round costs one
// collective whatever it carries.
//   sums     added; what is added never needs more than 63 bits;
//   maxima   the largest, as signed words (largestWord and smallestWord
//            carry keys, so that the smallest of keys is a maximum too);
//   lists    each a length word L, then L entries of entryWords words: a
//            key, then entryWords - 1 words of payload. A list holds
//            distinct keys in increasing order, the unused entries (kNoKey,
//            no payload) last. Two lists combine into the L smallest keys
//            of both, with the payloads of a key that both hold added.
// Each rule is associative, commutative and exact, so the result is the
// same bits for any order of the processes and any reduction tree; a list
// of the L smallest keys of every process, each with the payload of that
// process's points at it, combines into the L smallest keys of all with
// the payloads of all their points.
//
// Keys order doubles (orderKey): the key of a point's coordinate.
//
// Header-only and host-free.
#ifndef PARCELON_BALANCE_INTERNAL_COMBINE_H
#define PARCELON_BALANCE_INTERNAL_COMBINE_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "parcelon/geometry/internal/exact_sum.h"

namespace KDTreeSpace {
namespace detail {

// The position of x in the order of doubles, as an unsigned integer; 0.0
// and -0.0, one value, get one key.
inline std::uint64_t orderKey(double x) {
  if (x == 0) {
    x = 0.0;
  }
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// The double of a key (0.0 for both zeros).
inline double valueOfKey(const std::uint64_t key) {
  const std::uint64_t bits =
      (key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key;
  double x = 0;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// No key: the unused entries of a list, and no point. No finite double,
// nor an infinity, has it (it would be a NaN's).
constexpr std::uint64_t kNoKey = ~std::uint64_t{0};

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

// A maximum word of key: the largest word holds the largest key.
inline std::int64_t largestWord(const std::uint64_t key) {
  return static_cast<std::int64_t>(key ^ kSignBit);
}

inline std::uint64_t keyOfLargestWord(const std::int64_t word) {
  return static_cast<std::uint64_t>(word) ^ kSignBit;
}

// A maximum word of key: the largest word holds the smallest key; kNoKey,
// none, gives the smallest word.
inline std::int64_t smallestWord(const std::uint64_t key) {
  return static_cast<std::int64_t>(~key ^ kSignBit);
}

inline std::uint64_t keyOfSmallestWord(const std::int64_t word) {
  return ~(static_cast<std::uint64_t>(word) ^ kSignBit);
}

// The most entries of a list, and the most words of an entry: a key, a
// count and every chunk of an ExactSum.
constexpr std::size_t kMostListEntries = 16;
constexpr std::size_t kMostEntryWords = 2 + ExactSum::kChunks;

// How a buffer of words divides into the three sections.
struct Combined {
  std::size_t sums = 0;
  std::size_t maxima = 0;
  std::size_t lists = 0;  // words, length words included
  std::size_t entryWords = 1;

  std::size_t words() const { return sums + maxima + lists; }
};

// a + b in two's complement: the words of a sum never need all 64 bits,
// and unsigned arithmetic has no overflow to fear.
inline std::int64_t wordSum(const std::int64_t a, const std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) +
                                   static_cast<std::uint64_t>(b));
}

// Combines the lists at b with those at a into b (the layout's list
// section, lists words of it). No allocation.
inline void combineLists(const std::int64_t* a, std::int64_t* b,
                         const std::size_t words,
                         const std::size_t entryWords) {
  const std::size_t e = entryWords;
  std::array<std::int64_t, kMostListEntries * kMostEntryWords> merged{};
  for (std::size_t at = 0; at < words;) {
    const auto length = static_cast<std::size_t>(b[at]);
    const std::int64_t* x = a + at + 1;
    std::int64_t* y = b + at + 1;
    std::size_t i = 0;
    std::size_t j = 0;
    for (std::size_t k = 0; k < length; ++k) {
      const std::uint64_t keyX =
          i < length ? static_cast<std::uint64_t>(x[i * e]) : kNoKey;
      const std::uint64_t keyY =
          j < length ? static_cast<std::uint64_t>(y[j * e]) : kNoKey;
      const std::uint64_t key = std::min(keyX, keyY);
      std::int64_t* out = &merged[k * e];
      std::fill_n(out, e, 0);
      out[0] = static_cast<std::int64_t>(key);
      if (key == kNoKey) {
        continue;
      }
      if (keyX == key) {
        for (std::size_t w = 1; w < e; ++w) {
          out[w] = wordSum(out[w], x[i * e + w]);
        }
        ++i;
      }
      if (keyY == key) {
        for (std::size_t w = 1; w < e; ++w) {
          out[w] = wordSum(out[w], y[j * e + w]);
        }
        ++j;
      }
    }
    std::copy_n(merged.begin(), length * e, y);
    at += 1 + length * e;
  }
}

// Combines in into inout, section by section. No allocation.
inline void combineWords(const Combined& layout, const std::int64_t* in,
                         std::int64_t* inout) {
  for (std::size_t i = 0; i < layout.sums; ++i) {
    inout[i] = wordSum(inout[i], in[i]);
  }
  for (std::size_t i = layout.sums; i < layout.sums + layout.maxima; ++i) {
    inout[i] = std::max(inout[i], in[i]);
  }
  const std::size_t lists = layout.sums + layout.maxima;
  combineLists(in + lists, inout + lists, layout.lists, layout.entryWords);
}

// The payload of key's entry in a list of length entries, sorted as a
// combined list is, made (with no payload) where key is among the length
// smallest keys of the list and key; null where it is not. Entries that
// fall beyond the length are dropped. No allocation.
inline std::int64_t* listEntry(std::int64_t* list, const std::size_t length,
                               const std::size_t entryWords,
                               const std::uint64_t key) {
  std::size_t i = 0;
  while (i < length && static_cast<std::uint64_t>(list[i * entryWords]) < key) {
    ++i;
  }
  if (i == length) {
    return nullptr;
  }
  std::int64_t* entry = list + i * entryWords;
  if (static_cast<std::uint64_t>(entry[0]) != key) {
    std::copy_backward(entry, list + (length - 1) * entryWords,
                       list + length * entryWords);
    std::fill_n(entry, entryWords, 0);
    entry[0] = static_cast<std::int64_t>(key);
  }
  return entry + 1;
}

// Writes an empty list of length entries at list: its length word, then
// unused entries.
inline void startList(std::int64_t* list, const std::size_t length,
                      const std::size_t entryWords) {
  list[0] = static_cast<std::int64_t>(length);
  std::fill_n(list + 1, length * entryWords, 0);
  for (std::size_t i = 0; i < length; ++i) {
    list[1 + i * entryWords] = static_cast<std::int64_t>(kNoKey);
  }
}

}  // namespace detail
}  // namespace KDTreeSpace

#endif  // PARCELON_BALANCE_INTERNAL_COMBINE_H
