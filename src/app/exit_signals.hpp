// The process's end on SIGINT or SIGTERM, and a second launch's request to open the panel
// (SIGUSR2; WebKit keeps SIGUSR1 for its collector): the handlers only write the signal's number
// into a pipe, and one thread of the program reads it there, so no program code runs at an
// arbitrary point of another thread. (The signals cannot be blocked in every thread instead:
// WebKit's libraries start a thread before main.)
#pragma once

namespace zoplin::app::exit_signals {

// Installs the handlers. Call first in main; a second call does nothing.
void install();

// Waits on the calling thread until SIGINT or SIGTERM arrives; returns its number.
int wait();

// As wait, also returning for SIGUSR2.
int wait_or_open_request();

// Wakes a thread in wait or wait_or_open_request as a SIGTERM would. Any thread.
void interrupt();

}  // namespace zoplin::app::exit_signals
