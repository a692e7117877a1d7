// dg2._dg2: libdg2 for Python. The package's Python modules (dg2/__init__.py, dg2/pillow.py)
// call these few functions; all format knowledge stays in libdg2.
//
// Files arrive as bytes-like objects through the buffer protocol (never copied), or as a path or
// descriptor that is read here with the GIL released. Pixels are written straight into a new
// bytearray (numpy wraps it without a copy), a bytes object (Pillow's raw decoder takes only
// read-only bytes) or the rows of a Pillow image. The GIL is released around every read and
// every libdg2 call that touches pixels, so threads decode in parallel. Built for the stable
// ABI of 3.11.
#define Py_LIMITED_API 0x030B0000
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <dg2/dg2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/system/system.h"

namespace {

// The module's two objects: dg2.Info (a struct sequence) and dg2.Error (a ValueError).
PyTypeObject* gInfoType = nullptr;
PyObject* gError = nullptr;

PyStructSequence_Field kInfoFields[] = {
    {"layout", "direct, split, palettized or unknown"},
    {"width", "pixels a row"},
    {"height", "rows"},
    {"bytes", "the bytes of the file"},
    {"missing", "the bytes a short file lacks (they read as zero), else 0"},
    {"bmp", "whether a BMP file can be made: a DG2 picture whose BMP file stays within 2 GiB"},
    {"error", "why the file is no DG2 picture (layout unknown), in libdg2's words, else None"},
    {"cut", "whether the file lacks so much that readers refuse it (a junk header)"},
    {"note", "what readers say of a DG2 file that lacks bytes (cut short, or the bytes it lacks "
             "coming out black), in libdg2's words, else None"},
    {nullptr, nullptr},
};

PyStructSequence_Desc kInfoDesc = {
    "dg2.Info",
    "What a DG2 file's header says: dg2.inspect's result.",
    kInfoFields,
    9,
};

const char* layoutWord(dg2_layout layout) {
    switch (layout) {
        case DG2_LAYOUT_DIRECT:
            return "direct";
        case DG2_LAYOUT_SPLIT:
            return "split";
        case DG2_LAYOUT_PALETTIZED:
            return "palettized";
        default:
            return "unknown";
    }
}

// A buffer held for the length of a call.
struct Held {
    Py_buffer view{};
    bool held = false;
    ~Held() {
        if (held) {
            PyBuffer_Release(&view);
        }
    }
    bool take(PyObject* object, int flags) {
        held = PyObject_GetBuffer(object, &view, flags) == 0;
        return held;
    }
    const void* data() const { return view.buf; }
    size_t size() const { return static_cast<size_t>(view.len); }
};

// Reads what is left of descriptor fd from offset 0 into *data (malloc'd, *size bytes). Returns 0
// or an errno value. Called without the GIL: a thread reading a file lets the others run.
int readWhole(int fd, uint8_t** data, size_t* size) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return errno;
    }
    if (S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    // One byte more than a regular file holds, so that its end is seen without a second buffer.
    size_t capacity = S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : 1 << 16;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(capacity));
    size_t done = 0;
    while (buffer != nullptr) {
        if (done == capacity) {
            capacity *= 2;
            uint8_t* grown = static_cast<uint8_t*>(std::realloc(buffer, capacity));
            if (grown == nullptr) {
                break;
            }
            buffer = grown;
        }
        ssize_t n = pread(fd, buffer + done, capacity - done, static_cast<off_t>(done));
        if (n < 0 && errno == ESPIPE) {
            n = read(fd, buffer + done, capacity - done);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            int error = errno;
            std::free(buffer);
            return error;
        }
        if (n == 0) {
            *data = buffer;
            *size = done;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    std::free(buffer);
    return ENOMEM;
}

// The bytes of a file for the length of a call: a bytes-like object (taken, not copied), or
// the contents of a file named by path (bytes) or open as a descriptor (int), read with the GIL
// released.
struct Input {
    Held given;
    uint8_t* owned = nullptr;
    size_t ownedSize = 0;

    ~Input() { std::free(owned); }
    bool take(PyObject* source, PyObject* file) {
        if (file == Py_None) {
            return given.take(source, PyBUF_SIMPLE);
        }
        int error = 0;
        if (PyLong_Check(file)) {
            int fd = PyLong_AsLong(file);
            if (fd == -1 && PyErr_Occurred()) {
                return false;
            }
            Py_BEGIN_ALLOW_THREADS error = readWhole(fd, &owned, &ownedSize);
            Py_END_ALLOW_THREADS if (error != 0) {
                errno = error;
                PyErr_SetFromErrno(PyExc_OSError);
                return false;
            }
            return true;
        }
        const char* path = PyBytes_AsString(file);
        if (path == nullptr) {
            return false;
        }
        Py_BEGIN_ALLOW_THREADS int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
        } else {
            error = readWhole(fd, &owned, &ownedSize);
            close(fd);
        }
        Py_END_ALLOW_THREADS if (error != 0) {
            errno = error;
            PyObject* name = PyUnicode_DecodeFSDefault(path);
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name);
            Py_XDECREF(name);
            return false;
        }
        return true;
    }
    const void* data() const { return given.held ? given.data() : owned; }
    size_t size() const { return given.held ? given.size() : ownedSize; }
};

// The name that decides the split-row layout: None or bytes (os.fsencode of the path).
bool nameOf(PyObject* object, const char** name) {
    if (object == Py_None) {
        *name = nullptr;
        return true;
    }
    if (!PyBytes_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "name must be bytes or None");
        return false;
    }
    *name = PyBytes_AsString(object);
    return *name != nullptr;
}

PyObject* infoObject(const dg2_info& info, dg2_status status) {
    PyObject* result = PyStructSequence_New(gInfoType);
    if (result == nullptr) {
        return nullptr;
    }
    char text[DG2_DESCRIBE_SIZE];
    PyObject* error = status == DG2_OK
                          ? Py_NewRef(Py_None)
                          : PyUnicode_FromString(dg2_describe(&info, status, 0, text, sizeof text));
    bool cut = status == DG2_OK && dg2_check_cut(&info) == DG2_ECUT;
    char words[DG2_DESCRIBE_SIZE];
    PyObject* note = status == DG2_OK && info.missing > 0
                         ? PyUnicode_FromString(dg2_describe(&info, cut ? DG2_ECUT : DG2_OK, 0,
                                                             words, sizeof words))
                         : Py_NewRef(Py_None);
    PyObject* items[] = {
        PyUnicode_FromString(layoutWord(info.layout)),
        PyLong_FromUnsignedLong(info.width),
        PyLong_FromUnsignedLong(info.height),
        PyLong_FromUnsignedLongLong(info.size),
        PyLong_FromUnsignedLongLong(info.missing),
        PyBool_FromLong(status == DG2_OK && info.bmp_fits != 0),
        error,
        PyBool_FromLong(cut),
        note,
    };
    bool ok = true;
    for (Py_ssize_t i = 0; i < 9; ++i) {
        if (items[i] == nullptr) {
            ok = false;
        }
        PyStructSequence_SetItem(result, i, items[i]);
    }
    if (!ok) {
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

// Raises the exception for a status other than DG2_OK, with dg2_describe's words: MemoryError
// for the memory rule, dg2.Error (a ValueError) for what is wrong with the file.
void raiseStatus(const dg2_info& info, dg2_status status, uint64_t atHand) {
    char text[DG2_DESCRIBE_SIZE];
    dg2_describe(&info, status, atHand, text, sizeof text);
    PyErr_SetString(status == DG2_ENOMEM ? PyExc_MemoryError : gError, text);
}

// The readers' rules for untrusted files, on a header read: not a DG2 file, cut short (unless
// the caller takes cut files), more memory than half of what this process may take.
bool applyRules(const dg2_info& info, dg2_status inspected, bool allowCut) {
    if (inspected != DG2_OK) {
        raiseStatus(info, inspected, 0);
        return false;
    }
    dg2_status cut = dg2_check_cut(&info);
    if (cut != DG2_OK && !allowCut) {
        raiseStatus(info, cut, 0);
        return false;
    }
    uint64_t atHand = systemMemoryAtHand();
    dg2_status memory = dg2_check_memory(&info, atHand);
    if (memory != DG2_OK) {
        raiseStatus(info, memory, atHand);
        return false;
    }
    return true;
}

// The file of a call that decodes (see Input::take), inspected into *info and passed by the
// readers' rules. False with the exception set.
bool takeDg2(Input& data, PyObject* source, PyObject* file, const char* name, int allowCut,
             dg2_info* info) {
    if (!data.take(source, file)) {
        return false;
    }
    dg2_status status = dg2_inspect(data.data(), data.size(), name, info);
    return applyRules(*info, status, allowCut != 0);
}

// A new bytearray (writable, for numpy) or bytes object (for Pillow) of size bytes; its storage
// may be written until it is handed out.
PyObject* newPixels(size_t size, bool writable, uint8_t** storage) {
    if (size > static_cast<size_t>(PY_SSIZE_T_MAX)) {
        return PyErr_NoMemory();
    }
    Py_ssize_t length = static_cast<Py_ssize_t>(size);
    PyObject* object = writable ? PyByteArray_FromStringAndSize(nullptr, length)
                                : PyBytes_FromStringAndSize(nullptr, length);
    if (object == nullptr) {
        return nullptr;
    }
    char* bytes = writable ? PyByteArray_AsString(object) : PyBytes_AsString(object);
    if (bytes == nullptr) {
        Py_DECREF(object);
        return nullptr;
    }
    *storage = reinterpret_cast<uint8_t*>(bytes);
    return object;
}

// inspect(data, name) -> Info: the whole file at hand.
PyObject* inspect(PyObject*, PyObject* args) {
    PyObject* source;
    PyObject* nameObject;
    const char* name;
    if (!PyArg_ParseTuple(args, "OO", &source, &nameObject) || !nameOf(nameObject, &name)) {
        return nullptr;
    }
    Held data;
    if (!data.take(source, PyBUF_SIMPLE)) {
        return nullptr;
    }
    dg2_info info;
    dg2_status status = dg2_inspect(data.data(), data.size(), name, &info);
    return infoObject(info, status);
}

// inspect_header(head, file_size, name, rules, cut) -> Info: a header read, the rest of the
// file left on disk. With rules, a file the readers' rules refuse raises instead.
PyObject* inspectHeader(PyObject*, PyObject* args) {
    PyObject* source;
    unsigned long long fileSize;
    PyObject* nameObject;
    int rules;
    int allowCut;
    const char* name;
    if (!PyArg_ParseTuple(args, "OKOpp", &source, &fileSize, &nameObject, &rules, &allowCut) ||
        !nameOf(nameObject, &name)) {
        return nullptr;
    }
    Held head;
    if (!head.take(source, PyBUF_SIMPLE)) {
        return nullptr;
    }
    if (fileSize < head.size()) {
        PyErr_SetString(PyExc_ValueError, "file_size is less than the bytes given");
        return nullptr;
    }
    dg2_info info;
    dg2_status status = dg2_inspect_header(head.data(), head.size(), fileSize, name, &info);
    if (rules && !applyRules(info, status, allowCut != 0)) {
        return nullptr;
    }
    return infoObject(info, status);
}

enum DecodeForm { kAuto = 0, kRgb = 1, kRgba = 2 };

// decode(data, file, name, cut, form, writable) -> (width, height, channels, pixels, palette):
// the file's bytes are data, or (data None) those of file, a path or a descriptor;
// palettized pictures as indices (channels 1) with their palette (768 bytes of red, green,
// blue) when form is kAuto, every other picture (and every picture for kRgb, kRgba) as RGB or
// RGBA rows with palette None.
PyObject* decode(PyObject*, PyObject* args) {
    PyObject* source;
    PyObject* file;
    PyObject* nameObject;
    int allowCut;
    int form;
    int writable;
    const char* name;
    if (!PyArg_ParseTuple(args, "OOOpip", &source, &file, &nameObject, &allowCut, &form,
                          &writable) ||
        !nameOf(nameObject, &name)) {
        return nullptr;
    }
    if (form < kAuto || form > kRgba) {
        PyErr_SetString(PyExc_ValueError, "unknown form");
        return nullptr;
    }
    Input data;
    dg2_info info;
    if (!takeDg2(data, source, file, name, allowCut, &info)) {
        return nullptr;
    }
    bool indexed = form == kAuto && info.layout == DG2_LAYOUT_PALETTIZED;
    size_t channels = indexed ? 1 : form == kRgba ? 4 : 3;
    size_t stride = size_t{info.width} * channels;
    size_t size = stride * info.height;
    uint8_t* pixels;
    PyObject* pixelObject = newPixels(size, writable != 0, &pixels);
    if (pixelObject == nullptr) {
        return nullptr;
    }
    PyObject* paletteObject = Py_None;
    uint8_t* palette = nullptr;
    if (indexed) {
        paletteObject = newPixels(768, writable != 0, &palette);
        if (paletteObject == nullptr) {
            Py_DECREF(pixelObject);
            return nullptr;
        }
    } else {
        Py_INCREF(paletteObject);
    }
    dg2_status status;
    Py_BEGIN_ALLOW_THREADS if (indexed) {
        status = dg2_decode_indexed(data.data(), data.size(), pixels, stride, size, palette);
    }
    else {
        status = dg2_decode_rgb(data.data(), data.size(), name,
                                form == kRgba ? DG2_RGBA8 : DG2_RGB8, pixels, stride, size);
    }
    Py_END_ALLOW_THREADS if (status != DG2_OK) {
        Py_DECREF(pixelObject);
        Py_DECREF(paletteObject);
        raiseStatus(info, status, 0);
        return nullptr;
    }
    return Py_BuildValue("kknNN", static_cast<unsigned long>(info.width),
                         static_cast<unsigned long>(info.height), static_cast<Py_ssize_t>(channels),
                         pixelObject, paletteObject);
}

// render(data, file, name, cut, board, screen) -> (width, height, indexed, pixels, palette): what
// the PC-9821 (board false) or the accelerator board shows, as a bytearray of index bytes with the
// palette (768 bytes), or (the board, direct colour) of RGB565 words in native order with
// palette None.
PyObject* render(PyObject*, PyObject* args) {
    PyObject* source;
    PyObject* file;
    PyObject* nameObject;
    int allowCut;
    int board;
    int screen;
    const char* name;
    if (!PyArg_ParseTuple(args, "OOOppp", &source, &file, &nameObject, &allowCut, &board,
                          &screen) ||
        !nameOf(nameObject, &name)) {
        return nullptr;
    }
    Input data;
    dg2_info info;
    if (!takeDg2(data, source, file, name, allowCut, &info)) {
        return nullptr;
    }
    dg2_view view = screen ? DG2_VIEW_SCREEN : DG2_VIEW_PICTURE;
    uint32_t width = 0;
    uint32_t height = 0;
    dg2_status status = dg2_view_size(data.data(), data.size(), view, &width, &height);
    if (status != DG2_OK) {
        raiseStatus(info, status, 0);
        return nullptr;
    }
    // The board may give words (2 bytes a pixel) or indices at the same stride.
    size_t stride = size_t{width} * (board ? 2 : 1);
    size_t size = stride * height;
    uint8_t* pixels;
    PyObject* pixelObject = newPixels(size, true, &pixels);
    if (pixelObject == nullptr) {
        return nullptr;
    }
    uint8_t* palette;
    PyObject* paletteObject = newPixels(768, true, &palette);
    if (paletteObject == nullptr) {
        Py_DECREF(pixelObject);
        return nullptr;
    }
    int indexed = 1;
    Py_BEGIN_ALLOW_THREADS if (board) {
        status = dg2_render_board(data.data(), data.size(), name, view, pixels, stride, size,
                                  palette, &indexed);
        if (status == DG2_OK && indexed) {
            for (uint32_t y = 1; y < height; ++y) {
                std::memmove(pixels + size_t{y} * width, pixels + size_t{y} * stride, width);
            }
        }
    }
    else {
        status =
            dg2_render_pc9821(data.data(), data.size(), name, view, pixels, stride, size, palette);
    }
    Py_END_ALLOW_THREADS if (status == DG2_OK && board && indexed) {
        if (PyByteArray_Resize(pixelObject, static_cast<Py_ssize_t>(size_t{width} * height)) != 0) {
            Py_DECREF(pixelObject);
            Py_DECREF(paletteObject);
            return nullptr;
        }
    }
    if (status != DG2_OK) {
        Py_DECREF(pixelObject);
        Py_DECREF(paletteObject);
        raiseStatus(info, status, 0);
        return nullptr;
    }
    if (!indexed) {
        Py_DECREF(paletteObject);
        paletteObject = Py_NewRef(Py_None);
    }
    return Py_BuildValue("kkONN", static_cast<unsigned long>(width),
                         static_cast<unsigned long>(height), indexed ? Py_True : Py_False,
                         pixelObject, paletteObject);
}

// The leading fields of a Pillow image (ImagingMemoryInstance, behind the "PIL Imaging" capsule
// of Image.im.ptr), unchanged since Pillow 2. Every field read is checked against the picture
// before a pixel is written: a Pillow of another layout fails the checks and is filled through
// its raw decoder instead.
struct PillowImage {
    char mode[7];
    int type;
    int depth;
    int bands;
    int xsize;
    int ysize;
    void* palette;
    uint8_t** image8;
    int32_t** image32;
    char** image;
    char* block;
    void* blocks;
    int pixelsize;
    int linesize;
};

// The rows of image when they lie one after the other in one run of memory (Pillow keeps an
// image in blocks of up to 16 MiB), else nullptr.
uint8_t* contiguousRows(const PillowImage* image) {
    uint8_t* first = reinterpret_cast<uint8_t*>(image->image[0]);
    for (int y = 1; y < image->ysize; ++y) {
        if (reinterpret_cast<uint8_t*>(image->image[y]) !=
            first + static_cast<size_t>(y) * static_cast<size_t>(image->linesize)) {
            return nullptr;
        }
    }
    return first;
}

// decode_into(image_ptr, data, file, name, cut) -> bool: the picture decoded straight into the rows
// of a Pillow image of its size ("RGB" for direct colour, "P" for palettized pictures), without a
// copy of the pixels in between. False, with nothing written, when the image is not one this
// call knows how to fill (the caller then goes through decode).
PyObject* decodeInto(PyObject*, PyObject* args) {
    PyObject* capsule;
    PyObject* source;
    PyObject* file;
    PyObject* nameObject;
    int allowCut;
    const char* name;
    if (!PyArg_ParseTuple(args, "OOOOp", &capsule, &source, &file, &nameObject, &allowCut) ||
        !nameOf(nameObject, &name)) {
        return nullptr;
    }
    const PillowImage* image =
        static_cast<const PillowImage*>(PyCapsule_GetPointer(capsule, "PIL Imaging"));
    if (image == nullptr) {
        return nullptr;
    }
    Input data;
    dg2_info info;
    if (!takeDg2(data, source, file, name, allowCut, &info)) {
        return nullptr;
    }
    bool indexed = info.layout == DG2_LAYOUT_PALETTIZED;
    int pixelSize = indexed ? 1 : 4;
    bool known =
        std::memchr(image->mode, 0, sizeof image->mode) != nullptr &&
        std::strcmp(image->mode, indexed ? "P" : "RGB") == 0 && image->type == 0 &&
        image->bands == (indexed ? 1 : 3) && static_cast<uint32_t>(image->xsize) == info.width &&
        static_cast<uint32_t>(image->ysize) == info.height && info.width > 0 && info.height > 0 &&
        image->pixelsize == pixelSize && image->linesize == image->xsize * pixelSize &&
        image->image != nullptr &&
        (indexed ? static_cast<void*>(image->image8) : static_cast<void*>(image->image32)) ==
            static_cast<void*>(image->image);
    uint8_t* rows = known ? contiguousRows(image) : nullptr;
    if (rows == nullptr) {
        Py_RETURN_FALSE;
    }
    size_t stride = static_cast<size_t>(image->linesize);
    size_t size = stride * info.height;
    dg2_status status;
    Py_BEGIN_ALLOW_THREADS status =
        indexed ? dg2_decode_indexed(data.data(), data.size(), rows, stride, size, nullptr)
                : dg2_decode_rgb(data.data(), data.size(), name, DG2_RGBA8, rows, stride, size);
    Py_END_ALLOW_THREADS if (status != DG2_OK) {
        raiseStatus(info, status, 0);
        return nullptr;
    }
    Py_RETURN_TRUE;
}

// palette(head) -> 768 bytes of red, green, blue: the palette of a palettized file from its first
// bytes, HEADER_SIZE + PALETTE_BLOCK_SIZE of them (fewer read as zero past their end).
PyObject* palette(PyObject*, PyObject* args) {
    PyObject* source;
    if (!PyArg_ParseTuple(args, "O", &source)) {
        return nullptr;
    }
    Held given;
    if (!given.take(source, PyBUF_SIMPLE)) {
        return nullptr;
    }
    uint8_t head[DG2_HEADER_SIZE + DG2_PALETTE_BLOCK_SIZE] = {};
    std::memcpy(head, given.data(), given.size() < sizeof head ? given.size() : sizeof head);
    dg2_info info;
    if (dg2_inspect_header(head, sizeof head, sizeof head, nullptr, &info) != DG2_OK ||
        info.layout != DG2_LAYOUT_PALETTIZED || info.data_offset != sizeof head) {
        PyErr_SetString(gError, "not the start of a palettized DG2 file");
        return nullptr;
    }
    // The palette block ends where the pixel data starts.
    uint8_t bgr0[1024];
    dg2_convert_palette(head + info.data_offset - DG2_PALETTE_BLOCK_SIZE, bgr0);
    uint8_t rgb[768];
    for (int i = 0; i < 256; ++i) {
        rgb[3 * i] = bgr0[4 * i + 2];
        rgb[3 * i + 1] = bgr0[4 * i + 1];
        rgb[3 * i + 2] = bgr0[4 * i];
    }
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(rgb), sizeof rgb);
}

enum EncodeKind { kEncodeRgb = 0, kEncodeRgba = 1, kEncodeIndexed = 2 };

// encode(pixels, width, height, stride, kind, palette, name, palettized) -> bytes: RGB or RGBA
// rows (alpha ignored) as direct colour, or as a palettized file of their colours; index rows
// with a palette (768 bytes) as a palettized file.
PyObject* encode(PyObject*, PyObject* args) {
    PyObject* source;
    unsigned long width;
    unsigned long height;
    Py_ssize_t stride;
    int kind;
    PyObject* paletteSource;
    PyObject* nameObject;
    int palettized;
    const char* name;
    if (!PyArg_ParseTuple(args, "OkkniOOp", &source, &width, &height, &stride, &kind,
                          &paletteSource, &nameObject, &palettized) ||
        !nameOf(nameObject, &name)) {
        return nullptr;
    }
    if (width > 65535 || height > 65535) {
        PyErr_SetString(gError, dg2_strerror(DG2_ETOOLARGE));
        return nullptr;
    }
    if (kind < kEncodeRgb || kind > kEncodeIndexed || stride < 0) {
        PyErr_SetString(PyExc_ValueError, "unknown kind of pixels");
        return nullptr;
    }
    size_t channels = kind == kEncodeIndexed ? 1 : kind == kEncodeRgba ? 4 : 3;
    Held pixels;
    Held paletteBuffer;
    if (!pixels.take(source, PyBUF_SIMPLE)) {
        return nullptr;
    }
    if (height > 0 && width > 0 &&
        (static_cast<size_t>(stride) < width * channels ||
         pixels.size() < (height - 1) * static_cast<size_t>(stride) + width * channels)) {
        PyErr_SetString(PyExc_ValueError, "the pixels are fewer than width and height need");
        return nullptr;
    }
    if (kind == kEncodeIndexed) {
        if (!paletteBuffer.take(paletteSource, PyBUF_SIMPLE)) {
            return nullptr;
        }
        if (paletteBuffer.size() != 768) {
            PyErr_SetString(PyExc_ValueError, "the palette must be 768 bytes");
            return nullptr;
        }
    }
    bool toPalette = kind == kEncodeIndexed || palettized;
    uint8_t* out;
    PyObject* file = newPixels(dg2_encoded_size(width, height, toPalette), false, &out);
    if (file == nullptr) {
        return nullptr;
    }
    Py_ssize_t outSize = PyBytes_Size(file);
    size_t written = 0;
    dg2_status status;
    dg2_pixel_format format = kind == kEncodeRgba ? DG2_RGBA8 : DG2_RGB8;
    Py_BEGIN_ALLOW_THREADS if (kind == kEncodeIndexed) {
        status = dg2_encode_indexed(pixels.data(), width, height, stride,
                                    static_cast<const uint8_t*>(paletteBuffer.data()), out, outSize,
                                    &written);
    }
    else if (palettized) {
        status = dg2_encode_rgb_palettized(pixels.data(), width, height, stride, format, out,
                                           outSize, &written);
    }
    else {
        status = dg2_encode_rgb(pixels.data(), width, height, stride, format, name, out, outSize,
                                &written);
    }
    Py_END_ALLOW_THREADS if (status != DG2_OK) {
        Py_DECREF(file);
        PyErr_SetString(gError, status == DG2_ECOLOURS
                                    ? "the picture has more than 256 colours; a palettized DG2 "
                                      "file holds at most 256 (layout=\"direct\" takes any)"
                                    : dg2_strerror(status));
        return nullptr;
    }
    return file;
}

// is_split_name(name) -> bool.
PyObject* isSplitName(PyObject*, PyObject* args) {
    PyObject* nameObject;
    const char* name;
    if (!PyArg_ParseTuple(args, "O", &nameObject) || !nameOf(nameObject, &name)) {
        return nullptr;
    }
    return PyBool_FromLong(dg2_is_split_name(name));
}

// other_kind(head) -> "PNG", "BMP", "JPEG", "GIF" or None: the kind of picture a file that is no
// DG2 file is, by its first bytes (KIND_SIZE of them suffice).
PyObject* otherKind(PyObject*, PyObject* args) {
    PyObject* source;
    if (!PyArg_ParseTuple(args, "O", &source)) {
        return nullptr;
    }
    Held head;
    if (!head.take(source, PyBUF_SIMPLE)) {
        return nullptr;
    }
    const char* kind = dg2_other_kind(head.data(), head.size());
    return kind == nullptr ? Py_NewRef(Py_None) : PyUnicode_FromString(kind);
}

PyMethodDef kMethods[] = {
    {"inspect", inspect, METH_VARARGS, "inspect(data, name) -> Info"},
    {"inspect_header", inspectHeader, METH_VARARGS,
     "inspect_header(head, file_size, name, rules, cut) -> Info"},
    {"decode", decode, METH_VARARGS,
     "decode(data, file, name, cut, form, writable) -> (width, height, channels, pixels, palette)"},
    {"render", render, METH_VARARGS,
     "render(data, file, name, cut, board, screen) -> (width, height, indexed, pixels, palette)"},
    {"decode_into", decodeInto, METH_VARARGS,
     "decode_into(image_ptr, data, file, name, cut) -> bool"},
    {"palette", palette, METH_VARARGS, "palette(head) -> 768 bytes of red, green, blue"},
    {"encode", encode, METH_VARARGS,
     "encode(pixels, width, height, stride, kind, palette, name, palettized) -> bytes"},
    {"is_split_name", isSplitName, METH_VARARGS, "is_split_name(name) -> bool"},
    {"other_kind", otherKind, METH_VARARGS, "other_kind(head) -> str or None"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "dg2._dg2",
    "libdg2's calls for the dg2 package.",
    -1,
    kMethods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__dg2(void) {
    PyObject* module = PyModule_Create(&kModule);
    if (module == nullptr) {
        return nullptr;
    }
    gInfoType = PyStructSequence_NewType(&kInfoDesc);
    gError = PyErr_NewExceptionWithDoc(
        "dg2.Error", "A file that is no DG2 picture, or one the readers' rules refuse.",
        PyExc_ValueError, nullptr);
    if (gInfoType == nullptr || gError == nullptr ||
        PyModule_AddObjectRef(module, "Info", reinterpret_cast<PyObject*>(gInfoType)) != 0 ||
        PyModule_AddObjectRef(module, "Error", gError) != 0 ||
        PyModule_AddStringConstant(module, "version", dg2_version()) != 0 ||
        PyModule_AddIntConstant(module, "HEADER_SIZE", DG2_HEADER_SIZE) != 0 ||
        PyModule_AddIntConstant(module, "PALETTE_BLOCK_SIZE", DG2_PALETTE_BLOCK_SIZE) != 0 ||
        PyModule_AddIntConstant(module, "KIND_SIZE", DG2_KIND_SIZE) != 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
