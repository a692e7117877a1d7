// DG2 files read a row at a time and outputs written a piece at a time, so that a conversion holds
// a few rows, never the picture: the memory a job takes grows with the picture's width only.
#pragma once

#include <dg2/dg2.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "files.h"

namespace dg2app {

// A file read by position, piece by piece (input.cpp): regular files are read where asked;
// anything else (a pipe) is read whole at opening, through the same descriptor.
class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
    // False with a reason ("cannot open: ...", "is a directory"). id, when given, gets the
    // file's identity.
    bool open(const std::string& path, std::string& reason, FileId* id = nullptr);
    uint64_t size() const { return size_; }
    // Up to length bytes from offset into out; *got gets how many (fewer at the file's end).
    bool read(uint64_t offset, uint8_t* out, size_t length, size_t* got, std::string& reason);

  private:
    void close();
    intptr_t handle_ = -1;  // the descriptor or HANDLE; -1 when the bytes are in whole_
    uint64_t size_ = 0;
    ByteBuffer whole_;
};

// The most a chunk of stored rows takes, unless one row is longer.
constexpr size_t kChunkBytes = size_t{1} << 20;

// The stored rows of a DG2 file, read a chunk of rows at a time into chunk; rows the file does not
// reach are never read.
class StoredRows {
  public:
    // bottomFirst: the rows will be asked for bottom row first, so chunks are read backward.
    StoredRows(InputFile& file, const dg2_info& info, ByteBuffer& chunk, bool bottomFirst);
    // The bytes of row row that the file holds: *present of dg2_row_size (0 past the file's end,
    // *stored then nullptr). False with a reason when the file cannot be read.
    bool row(uint32_t row, const uint8_t** stored, size_t* present, std::string& reason);
    const dg2_info& info() const { return info_; }

  private:
    InputFile& file_;
    dg2_info info_;
    ByteBuffer& chunk_;
    uint32_t rowSize_;
    uint32_t rowsPerChunk_;
    bool bottomFirst_;
    uint32_t first_ = 0;  // the chunk holds rows [first_, first_ + count_)
    uint32_t count_ = 0;
    size_t held_ = 0;  // the chunk's bytes that the file holds
};

// Gathers small writes into pieces of kChunkBytes for a sink.
class SinkBuffer {
  public:
    SinkBuffer(const ByteSink& put, ByteBuffer& storage);
    bool write(const uint8_t* bytes, size_t size);
    // The next size bytes, for the caller to fill (a row made in place, without a copy); nullptr
    // when the pieces before could not be written out.
    uint8_t* room(size_t size);
    bool flush();

  private:
    const ByteSink& put_;
    ByteBuffer& storage_;
};

// The palette block of a palettized file (read from the file; entries past its end black) as
// dg2_convert_palette gives it. False with a reason when the file cannot be read.
bool readPalette(InputFile& file, uint8_t palette_bgr0[1024], std::string& reason);

}  // namespace dg2app
