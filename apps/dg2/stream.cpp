/*
 * Reads stored rows through a chunk buffer and gathers output into larger pieces for a sink.
 * StoredRows::row points into the chunk and reads the file only for a row outside it, so a pointer
 * it gave lasts until the next such read. SinkBuffer has no destructor that writes, so its user
 * must end with flush. Both work on buffers they do not own, which must outlive them.
 */
#include "stream.h"

#include <cstring>

namespace dg2app {

StoredRows::StoredRows(InputFile& file, const dg2_info& info, ByteBuffer& chunk, bool bottomFirst)
    : file_(file),
      info_(info),
      chunk_(chunk),
      rowSize_(dg2_row_size(&info)),
      bottomFirst_(bottomFirst) {
    // Rows of 3000 bytes give 349 a chunk; a row longer than a chunk still gets one.
    rowsPerChunk_ = rowSize_ == 0 ? 1 : static_cast<uint32_t>(kChunkBytes / rowSize_);
    if (rowsPerChunk_ == 0) {
        rowsPerChunk_ = 1;
    }
}

bool StoredRows::row(uint32_t row, const uint8_t** stored, size_t* present, std::string& reason) {
    uint64_t offset = dg2_row_offset(&info_, row);
    if (rowSize_ == 0 || offset >= file_.size()) {
        *stored = nullptr;
        *present = 0;
        return true;
    }
    if (row < first_ || row >= first_ + count_) {
        // The chunk starts at row, or bottom first ends there.
        uint32_t first = row;
        if (bottomFirst_) {
            // With 349 rows a chunk, row 999 loads rows 651 to 999, ready for the rows above it;
            // near the top the chunk starts at 0.
            first = row + 1 >= rowsPerChunk_ ? row + 1 - rowsPerChunk_ : 0;
        }
        uint32_t count = rowsPerChunk_;
        if (uint64_t{first} + count > info_.height) {
            count = info_.height - first;
        }
        uint64_t start = dg2_row_offset(&info_, first);
        uint64_t length = uint64_t{count} * rowSize_;
        if (length > file_.size() - start) {
            length = file_.size() - start;
        }
        uint8_t* target = chunk_.resize(static_cast<size_t>(length));
        size_t got = 0;
        if (!file_.read(start, target, static_cast<size_t>(length), &got, reason)) {
            // The buffer no longer holds the old rows, so an empty range forces a new read.
            count_ = 0;
            return false;
        }
        first_ = first;
        count_ = count;
        held_ = got;  // a file that shrank since it was opened reads as ending sooner
    }
    size_t at = size_t{row - first_} * rowSize_;
    // With 100-byte rows and 250 bytes held, the chunk's third row starts at 200 and has 50
    // present.
    size_t have = held_ > at ? held_ - at : 0;
    *present = have < rowSize_ ? have : rowSize_;
    *stored = *present > 0 ? chunk_.data() + at : nullptr;
    return true;
}

SinkBuffer::SinkBuffer(const ByteSink& put, ByteBuffer& storage) : put_(put), storage_(storage) {
    storage_.clear();
}

bool SinkBuffer::write(const uint8_t* bytes, size_t size) {
    if (storage_.size() + size > kChunkBytes && !flush()) {
        return false;
    }
    // Anything held was flushed above, so a large piece can go straight to the sink in order.
    if (size >= kChunkBytes) {
        return put_(bytes, size);
    }
    storage_.append(bytes, size);
    return true;
}

// The bytes count as written at once, so the caller must fill them all, before the next call can
// move or flush the storage.
uint8_t* SinkBuffer::room(size_t size) {
    if (storage_.size() > 0 && storage_.size() + size > kChunkBytes && !flush()) {
        return nullptr;
    }
    size_t held = storage_.size();
    return storage_.resize(held + size) + held;
}

bool SinkBuffer::flush() {
    bool ok = storage_.size() == 0 || put_(storage_.data(), storage_.size());
    // Emptied after a failure too, so the same bytes are not sent twice.
    storage_.clear();
    return ok;
}

bool readPalette(InputFile& file, uint8_t palette_bgr0[1024], std::string& reason) {
    uint8_t block[DG2_PALETTE_BLOCK_SIZE];
    size_t got = 0;
    if (!file.read(DG2_HEADER_SIZE, block, sizeof block, &got, reason)) {
        return false;
    }
    std::memset(block + got, 0, sizeof block - got);
    dg2_convert_palette(block, palette_bgr0);
    return true;
}

}  // namespace dg2app
