// Code page 932 <-> UTF-8 on Windows: MultiByteToWideChar and WideCharToMultiByte with code page
// 932, which know the whole of it (NEC and IBM extensions included), with no best-fit guesses.
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/host/internal.h"
#include "platform/system/wide.h"

namespace {

constexpr UINT kCodePage = 932;

// Copies all or nothing: a result longer than outSize leaves out and outLength untouched, and one
// of exactly outSize bytes still fits. No terminating zero is added, so callers must go by
// outLength.
bool put(const char* data, size_t length, char* out, size_t outSize, size_t* outLength) {
    if (length > outSize) {
        return false;
    }
    std::memcpy(out, data, length);
    *outLength = length;
    return true;
}

}  // namespace

bool namesUtf8ToSjis(const char* in, size_t length, char* out, size_t outSize, size_t* outLength) {
    std::wstring wide;
    if (!wideFromUtf8(in, length, &wide)) {
        return false;
    }
    // The conversion calls report failure as 0 and reject a zero length, so empty text has to
    // succeed here.
    if (wide.empty()) {
        *outLength = 0;
        return true;
    }
    int units = static_cast<int>(wide.size());
    BOOL defaulted = FALSE;
    int need = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0,
                                   nullptr, &defaulted);
    // With no best-fit guesses, a character without a code is replaced by the default character,
    // and only the defaulted flag tells.
    if (need <= 0 || defaulted) {
        return false;
    }
    std::string sjis(static_cast<size_t>(need), '\0');
    WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), units, sjis.data(), need,
                        nullptr, &defaulted);
    if (defaulted) {
        return false;
    }
    // Round trip: a character that comes back as another is one that code page 932 lacks.
    std::wstring back(static_cast<size_t>(need), L'\0');
    // need units are room enough, as no character takes more UTF-16 units than code page 932
    // bytes: a kana and "A" make 3 bytes and come back as 2 units.
    int got =
        MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, sjis.data(), need, back.data(), need);
    if (got != units || back.compare(0, static_cast<size_t>(got), wide) != 0) {
        return false;
    }
    return put(sjis.data(), sjis.size(), out, outSize, outLength);
}

bool namesSjisToUtf8(const char* in, size_t length, char* out, size_t outSize, size_t* outLength) {
    if (length == 0) {
        *outLength = 0;
        return true;
    }
    int bytes = static_cast<int>(length);
    // MB_ERR_INVALID_CHARS makes malformed bytes fail here with 0 instead of being converted to a
    // substitute character.
    int need = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, in, bytes, nullptr, 0);
    if (need <= 0) {
        return false;
    }
    std::wstring wide(static_cast<size_t>(need), L'\0');
    MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, in, bytes, wide.data(), need);
    std::string utf8 = wideToUtf8(wide.data(), wide.size());
    return put(utf8.data(), utf8.size(), out, outSize, outLength);
}

void namesReset() {}
