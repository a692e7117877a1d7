// thumb_client FILE SIZE OUT: asks the registered DG2 thumbnail handler for FILE's thumbnail at
// SIZE as Explorer does (the class from .dg2's ShellEx thumbnail key, CoCreateInstance, a stream
// from SHCreateStreamOnFileEx, GetThumbnail) and writes the bitmap's colours to OUT as a binary
// PPM. Prints "WIDTH HEIGHT BITS ALPHATYPE OPAQUE" (OPAQUE 1 when every alpha byte is 255).
// Exit status: 0 with a thumbnail; 3 when GetThumbnail fails (its HRESULT printed as
// "failed 0x..."); 1 when anything before it fails.
#include <windows.h>

#include <objbase.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

namespace {

constexpr wchar_t kThumbnailKey[] = L".dg2\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";

// Prints the failed step and its code on standard output and returns 1, so that wmain can report
// and exit in one statement.
int fail(const char* what, HRESULT hr) {
    std::printf("%s: 0x%08lx\n", what, static_cast<unsigned long>(hr));
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fputs("usage: thumb_client FILE SIZE OUT\n", stderr);
        return 2;
    }
    UINT size = static_cast<UINT>(wcstoul(argv[2], nullptr, 10));
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        return fail("CoInitializeEx", hr);
    }
    wchar_t text[64];
    // The size is in bytes, not characters. A class id in braces takes 38 characters and a
    // terminator, 78 bytes of the 128 available.
    DWORD textSize = sizeof text;
    // A null value name reads the key's default value, which holds the handler's class id as text.
    LSTATUS found = RegGetValueW(HKEY_CLASSES_ROOT, kThumbnailKey, nullptr, RRF_RT_REG_SZ, nullptr,
                                 text, &textSize);
    if (found != ERROR_SUCCESS) {
        // Registry calls return Win32 codes, so the code is wrapped to print like the others: 2,
        // file not found, becomes 0x80070002.
        return fail("no thumbnail handler registered for .dg2", HRESULT_FROM_WIN32(found));
    }
    CLSID clsid;
    hr = CLSIDFromString(text, &clsid);
    if (FAILED(hr)) {
        return fail("CLSIDFromString", hr);
    }
    IInitializeWithStream* init = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInitializeWithStream,
                          reinterpret_cast<void**>(&init));
    if (FAILED(hr)) {
        return fail("CoCreateInstance", hr);
    }
    IStream* stream = nullptr;
    hr = SHCreateStreamOnFileEx(argv[1], STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL,
                                FALSE, nullptr, &stream);
    if (FAILED(hr)) {
        return fail("SHCreateStreamOnFileEx", hr);
    }
    hr = init->Initialize(stream, STGM_READ);
    // This drops only the client's own reference; a handler that reads the stream later must hold
    // one itself.
    stream->Release();
    if (FAILED(hr)) {
        return fail("Initialize", hr);
    }
    IThumbnailProvider* provider = nullptr;
    hr = init->QueryInterface(__uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider));
    // The provider pointer carries its own reference to the object, so the initializer can go.
    init->Release();
    if (FAILED(hr)) {
        return fail("QueryInterface", hr);
    }
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    hr = provider->GetThumbnail(size, &bitmap, &alpha);
    provider->Release();
    if (FAILED(hr)) {
        std::printf("failed 0x%08lx\n", static_cast<unsigned long>(hr));
        // A handler that fails must not hand out a bitmap as well; if it does, the status is 1
        // instead of 3.
        return bitmap == nullptr ? 3 : 1;
    }

    BITMAP shape;
    if (GetObjectW(bitmap, sizeof shape, &shape) != sizeof shape) {
        return fail("GetObject", E_FAIL);
    }
    int width = shape.bmWidth, height = shape.bmHeight;
    BITMAPINFO header = {};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = width;
    // A negative height asks for rows from the top down, the order in which a PPM stores them.
    header.bmiHeader.biHeight = -height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a pixel, rows need no padding, so the pixels lie back to back.
    std::vector<unsigned char> bgra(static_cast<size_t>(width) * height * 4);
    HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, bitmap, 0, height, bgra.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // The caller owns the bitmap that GetThumbnail returns. Its dimensions and depth remain
    // available in shape.
    DeleteObject(bitmap);
    if (rows != height) {
        return fail("GetDIBits", E_FAIL);
    }
    // Binary mode keeps newlines and pixel bytes equal to 10 from being expanded to two bytes.
    FILE* out = _wfopen(argv[3], L"wb");
    if (out == nullptr) {
        return fail("cannot write the PPM file", E_FAIL);
    }
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    bool opaque = true;
    for (size_t i = 0; i < bgra.size(); i += 4) {
        // GetDIBits delivers blue, green, red, alpha, while PPM wants red first: bytes 10 20 30
        // 255 are written as 30 20 10.
        unsigned char rgb[3] = {bgra[i + 2], bgra[i + 1], bgra[i]};
        std::fwrite(rgb, 1, 3, out);
        opaque = opaque && bgra[i + 3] == 255;
    }
    std::fclose(out);
    // The depth printed is that of the handler's bitmap, not the 32 bits of the converted copy.
    std::printf("%d %d %d %d %d\n", width, height, shape.bmBitsPixel, static_cast<int>(alpha),
                opaque ? 1 : 0);
    // COM is shut down last, after the stream and both handler interfaces have been released.
    CoUninitialize();
    return 0;
}
