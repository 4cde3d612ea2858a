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

// How long the parser may take over one page. An ordinary page of the full
// 16 MiB parses in about 2 s; gumbo scans its stack of open elements for most
// tags, so a page nested n deep takes time in n squared (100,000 nested divs
// take 35 s, 16 MiB of them about an hour). Past this the page fails.
inline constexpr std::chrono::seconds parse_timeout{20};

// The memory a page's tree may take, per byte of its text (and a page smaller
// than min_tree_budget / this counts as that large). Real pages take 2 to 6
// bytes per byte, and dense markup up to 75 (a million <p>x after three open
// <i>); but text that makes the parser reopen many formatting elements in
// every block takes memory in the square of its length: 58 KB made a tree of
// 1.5 GB. Past the budget the page fails to parse.
inline constexpr std::size_t tree_bytes_per_text_byte = 128;
inline constexpr std::size_t min_tree_budget = std::size_t{64} << 20;

}  // namespace limits
