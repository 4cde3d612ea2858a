#pragma once

#include <chrono>
#include <cstddef>

// Every limit of a fetch, in one place. Reaching any of them is a failed fetch.
namespace limits {

// A portal that takes longer than this to accept a connection is down.
inline constexpr std::chrono::seconds connect_timeout{10};
// Bounds a whole fetch, so that a peer that accepts and never answers costs
// one block a minute, not the day's run.
inline constexpr std::chrono::seconds fetch_timeout{60};
// Real portals redirect once or twice; more is a loop.
inline constexpr long max_redirects = 10;
// Counted after content decoding, so that a small compressed bomb fails too.
// Real article pages are a few hundred KB.
inline constexpr std::size_t max_body_bytes = std::size_t{16} << 20;

}  // namespace limits
