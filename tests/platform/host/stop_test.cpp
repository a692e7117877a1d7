// Ctrl+Z and fg on a pseudo-terminal: the run gives the terminal back when it is stopped, and
// takes it up again when it goes on, so that keys count without Enter for the rest of the run.
//
// The test plays the terminal; a child plays the shell (its own session, the terminal as its
// controlling one) and runs the host in a grandchild, a job of its own in the foreground, as a
// shell with job control does.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstring>

#include "platform/dos.h"
#include "host_support.h"

namespace {

bool canonical(int fd) {
    struct termios mode;
    return tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

// Waits up to 3 s for the terminal to be in (or out of) canonical mode.
bool waitForMode(int fd, bool wanted) {
    for (int i = 0; i < 3000; ++i) {
        if (canonical(fd) == wanted) {
            return true;
        }
        usleep(1000);
    }
    return false;
}

// Reads one byte from fd within 3 s; 0 when none comes.
char readByte(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    char byte = 0;
    if (poll(&p, 1, 3000) > 0 && read(fd, &byte, 1) == 1) {
        return byte;
    }
    return 0;
}

// The job: the host's run with the terminal as standard input, polling until a key comes.
[[noreturn]] void job(int keyOut) {
    hostReset();
    hostStart();
    for (int i = 0; i < 10000; ++i) {
        int16_t key = dosDirectConsoleInput();
        if (key >= 0) {
            char byte = static_cast<char>(key);
            ssize_t ignored = write(keyOut, &byte, 1);
            (void)ignored;
            hostShutdown();
            _exit(0);
        }
    }
    _exit(1);
}

// The shell: starts the job in the foreground; when it stops, reports whether the terminal was
// given back in canonical mode ('C') or left as the job had it ('R'), puts its own canonical mode
// in place as a shell does, and continues the job in the foreground (fg).
[[noreturn]] void shell(const char* terminal, int keyOut, int report) {
    setsid();
    int tty = open(terminal, O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) {
        _exit(2);
    }
    struct termios shellMode;
    tcgetattr(tty, &shellMode);
    signal(SIGTTOU, SIG_IGN);
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        dup2(tty, STDIN_FILENO);
        close(tty);
        job(keyOut);
    }
    setpgid(child, child);
    tcsetpgrp(tty, child);
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) {
        _exit(3);
    }
    char mode = canonical(tty) ? 'C' : 'R';
    ssize_t ignored = write(report, &mode, 1);
    (void)ignored;
    tcsetattr(tty, TCSANOW, &shellMode);
    tcsetpgrp(tty, child);
    kill(-child, SIGCONT);
    waitpid(child, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
}

TEST(Stop, CtrlZThenFgGivesTheTerminalBackAndTakesItUpAgain) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const char* terminal = ptsname(pty.master());
    int keys[2];
    int report[2];
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_t shellPid = fork();
    if (shellPid == 0) {
        shell(terminal, keys[1], report[1]);
    }
    close(keys[1]);
    close(report[1]);
    // The run sets the terminal up; Ctrl+Z stops it.
    EXPECT_TRUE(waitForMode(pty.slave(), false)) << "the run never set the terminal up";
    ASSERT_EQ(write(pty.master(), "\x1a", 1), 1);
    EXPECT_EQ(readByte(report[0]), 'C') << "the stopped run left the terminal without echo";
    // fg: the run takes the terminal up again, and a key counts without Enter.
    EXPECT_TRUE(waitForMode(pty.slave(), false)) << "the continued run left the terminal as is";
    ASSERT_EQ(write(pty.master(), "x", 1), 1);
    EXPECT_EQ(readByte(keys[0]), 'x') << "the key did not come through without Enter";
    kill(-shellPid, SIGKILL);
    kill(shellPid, SIGKILL);
    int status;
    waitpid(shellPid, &status, 0);
    close(keys[0]);
    close(report[0]);
}

}  // namespace
