// What a signal does to the tool. Every signal whose default action ends
// the process first removes the temporary files that are being written
// (so no `.NAME.tmp-XXXXXX` stays behind), then ends it as it would have
// ended; SIGKILL and SIGSTOP cannot be caught. A command that runs child
// processes (video) can instead take the signals that ask it to stop
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...) as an interrupt: the children are
// stopped, the run is marked interrupted and the caller cleans up.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace kessrond_tool {

// Registers a temporary file for removal when a signal ends the process;
// returns its slot, or -1 when the table is full or the name too long.
int RegisterTemporary(const std::string& path);
void UnregisterTemporary(int slot);

// Installs the removing handler for every terminating signal that is not
// ignored (done by the first OutputFile::Open; safe to call again).
void InstallCleanupHandlers();

// Keeps the asynchronous terminating signals away from the calling thread
// (`old`, when given, receives the mask before), e.g. while a file is copied
// over an old one, or for worker threads that must not run the handler.
void BlockTerminatingSignals(sigset_t* old = nullptr);

// While a filter call runs: the first asynchronous terminating signal
// (SIGINT, SIGTERM, ...) is held instead of ending the process, so that the
// call can stop at its next chunk of work; a second one ends the process
// at once, as usual. Ending the hold gives the held signal (0: none).
void HoldTerminatingSignals();
int ReleaseTerminatingSignals();
// Ends the process by `sig` as an unheld signal would (temporary files
// removed first).
[[noreturn]] void EndBySignal(int sig);
// True once a held signal or an interrupt asks the work to stop (any
// thread, async-signal-safe).
[[nodiscard]] bool StopAsked();

// Interrupt mode: the asynchronous terminating signals stop the registered
// children (SIGTERM) and call `onInterrupt` (async-signal-safe, may be
// null) instead of ending the process; SIGPIPE is ignored, so a child that
// died shows as a failed write. Idempotent.
void InstallInterruptHandlers(void (*onInterrupt)());
[[nodiscard]] bool Interrupted();
// Children stopped by an interrupt; -1 when the table is full.
int RegisterChild(pid_t pid);
void UnregisterChild(int slot);

}  // namespace kessrond_tool
