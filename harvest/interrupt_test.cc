#include "harvest/interrupt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

namespace {

// Real signals, each pair in a child of its own: the first is noted and the
// run goes on; a second, of the same kind or another, ends the process.
TEST(Interrupts, TheFirstSignalIsNotedAndTheSecondEndsTheProcess) {
  const int watched[] = {SIGINT, SIGTERM, SIGHUP};
  for (const int first : watched) {
    for (const int second : watched) {
      EXPECT_EXIT(
          {
            watch_for_interrupts();
            if (interrupting_signal() != 0 || std::raise(first) != 0 ||
                interrupting_signal() != first) {
              _exit(1);
            }
            std::raise(second);
            _exit(2);
          },
          ::testing::KilledBySignal(second), "")
          << "first " << sigabbrev_np(first) << ", then " << sigabbrev_np(second);
    }
  }
}

}  // namespace
