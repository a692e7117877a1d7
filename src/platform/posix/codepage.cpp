// Code page 932 through the C library's iconv. The browser host, whose C library lacks it, has
// a table made from this same iconv at build time in its place.
#include <iconv.h>

#include "platform/host/internal.h"

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

struct NamesState {
    iconv_t toSjis = kNoConverter;  // UTF-8 -> CP932, opened at first use
    iconv_t toUtf8 = kNoConverter;  // CP932 -> UTF-8, opened at first use
};
NamesState gNames;

bool convert(iconv_t* converter, const char* to, const char* from, const char* in, size_t length,
             char* out, size_t outSize, size_t* outLength) {
    if (*converter == kNoConverter) {
        *converter = iconv_open(to, from);
        if (*converter == kNoConverter) {
            return false;
        }
    }
    iconv(*converter, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    size_t srcLeft = length;
    char* dst = out;
    size_t dstLeft = outSize;
    if (iconv(*converter, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) ||
        iconv(*converter, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) {
        return false;
    }
    *outLength = outSize - dstLeft;
    return true;
}

}  // namespace

bool namesUtf8ToSjis(const char* in, size_t length, char* out, size_t outSize, size_t* outLength) {
    return convert(&gNames.toSjis, "CP932", "UTF-8", in, length, out, outSize, outLength);
}

bool namesSjisToUtf8(const char* in, size_t length, char* out, size_t outSize, size_t* outLength) {
    return convert(&gNames.toUtf8, "UTF-8", "CP932", in, length, out, outSize, outLength);
}

void namesReset() {
    if (gNames.toSjis != kNoConverter) {
        iconv_close(gNames.toSjis);
    }
    if (gNames.toUtf8 != kNoConverter) {
        iconv_close(gNames.toUtf8);
    }
    gNames = NamesState{};
}
