// The growable byte buffer of files.h, on every system.
#include <cstdint>
#include <cstring>
#include <new>

#include "files.h"

namespace dg2app {

namespace {

// The least a buffer grows by: files of a batch differ in size, and growing in big steps keeps a
// worker from allocating anew, and touching fresh pages, for each bigger file.
constexpr size_t kLeastCapacity = size_t{1} << 20;

}  // namespace

ByteBuffer::~ByteBuffer() {
    release();
}

void ByteBuffer::release() {
    if (data_ != nullptr && !lent_) {
        ::operator delete(data_, kPageAlignment);
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    lent_ = false;
}

void ByteBuffer::lend(uint8_t* storage, size_t capacity) {
    release();
    data_ = storage;
    capacity_ = capacity;
    lent_ = true;
}

void ByteBuffer::reserve(size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    size_t grown = capacity_ < kLeastCapacity ? kLeastCapacity : capacity_;
    while (grown < capacity) {
        grown = grown > SIZE_MAX / 2 ? capacity : grown * 2;
    }
    uint8_t* storage = static_cast<uint8_t*>(::operator new(grown, kPageAlignment));
    if (size_ > 0) {
        std::memcpy(storage, data_, size_);
    }
    size_t size = size_;
    release();
    data_ = storage;
    size_ = size;
    capacity_ = grown;
}

uint8_t* ByteBuffer::resize(size_t size) {
    reserve(size);
    size_ = size;
    return data_;
}

void ByteBuffer::append(const void* bytes, size_t count) {
    if (count > SIZE_MAX - size_) {
        throw std::bad_alloc();
    }
    reserve(size_ + count);
    std::memcpy(data_ + size_, bytes, count);
    size_ += count;
}

void ByteBuffer::shrink(size_t keep) {
    if (capacity_ > keep) {
        release();
    }
}

}  // namespace dg2app
