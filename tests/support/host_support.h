// Helpers of the host layer's unit tests: a scratch directory under /tmp, file contents, a file
// descriptor redirected into a pipe, and a pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/host/host.h"

// Shift_JIS spellings used across the tests.
inline const std::string kSjisNihongo = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語
inline const std::string kSjisHyou = "\x95\x5c";                     // 表, second byte 5Ch

// A fresh directory under /tmp, removed afterwards; the host layer is reset around each test.
class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hostReset();
        char name[] = "/tmp/dgpeek-host-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        hostReset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // The host path of a name inside the directory.
    std::string at(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

inline void writeFile(const std::string& path, const std::string& content) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
}

inline std::string readFile(const std::string& path) {
    std::string content;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return "<missing>";
    }
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        content.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return content;
}

// Puts a pipe in place of target (1 or 0) until restore(); the other end is other().
class FdRedirect {
  public:
    explicit FdRedirect(int target) : target_(target) {
        int ends[2];
        if (pipe(ends) != 0) {
            return;
        }
        saved_ = dup(target);
        int mine = target == STDIN_FILENO ? ends[0] : ends[1];
        other_ = target == STDIN_FILENO ? ends[1] : ends[0];
        dup2(mine, target);
        close(mine);
        fcntl(other_, F_SETFL, fcntl(other_, F_GETFL) | O_NONBLOCK);
    }
    ~FdRedirect() {
        restore();
        closeOther();
    }
    int other() const { return other_; }
    void closeOther() {
        if (other_ >= 0) {
            close(other_);
            other_ = -1;
        }
    }
    void restore() {
        if (saved_ >= 0) {
            dup2(saved_, target_);
            close(saved_);
            saved_ = -1;
        }
    }
    // Everything waiting in the pipe now (the reading end of an output redirect).
    std::string drain() {
        std::string got;
        char buffer[4096];
        ssize_t n;
        while ((n = read(other_, buffer, sizeof buffer)) > 0) {
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

  private:
    int target_;
    int saved_ = -1;
    int other_ = -1;
};

// A pseudo-terminal pair: master() for the test, slave() to stand in for stdin or stdout.
class Pty {
  public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            return;
        }
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        if (slave_ >= 0) {
            close(slave_);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }
    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }
    // What the slave side wrote, read until nothing more comes for quietMs (a pty hands data
    // over with a short delay).
    std::string drain(int quietMs = 50) {
        std::string got;
        char buffer[4096];
        struct pollfd p = {master_, POLLIN, 0};
        while (poll(&p, 1, quietMs) > 0) {
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
};

// Puts fd in place of target until the end of the scope.
class FdSwap {
  public:
    FdSwap(int fd, int target) : target_(target), saved_(dup(target)) { dup2(fd, target); }
    ~FdSwap() {
        dup2(saved_, target_);
        close(saved_);
    }

  private:
    int target_;
    int saved_;
};
