#include "support.h"

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace testsupport {

ScratchDir::ScratchDir(const std::string& tag) {
    std::string pattern = "/tmp/" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp " + pattern);
    }
    path_ = pattern;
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

RunResult runProgram(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& input) {
    char inName[] = "/tmp/dgpeek-stdin-XXXXXX";
    char outName[] = "/tmp/dgpeek-stdout-XXXXXX";
    int inFd = mkstemp(inName);
    int outFd = mkstemp(outName);
    if (inFd < 0 || outFd < 0) {
        throw std::runtime_error("mkstemp");
    }
    if (!input.empty() && write(inFd, input.data(), input.size()) < 0) {
        throw std::runtime_error("cannot write the program's input");
    }
    lseek(inFd, 0, SEEK_SET);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    Bytes out = readFile(outName);
    r.output.assign(out.begin(), out.end());
    close(inFd);
    close(outFd);
    std::remove(inName);
    std::remove(outName);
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

}  // namespace testsupport
