// The kinds of picture file that are met under a DG2 name, told by the bytes they begin with.
#include <cstring>

#include "internal.h"

namespace {

struct Signature {
    const char* bytes;
    size_t length;
    const char* kind;
};

constexpr Signature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n", 8, "PNG"},
    {"BM", 2, "BMP"},
    {"\xff\xd8\xff", 3, "JPEG"},
    {"GIF87a", 6, "GIF"},
    {"GIF89a", 6, "GIF"},
};

constexpr bool withinKindSize() {
    for (const Signature& signature : kSignatures) {
        if (signature.length > DG2_KIND_SIZE) {
            return false;
        }
    }
    return true;
}
static_assert(withinKindSize(), "DG2_KIND_SIZE promises callers the longest signature");

}  // namespace

extern "C" {

const char* dg2_other_kind(const void* head, size_t size) {
    if (head == nullptr) {
        return nullptr;
    }
    for (const Signature& signature : kSignatures) {
        if (size >= signature.length && std::memcmp(head, signature.bytes, signature.length) == 0) {
            return signature.kind;
        }
    }
    return nullptr;
}

}  // extern "C"
