#include "support.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

namespace testsupport {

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
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp " + pattern);
    }
    path_ = pattern;
    if (everyone) {
        chmod(path_.c_str(), 0777);
    }
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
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

Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string readFileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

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
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

pid_t spawnProgram(const SpawnSpec& launch) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int fds[3] = {launch.in, launch.out, launch.err};
    for (int target = 0; target < 3; ++target) {
        if (fds[target] >= 0) {
            posix_spawn_file_actions_adddup2(&actions, fds[target], target);
        } else if (fds[target] == kStreamDevNull) {
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
        } else if (fds[target] == kStreamClosed) {
            posix_spawn_file_actions_addclose(&actions, target);
        }
    }
    if (!launch.dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, launch.dir.c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (launch.defaultSignals) {
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    std::vector<std::string> args = launch.argv;
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env = launch.env != nullptr ? *launch.env : std::vector<std::string>{};
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(),
                     launch.env != nullptr ? envp.data() : environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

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

namespace {

// A temporary file, removed when the object goes.
struct TempFile {
    char name[32] = "/tmp/dgpeek-stream-XXXXXX";
    int fd = mkstemp(name);
    ~TempFile() {
        if (fd >= 0) {
            close(fd);
            std::remove(name);
        }
    }
    std::string contents() const {
        Bytes bytes = readFile(name);
        return std::string(bytes.begin(), bytes.end());
    }
};

}  // namespace

RunResult runProgram(const std::string& dir, const std::vector<std::string>& argv,
                     const std::string& input, bool captureErrors) {
    TempFile in, out, err;
    if (in.fd < 0 || out.fd < 0 || err.fd < 0) {
        throw std::runtime_error("mkstemp");
    }
    if (!input.empty() && write(in.fd, input.data(), input.size()) < 0) {
        throw std::runtime_error("cannot write the program's input");
    }
    lseek(in.fd, 0, SEEK_SET);
    SpawnSpec launch;
    launch.argv = argv;
    launch.dir = dir;
    launch.in = in.fd;
    launch.out = out.fd;
    launch.err = captureErrors ? err.fd : kStreamInherit;
    pid_t pid = spawnProgram(launch);
    if (pid < 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    RunResult r;
    r.status = waitExit(pid);
    r.output = out.contents();
    r.errors = captureErrors ? err.contents() : "";
    return r;
}

Bytes readPngRgb(const std::string& path, uint32_t* width, uint32_t* height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return {};
    }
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
    text();
    std::fclose(file_);
}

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
