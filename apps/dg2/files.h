// Files in and out: whole-file reads into a reusable buffer, and writes that go to a temporary
// file in the target's directory and are renamed into place, so that no failed or interrupted run
// leaves a partial file under the final name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>

#include "cleanup.h"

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

// The system's side of readFile and InputFile (files.cpp, files_windows.cpp): a file opened to
// read, by its descriptor or HANDLE. One on disk is read up to the size it had when opened, by
// position where asked; anything else (a pipe) where it stands, to its end.
struct OpenedFile {
    intptr_t handle = -1;
    bool onDisk = false;
    uint64_t size = 0;  // on disk, the size at opening; else 0
    FileId id;          // zero where the system does not tell
};

// False with a reason ("cannot open: ...", "is a directory", "cannot read: ...").
bool openToRead(const std::string& path, OpenedFile& file, std::string& reason);
// Up to length bytes into out, from *offset or (offset nullptr) where the handle stands: how
// many (0 at the end), or -1 with a reason ("cannot read: ...").
int64_t readPiece(intptr_t handle, uint8_t* out, size_t length, const uint64_t* offset,
                  std::string& reason);
void closeOpened(intptr_t handle);

// A new file written in pieces that gets its name only when it is complete: it goes to a
// temporary file in the target's directory, with the permissions a new file gets (0666 less the
// umask). Where the file system has unnamed temporary files (O_TMPFILE) the file gets its name by
// a link, or, when path exists, a link under a temporary name ("." + name + ".XXXXXX") and a
// rename over path; elsewhere it is written under such a name and renamed. slot (0 to
// kTempSlots - 1) names the caller's entry in the table of temporary names that an interrupt
// removes; each thread uses its own. source, when given, is the file the bytes come from: a path
// that names it is not replaced. Every call returns false with a reason on failure; a file not
// committed (failed, or destroyed before) leaves neither a temporary file nor a new file under
// path.
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { abandon(); }

    bool open(const std::string& path, unsigned slot, std::string& reason,
              const FileId* source = nullptr);
    bool write(const void* bytes, size_t size, std::string& reason);
    bool commit(std::string& reason);
    // Drops the file unnamed (the destructor does this for a file not committed).
    void abandon();

  private:
    std::string path_;
    std::string dir_;   // "" or ending in a separator
    std::string name_;  // the last component of path_
    unsigned slot_ = 0;
    const FileId* source_ = nullptr;
#ifdef _WIN32
    void* handle_ = nullptr;
    std::string temp_;
#else
    int fd_ = -1;
    bool unnamed_ = false;
    char* temp_ = nullptr;  // the named temporary file's name, in the slot's table entry
#endif
};

// The whole of a file at once through OutputFile.
bool writeFileAtomic(const std::string& path, const uint8_t* bytes, size_t size, unsigned slot,
                     std::string& reason, const FileId* source = nullptr);

// A file written in pieces: put hands on the next bytes and is false when the system refused them
// (reason then says why); produce writes the whole file through put and is false, with a reason,
// when it could not. writeFileAtomic as above with the bytes produce makes, through OutputFile.
using ByteSink = std::function<bool(const uint8_t* bytes, size_t size)>;
using Producer = std::function<bool(const ByteSink& put, std::string& reason)>;
bool writeFileAtomic(const std::string& path, const Producer& produce, unsigned slot,
                     std::string& reason, const FileId* source = nullptr);

// Removes the temporary files in flight when SIGINT, SIGTERM or SIGHUP ends the process (see
// cleanup.h), then lets the signal end it. Call once at start, before any thread is made (it also
// reads the umask).
void installSignalCleanup();

}  // namespace dg2app
