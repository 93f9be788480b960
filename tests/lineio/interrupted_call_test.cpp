// A signal that arrives while the kernel runs a break call, made to happen
// every time: a child process loads words on the recorded pseudo-terminal
// while this process traces it, and at the entry of every other TIOCSBRK
// sends it a signal, which is pending when the kernel looks. The kernel then
// answers EINTR before it sets the break, and the line layer must make the
// call again, so that the chip takes whole words.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "chipload/load_sequence.h"
#include "lineio/serial_lines.h"
#include "tests/lineio/pseudo_terminal.h"
#include "tests/lineio/recording.h"
#include "tests/support/chip_model.h"

namespace {

constexpr int kLoads = 3;

extern "C" void Noted(int) {}

// The child: loads kLoads words and says by its status how it went: 0 whole
// words and the interrupted calls on record, else the step that failed.
[[noreturn]] void LoadUnderTrace(const std::string& port) {
    struct sigaction action {};
    action.sa_handler = Noted;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the kernel answers EINTR all the same
    sigaction(SIGUSR1, &action, nullptr);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(10);
    ::raise(SIGSTOP);

    const Recording recording;
    lineio::SerialLines lines([] { return std::vector<std::string>{}; });
    if (!lines.OPENCOM(port).ok()) ::_exit(11);
    lines.TIMEINIT();
    const chipload::ProgramWord word{{57, 85, 155}};
    for (int i = 0; i < kLoads; ++i) {
        if (!chipload::LoadProgramWord(lines, word).ok()) ::_exit(12);
    }
    int interrupted = 0;
    for (const Recording::Record& r : recording.records()) {
        if (!r.ok) ++interrupted;
    }
    if (interrupted == 0) ::_exit(13);
    const testsupport::ChipModel chip = recording.chip(chipload::PAUSE_LENGTH);
    if (chip.latches().size() != kLoads || !chip.faults().empty()) ::_exit(14);
    for (const testsupport::Latch& latch : chip.latches()) {
        if (latch.bitsShifted != 24 || latch.word != testsupport::WordOf(57, 85, 155)) {
            ::_exit(15);
        }
    }
    ::_exit(chip.dtr() == 1 ? 0 : 16);
}

TEST(InterruptedLineCall, IsMadeAgainAndTheWordArrivesWhole) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "reads the traced call's registers as x86-64 has them";
#else
    if (!Recording::Active()) GTEST_SKIP() << "run under the modem recorder (ctest does)";
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ready());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) LoadUnderTrace(pty.slavePath());

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the child could not be traced";
    ASSERT_EQ(
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL), 0);

    int breakCalls = 0, interruptedByKernel = 0, stops = 0;
    bool inCall = false, signalled = false;
    int deliver = 0;
    // Bounded: a load is some hundreds of calls.
    while (stops++ < 200000) {
        ASSERT_EQ(::ptrace(PTRACE_SYSCALL, child, nullptr, deliver), 0);
        deliver = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);  // a signal for the child: passed on
            continue;
        }
        user_regs_struct regs{};
        ASSERT_EQ(::ptrace(PTRACE_GETREGS, child, nullptr, &regs), 0);
        inCall = !inCall;
        const bool breakOn = regs.orig_rax == SYS_ioctl && regs.rsi == TIOCSBRK;
        if (inCall && breakOn && ++breakCalls % 2 == 1) {
            // Pending from now on: the kernel sees it inside the call.
            ASSERT_EQ(::kill(child, SIGUSR1), 0);
            signalled = true;
        } else if (!inCall && breakOn && signalled) {
            if (static_cast<long long>(regs.rax) == -EINTR) ++interruptedByKernel;
            signalled = false;
        }
    }
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's step that failed (see LoadUnderTrace)";
    EXPECT_GT(interruptedByKernel, 0);
#endif
}

}  // namespace
