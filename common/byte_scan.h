#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Finding the next of a few bytes: the inner loop of every state that passes
// most of its input through unchanged.
namespace byte_scan {

// The first position in [from, text.size()) holding a byte of `set`, or
// text.size() when none does. Sixteen bytes a step where SSE2 is there, the
// rest (and all of it elsewhere) a byte at a time. Always inlined, so that a
// set written out at the call folds into constants there.
template <std::size_t N>
[[gnu::always_inline]] inline std::size_t find_first_of(std::string_view text, std::size_t from,
                                                        const char (&set)[N]) {
  static_assert(N > 0, "a scan needs something to stop at");
  const char* p = text.data() + from;
  const char* const end = text.data() + text.size();
#ifdef __SSE2__
  __m128i wanted[N];
  for (std::size_t i = 0; i < N; ++i) {
    wanted[i] = _mm_set1_epi8(set[i]);
  }
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_cmpeq_epi8(block, wanted[0]);
    for (std::size_t i = 1; i < N; ++i) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, wanted[i]));
    }
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) {
      return static_cast<std::size_t>(p - text.data()) +
             static_cast<std::size_t>(__builtin_ctz(mask));
    }
    p += 16;
  }
#endif
  const auto in_set = [&set](char c) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) { return ((c == set[I]) || ...); }
    (std::make_index_sequence<N>{});
  };
  while (p != end && !in_set(*p)) {
    ++p;
  }
  return static_cast<std::size_t>(p - text.data());
}

}  // namespace byte_scan
