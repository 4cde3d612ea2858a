#include "harvest/interrupt.h"

#include <array>
#include <csignal>

namespace {

constexpr std::array watched = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t received = 0;

void on_signal(int signal) {
  received = signal;
  // Back to the defaults for all of them, not only this one (as SA_RESETHAND
  // would do), so that a SIGTERM after a SIGINT still ends the process.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (const int other : watched) {
    sigaction(other, &fallback, nullptr);
  }
}

}  // namespace

void watch_for_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  // Blocked while the handler runs, so the first signal is the one reported.
  sigemptyset(&action.sa_mask);
  for (const int signal : watched) {
    sigaddset(&action.sa_mask, signal);
  }
  for (const int signal : watched) {
    sigaction(signal, &action, nullptr);
  }
}

int interrupting_signal() { return received; }
