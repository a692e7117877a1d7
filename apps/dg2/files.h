// Files in and out: whole-file reads into a reusable buffer, and writes that go to a temporary
// file in the target's directory and are renamed into place, so that no failed or interrupted run
// leaves a partial file under the final name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>

namespace dg2app {

// Buffers start on a page boundary: the kernel copies file data to and from whole pages at its
// fastest (a read into a buffer 16 bytes off a page boundary measured twice as slow).
constexpr std::align_val_t kPageAlignment{4096};

// A growable byte buffer whose contents are not initialised: a worker keeps one across files, so
// that big pictures cost one allocation, not one per file.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    // Makes the buffer size bytes long (contents beyond the old size undefined). Throws
    // std::bad_alloc when memory runs out.
    uint8_t* resize(size_t size);
    void append(const void* bytes, size_t count);
    void clear() { size_ = 0; }
    // Gives the memory back when the buffer has grown past keep bytes.
    void shrink(size_t keep);
    // Empties the buffer and gives it capacity bytes of storage (page-aligned) that stay the
    // lender's: the buffer leaves them, unfreed, when it grows past them.
    void lend(uint8_t* storage, size_t capacity);

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    void reserve(size_t capacity);
    void release();
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool lent_ = false;  // data_ is the lender's
};

// A file's bytes without reading them all: regular files are mapped into memory (a look at the
// header touches only its page), anything else is read.
class FileView {
  public:
    FileView() = default;
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;
    ~FileView();
    bool open(const std::string& path, std::string& reason);
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    void* map_ = nullptr;
    size_t mapSize_ = 0;
    ByteBuffer buffer_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
};

// The whole file into out (a regular file: as long as it was when opened). False with a reason
// on failure. id, when given, gets the file's identity.
bool readFile(const std::string& path, ByteBuffer& out, std::string& reason, FileId* id = nullptr);

// Whether path names the file id (false when it does not exist).
bool isFile(const std::string& path, const FileId& id);

// Writes size bytes to path through a temporary file in the same directory, with the
// permissions a new file gets (0666 less the umask), and gives it its name only when it is
// complete. Where the file system has unnamed temporary files (O_TMPFILE) the file gets its name
// by a link, or, when path exists, a link under a temporary name ("." + name + ".XXXXXX") and a
// rename over path; elsewhere it is written under such a name and renamed. slot (0 to
// kTempSlots - 1) names the caller's entry in the table of temporary names that a signal removes;
// each thread uses its own. source, when given, is the file the bytes come from: a path that
// names it is not replaced. False with a reason on failure, and then neither a temporary file nor
// a new file under path is left.
bool writeFileAtomic(const std::string& path, const uint8_t* bytes, size_t size, unsigned slot,
                     std::string& reason, const FileId* source = nullptr);

// A file written in pieces: put hands on the next bytes and is false when the system refused them
// (reason then says why); produce writes the whole file through put and is false, with a reason,
// when it could not. writeFileAtomic as above with the bytes produce makes.
using ByteSink = std::function<bool(const uint8_t* bytes, size_t size)>;
using Producer = std::function<bool(const ByteSink& put, std::string& reason)>;
bool writeFileAtomic(const std::string& path, const Producer& produce, unsigned slot,
                     std::string& reason, const FileId* source = nullptr);

constexpr unsigned kTempSlots = 1024;

// Removes the temporary files in flight when SIGINT, SIGTERM or SIGHUP ends the process, then
// lets the signal end it. Call once at start (it also reads the umask).
void installSignalCleanup();

}  // namespace dg2app
