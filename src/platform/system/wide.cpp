// UTF-8 <-> UTF-16 by hand (WTF-8: lone surrogates kept), and long Win32 paths.
#include "platform/system/wide.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

// Appends code in the shortest form that holds it, one to four bytes. Surrogates are not refused:
// a lone D800h goes out as ED A0 80.
void putUtf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | code >> 6));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | code >> 12));
        out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | code >> 18));
        out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool isHigh(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLow(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string wideToUtf8(const wchar_t* wide, size_t length) {
    std::string out;
    // Three bytes a unit is the most it can take, as a pair is two units and becomes four bytes.
    out.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        uint32_t unit = static_cast<uint16_t>(wide[i]);
        // A high surrogate at the end, or with no low one after it, goes to the other branch and
        // is written alone. The pair D83Dh DE00h gives 10000h + (3Dh << 10) + 200h = 1F600h.
        if (isHigh(unit) && i + 1 < length && isLow(static_cast<uint16_t>(wide[i + 1]))) {
            uint32_t low = static_cast<uint16_t>(wide[++i]);
            putUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), &out);
        } else {
            putUtf8(unit, &out);
        }
    }
    return out;
}

// On failure out keeps the units converted before the bad character, so only the result tells
// whether it can be used.
bool wideFromUtf8(const char* utf8, size_t length, std::wstring* out) {
    out->clear();
    out->reserve(length);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(utf8);
    for (size_t i = 0; i < length;) {
        uint8_t lead = bytes[i];
        uint32_t code;
        uint32_t extra;
        // The smallest code point that needs this many bytes; anything below it is an overlong
        // form.
        uint32_t least;
        if (lead < 0x80) {
            code = lead;
            extra = 0;
            least = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            code = lead & 0x1F;
            extra = 1;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0F;
            extra = 2;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07;
            extra = 3;
            least = 0x10000;
        } else {
            return false;
        }
        // i + extra is the character's last byte, so this check keeps the loop below from reading
        // past the end.
        if (extra > 0 && i + extra >= length) {
            return false;
        }
        for (uint32_t k = 1; k <= extra; ++k) {
            uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (next & 0x3F);
        }
        // E0 80 80 has a permitted lead but decodes to 0, below its least of 800h; F4 90 80 80
        // decodes to 110000h. Surrogates pass, so that lone ones convert back.
        if (code < least || code > 0x10FFFF) {
            return false;
        }
        i += 1 + extra;
        if (code >= 0x10000) {
            // 1F600h leaves F600h here, whose upper and lower ten bits give D83Dh and DE00h.
            code -= 0x10000;
            out->push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            out->push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out->push_back(static_cast<wchar_t>(code));
        }
    }
    return true;
}

bool wideLongPath(const char* hostPath, std::wstring* out) {
    std::wstring wide;
    if (hostPath[0] == '\0' || !wideFromUtf8(hostPath, std::strlen(hostPath), &wide)) {
        return false;
    }
    // Done before the prefix test, so that //?/C:/a is recognised as already prefixed too.
    for (wchar_t& c : wide) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    if (wide.compare(0, 4, L"\\\\?\\") == 0) {
        *out = wide;
        return true;
    }
    // With no buffer the call returns the size including the terminating null; on success the
    // second call returns the length without it.
    DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) {
        return false;
    }
    std::wstring full(need, L'\0');
    DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    // A result of need or more means that the full path outgrew the buffer between the calls, as
    // when the current directory changes.
    if (got == 0 || got >= need) {
        return false;
    }
    full.resize(got);
    if (full.compare(0, 2, L"\\\\") == 0) {
        *out = L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
    } else {
        *out = L"\\\\?\\" + full;
    }
    return true;
}

std::string wideErrorText(unsigned long error) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, so it must go back through LocalFree. IGNORE_INSERTS leaves marks such as %1 as
    // they are, since no arguments are passed.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 ? wideToUtf8(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}
