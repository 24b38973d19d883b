#include "tools/signals.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace kessrond_tool {
namespace {

// Signals whose default action ends the process, sent from outside...
constexpr int kAsync[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                          SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR,  SIGSTKFLT};
// ... and raised by a fault of the process itself.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};

// Temporary files that a signal must not leave behind. The handler reads
// only these fixed arrays, so it stays async-signal-safe.
constexpr int kSlots = 16;
constexpr std::size_t kSlotPath = 4096;
char slotPaths[kSlots][kSlotPath];
volatile sig_atomic_t slotUsed[kSlots];

// The actions before ours, put back before a signal takes its course (a
// sanitizer's fault handler then reports the fault as it would have).
struct sigaction previous[_NSIG];

constexpr int kChildren = 8;
std::atomic<pid_t> children[kChildren];
volatile sig_atomic_t interrupted = 0;
std::atomic<void (*)()> interruptHook{nullptr};

// The signal held while a filter call runs (see HoldTerminatingSignals).
volatile sig_atomic_t holding = 0;
volatile sig_atomic_t held = 0;

bool IsFault(int sig) {
  for (int f : kFaults)
    if (f == sig) return true;
  return false;
}

void RemoveTemporaries() {
  for (int i = 0; i < kSlots; ++i)
    if (slotUsed[i]) ::unlink(slotPaths[i]);
}

void OnTerminatingSignal(int sig, siginfo_t* info, void*) {
  if (holding && held == 0 && !IsFault(sig) && sig != SIGPIPE) {
    held = sig;
    return;
  }
  RemoveTemporaries();
  ::sigaction(sig, &previous[sig], nullptr);
  // A fault the process made happens again when the handler returns, now
  // with the previous action; a signal that was sent is sent once more
  // (blocked until this handler returns).
  if (IsFault(sig) && info && info->si_code > 0) return;
  ::raise(sig);
}

void OnInterrupt(int) {
  interrupted = 1;
  if (void (*hook)() = interruptHook.load()) hook();
  for (auto& slot : children) {
    const pid_t pid = slot.load();
    if (pid > 0) ::kill(pid, SIGTERM);
  }
}

template <typename F>
void ForEachTerminating(F f) {
  for (int sig : kAsync) f(sig);
  for (int sig : kFaults) f(sig);
  f(SIGPIPE);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

void AddAsync(sigset_t& set) {
  for (int sig : kAsync) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
}

}  // namespace

int RegisterTemporary(const std::string& path) {
  if (path.size() >= kSlotPath) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (slotUsed[i]) continue;
    std::memcpy(slotPaths[i], path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slotUsed[i] = 1;
    return i;
  }
  return -1;
}

void UnregisterTemporary(int slot) {
  if (slot >= 0) slotUsed[slot] = 0;
}

void InstallCleanupHandlers() {
  static bool done = false;
  if (done) return;
  done = true;
  ForEachTerminating([](int sig) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    ::sigaction(sig, &action, &previous[sig]);
  });
}

void BlockTerminatingSignals(sigset_t* old) {
  sigset_t block;
  sigemptyset(&block);
  AddAsync(block);
  ::pthread_sigmask(SIG_BLOCK, &block, old);
}

void InstallInterruptHandlers(void (*onInterrupt)()) {
  // The removing handlers first, for the faults and for what is not an
  // interrupt; a later OutputFile::Open keeps these.
  InstallCleanupHandlers();
  interruptHook.store(onInterrupt);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int sig : kAsync) ::sigaction(sig, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() { return interrupted != 0; }

void HoldTerminatingSignals() {
  held = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  holding = 1;
}

int ReleaseTerminatingSignals() {
  holding = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return held;
}

void EndBySignal(int sig) {
  RemoveTemporaries();
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

bool StopAsked() { return held != 0 || interrupted != 0; }

int RegisterChild(pid_t pid) {
  for (int i = 0; i < kChildren; ++i) {
    pid_t empty = 0;
    if (children[i].compare_exchange_strong(empty, pid)) return i;
  }
  return -1;
}

void UnregisterChild(int slot) {
  if (slot >= 0) children[slot].store(0);
}

}  // namespace kessrond_tool
