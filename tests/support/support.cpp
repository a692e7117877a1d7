/*
 * Gives the tests scratch directories, whole-file reads and writes, child processes, PNG decoding
 * and trace capture. A program runs either through runProgram, which leaves streams and timeout to
 * runProcess, or through spawnProgram followed by waitExit, when the caller sets up the streams
 * itself. Failed writes and directory creation throw, while unreadable files come back empty and a
 * child that does not exit normally gives -1. Scratch directories and trace files go away with the
 * objects that own them.
 */
#include "support.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/machine/trace.h"
#include "process.h"

extern char** environ;

namespace testsupport {

// Turns each run of characters other than ASCII letters and digits into one underscore, with none
// at the start. "a - b!" with index 3 gives "a_b_3", and "!" gives "case_3"; the index keeps equal
// words apart.
std::string caseName(const std::string& words, size_t index) {
    std::string name;
    bool gap = false;
    for (char c : words) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (keep) {
            if (gap && !name.empty()) {
                name += '_';
            }
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return (name.empty() ? std::string("case") : name) + "_" + std::to_string(index);
}

ScratchDir::ScratchDir(const std::string& tag, bool everyone) {
    std::string pattern = "/tmp/" + tag + "-XXXXXX";
    // mkdtemp writes the chosen letters over the X's in pattern's own buffer, so pattern is the
    // real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp " + pattern);
    }
    path_ = pattern;
    if (everyone) {
        // mkdtemp gives the directory to its owner alone, which would shut out a program run as
        // another user.
        chmod(path_.c_str(), 0777);
    }
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& name, const Bytes& bytes) const {
    writeFile(*this / name, bytes);
}

void ScratchDir::mkdir(const std::string& name) const {
    ::mkdir((*this / name).c_str(), 0755);
}

bool ScratchDir::exists(const std::string& name) const {
    return fileExists(*this / name);
}

Bytes ScratchDir::read(const std::string& name) const {
    return readFile(*this / name);
}

// A file that cannot be opened gives no bytes, just as an empty one does; fileExists tells a
// missing file apart.
Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string readFileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// lstat looks at the name itself, so a link whose target is gone still counts, and so does a
// directory.
bool fileExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        throw std::runtime_error("cannot write " + path);
    }
}

void writeFile(const std::string& path, const std::string& bytes) {
    writeFile(path, Bytes(bytes.begin(), bytes.end()));
}

std::vector<std::string> listFiles(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    // Subdirectories are not entered, and a directory that cannot be opened gives an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Returns the child's pid, or -1 when argv is empty or the fork fails. Failures in the child that
// stop the launch, such as a bad directory or binary, show as exit status 127. The caller keeps
// its own copies of the descriptors and must wait for the child.
pid_t spawnProgram(const SpawnRequest& launch) {
    // Everything the child needs is made before the fork: after it, only system calls.
    std::vector<std::string> args = launch.argv;
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env;
    if (launch.env != nullptr) {
        env = *launch.env;
    } else {
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
    }
    auto unset = [&env](const std::string& name) {
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&name](const std::string& e) {
                                     // The "=" takes part in the comparison, so that unsetting
                                     // HOME leaves HOMEPAGE alone.
                                     return e.compare(0, name.size() + 1, name + "=") == 0;
                                 }),
                  env.end());
    };
    for (const std::string& name : launch.unsetEnv) {
        unset(name);
    }
    for (const std::string& e : launch.addEnv) {
        // An earlier value must go first, or a search from the front would still find it.
        unset(e.substr(0, e.find('=')));
        env.push_back(e);
    }
    // Pointers are taken once env has its final length, as a later push_back could move the
    // strings.
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    if (argv[0] == nullptr) {
        return -1;
    }

    pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    // A process must lead a session that has no terminal yet before TIOCSCTTY can make the slave
    // its controlling terminal.
    if (launch.newSession || !launch.terminal.empty()) {
        setsid();
    }
    int fds[3] = {launch.in, launch.out, launch.err};
    int slave = -1;
    if (!launch.terminal.empty()) {
        slave = open(launch.terminal.c_str(), O_RDWR);
        if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) {
            _exit(127);
        }
        fds[0] = slave;
        fds[1] = slave;
    }
    // Above the three, so that dup2 never overwrites a descriptor still to be moved.
    int moved[3];
    for (int target = 0; target < 3; ++target) {
        moved[target] = fds[target] >= 0 ? fcntl(fds[target], F_DUPFD, 10) : fds[target];
    }
    for (int target = 0; target < 3; ++target) {
        // A value that matches none of the three branches leaves the stream as inherited.
        if (moved[target] >= 0) {
            dup2(moved[target], target);
        } else if (moved[target] == kStreamDevNull) {
            int null = open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
            dup2(null, target);
            // When target was closed, open can return that very number, and closing it would undo
            // the redirection.
            if (null != target) {
                close(null);
            }
        } else if (moved[target] == kStreamClosed) {
            close(target);
        }
    }
    for (int target = 0; target < 3; ++target) {
        if (moved[target] >= 0) {
            close(moved[target]);  // other descriptors stay, as the caller left them
        }
    }
    if (slave > 2) {
        close(slave);
    }
    // exec resets caught signals by itself but keeps ignored ones and the signal mask, so both are
    // cleared here. The calls for SIGKILL and SIGSTOP fail without effect.
    if (launch.defaultSignals) {
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) {
            sigaction(signal, &standard, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
    }
    if (!launch.dir.empty() && chdir(launch.dir.c_str()) != 0) {
        _exit(127);
    }
    // The group changes first, because after setuid the process no longer has the right to do it.
    if (launch.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        _exit(127);
    }
    // Runs after chdir, so a relative path with a slash in argv[0] is taken from launch.dir. A
    // bare name is looked up in the caller's PATH, not in the one in envp.
    execvpe(argv[0], argv.data(), envp.data());
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which could
    // otherwise be written out twice.
    _exit(127);
}

// Polls about once a millisecond and gives the exit status, or -1 for a signal, a timeout or a
// failed wait. After a timeout the child is killed and then waited for, so that no zombie stays
// behind.
int waitExit(pid_t pid, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunResult runProgram(const std::string& dir, const std::vector<std::string>& argv,
                     const std::string& input, bool captureErrors) {
    ProcessRequest request;
    request.argv = argv;
    request.dir = dir;
    request.input = input;
    request.keepDisplay = true;
    request.timeoutSeconds = 300;
    ProcessResult result = runProcess(request);
    if (!captureErrors) {
        // Errors the caller did not ask for still reach the test's own standard error.
        std::fwrite(result.err.data(), 1, result.err.size(), stderr);
    }
    return {result.status, std::move(result.out), captureErrors ? std::move(result.err) : ""};
}

Bytes readPngRgb(const std::string& path, uint32_t* width, uint32_t* height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return {};
    }
    // Must be set between the two libpng calls: it selects conversion to three bytes per pixel,
    // and PNG_IMAGE_SIZE depends on it.
    image.format = PNG_FORMAT_RGB;
    Bytes rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        return {};
    }
    if (width != nullptr) {
        *width = image.width;
    }
    if (height != nullptr) {
        *height = image.height;
    }
    return rgb;
}

TraceCapture::TraceCapture() : file_(std::tmpfile()) {
    traceStart(file_);
}

TraceCapture::~TraceCapture() {
    // Stops the trace, if text() has not yet done so, before its file is closed.
    text();
    std::fclose(file_);
}

// The first call ends the capture and reads the file from its start; later calls return the same
// stored text. Call it, or lines(), after the last event of interest.
std::string TraceCapture::text() {
    if (!stopped_) {
        traceStop();
        stopped_ = true;
        std::fflush(file_);
        std::rewind(file_);
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
            text_.append(buffer, got);
        }
    }
    return text_;
}

std::vector<std::string> TraceCapture::lines() {
    std::vector<std::string> result;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

}  // namespace testsupport
