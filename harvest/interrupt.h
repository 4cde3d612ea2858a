#pragma once

// Makes SIGINT, SIGTERM and SIGHUP (a terminal closing) end the run gently:
// the run notices, abandons the transfer under way and keeps what it has. A
// second signal of any of them ends the process at once, as usual.
void watch_for_interrupts();

// The signal that asked the run to end, or 0.
int interrupting_signal();
