// dg2thumb.dll: Explorer's thumbnails of DG2 pictures. An in-process COM server with one class, a
// thumbnail provider that Explorer initialises with the file's stream. The stream is all it sees,
// never the file's name, so a split-row picture shows in its plain layout. A file whose header
// promises far more than it holds (a junk header), and a picture that would need more than half
// the memory at hand, are refused with a failure HRESULT before anything past the header is read.
// The picture is shrunk into the requested box (aspect kept, never enlarged) by dg2 thumbnail's
// own averaging, so both give the same pixels.
#include <windows.h>

#include <objbase.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <dg2/dg2.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "clsid.h"
#include "image.h"
#include "platform/system/system.h"

namespace {

// Objects and locks alive: the DLL may be unloaded only when both are 0.
LONG gObjects = 0;
LONG gLocks = 0;

// The failures a caller sees: not a picture, a junk header, too big for memory.
const HRESULT kNotAPicture = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
const HRESULT kCutShort = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// malloc'd storage freed on every path out.
struct Block {
    uint8_t* bytes = nullptr;
    ~Block() { std::free(bytes); }
    bool allocate(size_t size) {
        bytes = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
        return bytes != nullptr;
    }
};

// Up to size bytes from the stream's current position; fewer only at its end or on an error.
HRESULT readUpTo(IStream* stream, uint8_t* out, size_t size, size_t* got) {
    *got = 0;
    while (*got < size) {
        size_t left = size - *got;
        ULONG ask = left > 0x40000000u ? 0x40000000u : static_cast<ULONG>(left);
        ULONG read = 0;
        HRESULT hr = stream->Read(out + *got, ask, &read);
        if (FAILED(hr)) {
            return hr;
        }
        *got += read;
        if (read == 0 || hr == S_FALSE) {
            break;
        }
    }
    return S_OK;
}

// The whole picture as RGB rows, width * 3 bytes each, from the stream alone.
HRESULT decodeStream(IStream* stream, dg2_info* info, Block* rgb) {
    STATSTG stat = {};
    HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) {
        return hr;
    }
    uint64_t fileSize = stat.cbSize.QuadPart;
    LARGE_INTEGER start = {};
    hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    uint8_t head[DG2_HEADER_SIZE];
    size_t got = 0;
    hr = readUpTo(stream, head, sizeof head, &got);
    if (FAILED(hr)) {
        return hr;
    }
    if (dg2_inspect_header(head, got, fileSize, nullptr, info) != DG2_OK) {
        return kNotAPicture;
    }
    if (info->width == 0 || info->height == 0) {
        return kNotAPicture;
    }
    if (dg2_check_cut(info) != DG2_OK) {
        return kCutShort;
    }
    if (dg2_check_memory(info, systemMemoryAtHand()) != DG2_OK) {
        return E_OUTOFMEMORY;
    }
    // Bytes past the picture's end are never read: a file grown with junk costs nothing.
    uint64_t wanted = fileSize < info->full_size ? fileSize : info->full_size;
    if (wanted < got) {
        wanted = got;
    }
    Block file;
    if (!file.allocate(static_cast<size_t>(wanted))) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(file.bytes, head, got);
    size_t rest = 0;
    hr = readUpTo(stream, file.bytes + got, static_cast<size_t>(wanted) - got, &rest);
    if (FAILED(hr)) {
        return hr;
    }
    size_t size = got + rest;
    size_t stride = size_t{info->width} * 3;
    size_t pixels = stride * info->height;
    if (!rgb->allocate(pixels)) {
        return E_OUTOFMEMORY;
    }
    if (dg2_decode_rgb(file.bytes, size, nullptr, DG2_RGB8, rgb->bytes, stride, pixels) != DG2_OK) {
        return kNotAPicture;
    }
    return S_OK;
}

class ThumbnailProvider final : public IInitializeWithStream, public IThumbnailProvider {
  public:
    ThumbnailProvider() { InterlockedIncrement(&gObjects); }

    IFACEMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInitializeWithStream)) {
            *out = static_cast<IInitializeWithStream*>(this);
        } else if (IsEqualIID(riid, __uuidof(IThumbnailProvider))) {
            *out = static_cast<IThumbnailProvider*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    IFACEMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
    IFACEMETHODIMP_(ULONG) Release() override {
        LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            delete this;
        }
        return left;
    }

    IFACEMETHODIMP Initialize(IStream* stream, DWORD) override {
        if (stream == nullptr) {
            return E_INVALIDARG;
        }
        if (stream_ != nullptr) {
            return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
        }
        stream_ = stream;
        stream_->AddRef();
        return S_OK;
    }

    // A top-down 32-bit DIB section (blue, green, red, 255) that fits cx x cx.
    IFACEMETHODIMP GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override {
        if (bitmap == nullptr || alpha == nullptr) {
            return E_POINTER;
        }
        *bitmap = nullptr;
        *alpha = WTSAT_UNKNOWN;
        if (stream_ == nullptr) {
            return E_UNEXPECTED;
        }
        if (cx == 0) {
            return E_INVALIDARG;
        }
        dg2_info info;
        Block rgb;
        HRESULT hr = decodeStream(stream_, &info, &rgb);
        if (FAILED(hr)) {
            return hr;
        }
        uint32_t width = 0, height = 0;
        dg2app::fitInto(info.width, info.height, cx, &width, &height);
        const uint8_t* rows = rgb.bytes;
        Block small;
        if (width != info.width || height != info.height) {
            if (!small.allocate(size_t{width} * height * 3)) {
                return E_OUTOFMEMORY;
            }
            try {
                dg2app::shrinkRgb(rgb.bytes, info.width, info.height, size_t{info.width} * 3,
                                  small.bytes, width, height);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            rows = small.bytes;
        }
        BITMAPINFO header = {};
        header.bmiHeader.biSize = sizeof header.bmiHeader;
        header.bmiHeader.biWidth = static_cast<LONG>(width);
        header.bmiHeader.biHeight = -static_cast<LONG>(height);
        header.bmiHeader.biPlanes = 1;
        header.bmiHeader.biBitCount = 32;
        header.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP made = CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (made == nullptr || bits == nullptr) {
            return E_OUTOFMEMORY;
        }
        uint8_t* out = static_cast<uint8_t*>(bits);
        size_t count = size_t{width} * height;
        for (size_t i = 0; i < count; ++i) {
            out[4 * i] = rows[3 * i + 2];
            out[4 * i + 1] = rows[3 * i + 1];
            out[4 * i + 2] = rows[3 * i];
            out[4 * i + 3] = 255;
        }
        *bitmap = made;
        *alpha = WTSAT_RGB;
        return S_OK;
    }

  private:
    ~ThumbnailProvider() {
        if (stream_ != nullptr) {
            stream_->Release();
        }
        InterlockedDecrement(&gObjects);
    }

    LONG references_ = 1;
    IStream* stream_ = nullptr;
};

class ClassFactory final : public IClassFactory {
  public:
    IFACEMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The one factory is static: it counts as a lock while handed out.
    IFACEMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&gLocks); }
    IFACEMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&gLocks); }

    IFACEMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        ThumbnailProvider* provider = new (std::nothrow) ThumbnailProvider;
        if (provider == nullptr) {
            return E_OUTOFMEMORY;
        }
        HRESULT hr = provider->QueryInterface(riid, out);
        provider->Release();
        return hr;
    }
    IFACEMETHODIMP LockServer(BOOL lock) override {
        if (lock) {
            InterlockedIncrement(&gLocks);
        } else {
            InterlockedDecrement(&gLocks);
        }
        return S_OK;
    }
};

ClassFactory gFactory;

}  // namespace

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    CLSID ours;
    if (FAILED(CLSIDFromString(DG2THUMB_CLSID_TEXT, &ours)) || !IsEqualCLSID(clsid, ours)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return gFactory.QueryInterface(riid, out);
}

extern "C" HRESULT __stdcall DllCanUnloadNow() {
    return gObjects == 0 && gLocks == 0 ? S_OK : S_FALSE;
}
