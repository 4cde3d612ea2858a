#include "harvest/progress.h"

#include <unistd.h>

#include <string>

namespace {

// The host part of an address, cut short and stripped of anything that a
// terminal would take for a control sequence: the address comes from a page.
std::string printable_host(std::string_view address) {
  constexpr std::size_t max_host_chars = 60;
  if (const std::size_t scheme_end = address.find("://"); scheme_end != std::string_view::npos) {
    address.remove_prefix(scheme_end + 3);
  }
  address = address.substr(0, address.find_first_of("/?#"));
  std::string host;
  for (char c : address.substr(0, max_host_chars)) {
    host += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return host;
}

void write_to_terminal(const std::string& text) {
  // Progress is a courtesy: a failed write changes nothing about the run.
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

Progress::Progress() : shown_(::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
  if (shown_) {
    write_to_terminal("\r\033[K");
  }
}

void Progress::fetching_front_page(std::string_view address) {
  show("\rharvest: front page, fetching " + printable_host(address));
}

void Progress::fetching(std::size_t done, std::size_t blocks, std::string_view address) {
  show("\rharvest: " + std::to_string(done) + "/" + std::to_string(blocks) + " blocks, fetching " +
       printable_host(address));
}

void Progress::show(std::string line) {
  if (shown_) {
    line_ = std::move(line);
    seconds_shown_ = std::chrono::seconds(0);
    write_to_terminal(line_ + "\033[K");
  }
}

void Progress::still_fetching(std::chrono::steady_clock::duration elapsed) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(elapsed);
  if (shown_ && seconds > seconds_shown_) {
    seconds_shown_ = seconds;
    write_to_terminal(line_ + ", " + std::to_string(seconds.count()) + " s\033[K");
  }
}
