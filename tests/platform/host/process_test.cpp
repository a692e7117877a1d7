// The ends of a run: dosExit, the shutdown hooks and the signals.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "host_support.h"

namespace {

// Checks how a run ends, both inside the test process, where dosExit is made to throw, and in
// forked children, whose wait status and piped output show a real exit or a death by signal. Hooks
// leave their trace in gHookTrace, which a child could not pass back, or as a mark written to
// standard output, which crosses the pipe. The tests that use gHookTrace clear it first, since it
// outlasts each test.
std::string gHookTrace;
void hookA() {
    gHookTrace += "A";
}
void hookB() {
    gHookTrace += "B";
}

class Process : public HostTest {};

TEST_F(Process, ExitThrowsAfterFlushingAndRunningTheHooksOnce) {
    gHookTrace.clear();
    ASSERT_TRUE(hostAtExit(hookA));
    ASSERT_TRUE(hostAtExit(hookB));
    hostSetExitThrows(true);
    FdRedirect out(STDOUT_FILENO);
    dosConsoleWrite("bye\n", 4);
    // Drained before the exit to show that the console text is still held back at this point.
    std::string beforeExit = out.drain();
    int status = -1;
    try {
        dosExit(7);
    } catch (const HostExit& exit) {
        status = exit.status;
    }
    std::string afterExit = out.drain();
    hostShutdown();  // hooks already ran: not again
    out.restore();
    EXPECT_EQ(status, 7);
    EXPECT_EQ(beforeExit, "");
    EXPECT_EQ(afterExit, "bye\r\n");
    // The last hook registered runs first; a second run by hostShutdown would have made this BABA.
    EXPECT_EQ(gHookTrace, "BA");
}

TEST_F(Process, HookSlotsAreLimitedAndResetForgetsThem) {
    gHookTrace.clear();
    for (uint32_t i = 0; i < kHostExitHooks; ++i) {
        ASSERT_TRUE(hostAtExit(hookA));
    }
    EXPECT_FALSE(hostAtExit(hookB));
    EXPECT_FALSE(hostAtExit(nullptr));
    hostReset();
    hostShutdown();
    EXPECT_EQ(gHookTrace, "");
    ASSERT_TRUE(hostAtExit(hookB));
    hostShutdown();
    EXPECT_EQ(gHookTrace, "B");
}

// Runs body in a child process with stdout on a pipe; returns the wait status and the output.
template <typename Body>
int runChild(Body body, std::string* output) {
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    std::fflush(stdout);  // nothing of the test runner's own output may reach the child's pipe
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        body();
        // Reached only if body returns; _exit keeps the child from running the test runner's own
        // exit handlers.
        _exit(99);
    }
    // While the parent holds a write end, read never reports end of file and the loop below would
    // not finish.
    close(ends[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) {
        output->append(buffer, static_cast<size_t>(n));
    }
    close(ends[0]);
    int status = 0;
    // Waiting before the pipe is drained could hang: a child with more output than the pipe holds
    // blocks in write.
    waitpid(child, &status, 0);
    return status;
}

void writeMark() {
    write(STDOUT_FILENO, "[hook]", 6);
}

TEST_F(Process, ExitEndsTheProcessWithTheStatusAndTheOutputWritten) {
    std::string output;
    int status = runChild(
        [] {
            hostReset();
            hostAtExit(writeMark);
            dosConsoleWrite("last line\n", 10);
            dosExit(3);
        },
        &output);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(output, "last line\r\n[hook]");
}

TEST_F(Process, SignalRestoresTheTerminalRunsHooksAndKills) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    struct termios before;
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        std::string output;
        int slave = pty.slave();
        int status = runChild(
            [slave, number] {
                dup2(slave, STDIN_FILENO);
                hostReset();
                hostStart();
                hostAtExit(writeMark);
                dosDirectConsoleInput();
                struct termios during;
                tcgetattr(STDIN_FILENO, &during);
                // Five bytes suit both words: quiet exactly, echo with its terminating zero.
                write(STDOUT_FILENO, (during.c_lflag & ECHO) ? "echo" : "quiet", 5);
                raise(number);
            },
            &output);
        struct termios after;
        ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << number;
        EXPECT_EQ(WTERMSIG(status), number);
        EXPECT_EQ(output, "quiet[hook]") << number;
        EXPECT_EQ(after.c_lflag, before.c_lflag) << number;
    }
}

TEST_F(Process, IgnoredSignalStaysIgnored) {
    std::string output;
    int status = runChild(
        [] {
            // Ignored before hostStart, so the host finds the signal already ignored; if it
            // installed its own handler regardless, the raise would end the run before alive is
            // written.
            signal(SIGHUP, SIG_IGN);
            hostReset();
            hostStart();
            hostAtExit(writeMark);
            raise(SIGHUP);
            write(STDOUT_FILENO, "alive", 5);
            hostShutdown();
            _exit(0);
        },
        &output);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(output, "alive[hook]");
}

}  // namespace
