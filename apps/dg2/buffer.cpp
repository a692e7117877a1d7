// The growable byte buffer of files.h, on every system.
#include <cstdlib>
#include <cstring>
#include <new>

#include "files.h"

namespace dg2app {

ByteBuffer::~ByteBuffer() {
    std::free(data_);
}

void ByteBuffer::reserve(size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = capacity;
}

uint8_t* ByteBuffer::resize(size_t size) {
    reserve(size);
    size_ = size;
    return data_;
}

void ByteBuffer::append(const void* bytes, size_t count) {
    if (size_ + count > capacity_) {
        size_t wanted = capacity_ < 4096 ? 4096 : capacity_;
        while (wanted < size_ + count) {
            wanted *= 2;
        }
        reserve(wanted);
    }
    std::memcpy(data_ + size_, bytes, count);
    size_ += count;
}

void ByteBuffer::shrink(size_t keep) {
    if (capacity_ > keep) {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    }
}

}  // namespace dg2app
