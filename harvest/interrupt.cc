#include "harvest/interrupt.h"

#include <array>
#include <csignal>

namespace {

constexpr std::array watched = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t received = 0;

void on_signal(int signal) {
  if (received == 0) {
    received = signal;
  }
  // A second SIGINT or SIGTERM, whatever came first, is someone who won't
  // wait. SIGHUP often comes twice when a terminal closes (from the kernel
  // and again from the shell), and nobody is left to be impatient, so it
  // stays caught.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGINT, &fallback, nullptr);
  sigaction(SIGTERM, &fallback, nullptr);
}

}  // namespace

void watch_for_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  // Blocked while the handler runs, so that it finishes before the next one.
  sigemptyset(&action.sa_mask);
  for (const int signal : watched) {
    sigaddset(&action.sa_mask, signal);
  }
  for (const int signal : watched) {
    sigaction(signal, &action, nullptr);
  }
}

int interrupting_signal() { return received; }
