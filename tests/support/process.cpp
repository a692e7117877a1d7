#include "process.h"

#include "support.h"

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
    // Close-on-exec, so that the child holds only the ends it is given as its streams.
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        return result;
    }
    // Standard input is a file that holds all of the input before the child starts: a key typed
    // ahead is there at the program's first look, as on a terminal with typeahead.
    char inName[] = "/tmp/dgpeek-input-XXXXXX";
    int in = mkostemp(inName, O_CLOEXEC);
    if (in < 0) {
        close(errPipe[0]);
        close(errPipe[1]);
        return result;
    }
    unlink(inName);
    if (!launch.input.empty() && write(in, launch.input.data(), launch.input.size()) !=
                                     static_cast<ssize_t>(launch.input.size())) {
        close(in);
        close(errPipe[0]);
        close(errPipe[1]);
        return result;
    }
    lseek(in, 0, SEEK_SET);
    int master = -1;
    int outPipe[2] = {-1, -1};
    SpawnRequest request;
    request.argv = launch.argv;
    request.dir = launch.dir;
    request.newSession = true;
    request.err = errPipe[1];
    request.addEnv = launch.env;
    if (!launch.keepDisplay) {
        request.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    }
    request.unprivileged = launch.unprivileged;
    if (launch.terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            return result;
        }
        request.terminal = ptsname(master);
    } else if (pipe2(outPipe, O_CLOEXEC) != 0) {
        return result;
    } else {
        request.in = in;
        request.out = outPipe[1];
    }
    pid_t child = spawnProgram(request);
    if (child < 0) {
        return result;
    }
    close(errPipe[1]);
    close(in);
    if (!launch.terminal) {
        close(outPipe[1]);
    }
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
        if (now.tv_sec - start.tv_sec > launch.timeoutSeconds) {
            kill(child, SIGKILL);
        }
    }
    if (!exited) {
        waitpid(child, &status, 0);
    }
    close(outFd);
    close(errPipe[0]);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace testsupport
