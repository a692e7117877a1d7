/*
 * Forks a child, wires its standard streams to pipes or a pseudo-terminal, executes the requested
 * binary and gathers both output streams until the run is over. The parent closes its copies of
 * the child's pipe ends before it reads, since a pipe ends only when its last writer has closed
 * it. One poll loop then drains both streams through readInto and looks at the child's state only
 * when neither has anything to read.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace {

// One read per call, at most 4096 bytes; the poll loop comes back for the rest. EINTR leaves the
// stream open to be tried again.
void readInto(int fd, std::string* out, bool* open) {
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        out->append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        *open = false;  // end, or EIO from a terminal whose other side is gone
    }
}

}  // namespace

namespace testsupport {

ProcessResult runProcess(const ProcessRequest& launch) {
    ProcessResult result;
    int errPipe[2];
    int inPipe[2];
    if (pipe(errPipe) != 0 || pipe(inPipe) != 0) {
        return result;
    }
    int master = -1;
    int outPipe[2] = {-1, -1};
    std::string slaveName;
    if (launch.terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            return result;
        }
        slaveName = ptsname(master);
    } else if (pipe(outPipe) != 0) {
        return result;
    }
    pid_t child = fork();
    if (child == 0) {
        // A terminal can become the controlling one (TIOCSCTTY below) only for a session leader
        // that has none yet.
        setsid();
        if (chdir(launch.dir.c_str()) != 0) {
            _exit(127);
        }
        if (launch.terminal) {
            int slave = open(slaveName.c_str(), O_RDWR);
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            close(slave);
            close(master);
        } else {
            dup2(inPipe[0], STDIN_FILENO);
            dup2(outPipe[1], STDOUT_FILENO);
        }
        dup2(errPipe[1], STDERR_FILENO);
        // Among these is the child's own copy of the input pipe's write end: left open, it would
        // keep the program from ever seeing the end of its input.
        for (int fd = 3; fd < 64; ++fd) {
            close(fd);
        }
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (launch.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(127);
        }
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (const std::string& e : launch.env) {
            putenv(strdup(e.c_str()));
        }
        std::vector<char*> argv;
        for (const std::string& a : launch.argv) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(errPipe[1]);
    close(inPipe[0]);
    if (!launch.terminal) {
        close(outPipe[1]);
        if (!launch.input.empty()) {
            ssize_t ignored = write(inPipe[1], launch.input.data(), launch.input.size());
            (void)ignored;
        }
    }
    close(inPipe[1]);
    int outFd = launch.terminal ? master : outPipe[0];
    bool outOpen = true;
    bool errOpen = true;
    bool exited = false;
    int status = 0;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (outOpen || errOpen) {
        struct pollfd fds[2] = {{outOpen ? outFd : -1, POLLIN, 0},
                                {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        int ready = poll(fds, 2, 50);
        if (ready > 0) {
            if (fds[0].revents != 0) {
                readInto(outFd, &result.out, &outOpen);
            }
            if (fds[1].revents != 0) {
                readInto(errPipe[0], &result.err, &errOpen);
            }
            continue;
        }
        if (!exited && waitpid(child, &status, WNOHANG) == child) {
            exited = true;
        }
        if (exited && ready == 0) {
            break;  // a terminal stays open while its master is: the child is done
        }
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Whole seconds are compared: a start at 100.9 s reaches the limit at 131.0, after 30.1 s;
        // a start at 100.0 does so at 131.0 too, after 31 s.
        if (now.tv_sec - start.tv_sec > 30) {
            kill(child, SIGKILL);
        }
    }
    // Both streams can end before a quiet poll has reaped the child, and status holds nothing
    // until a waitpid has.
    if (!exited) {
        waitpid(child, &status, 0);
    }
    close(outFd);
    close(errPipe[0]);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace testsupport
