#pragma once

// Makes SIGINT and SIGTERM end the run gently: the run notices, abandons the
// transfer under way and keeps what it has. A second signal ends the process
// at once, as usual.
void watch_for_interrupts();

// The signal that asked the run to end, or 0.
int interrupting_signal();
