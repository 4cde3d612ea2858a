#pragma once

#include <cstddef>
#include <string_view>

// One self-updating line on standard error while blocks are fetched, and only
// when standard error is a terminal: a run from cron stays silent.
class Progress {
 public:
  explicit Progress(std::size_t blocks);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // Clears the line.
  ~Progress();

  // Block number `done` + 1 is about to fetch `address`.
  void fetching(std::size_t done, std::string_view address);

 private:
  std::size_t blocks_;
  bool shown_;
};
