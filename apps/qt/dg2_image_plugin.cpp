// The Qt image-format plugin for DG2 pictures, on libdg2; one source for Qt 5 and Qt 6.
//
// Reading: palettized pictures come as Format_Indexed8 with their 256-entry colour table, direct
// colour as Format_RGB888, pixel for pixel libdg2's decode (bytes a short file lacks are black).
// The split-row layout follows the device's file name where the device is a file; any other
// device (a QBuffer, a socket) reads as plain direct colour. QImageIOHandler::Size and ImageFormat
// come from the header alone. A header that promises what the file cannot hold (dg2_check_cut) or
// more than half of the memory at hand (dg2_check_memory) is refused before anything is
// allocated; the reason goes to the "dgpeek.dg2" logging category, as Qt gives handlers no
// error text of their own.
//
// Writing: an Indexed8 image as a palettized file with its colour table, any other image as
// direct colour (split-row when the file's name asks for it), as `dg2 encode` makes them; pixels
// that are not opaque are composed on black first.
#include <QFile>
#include <QFileDevice>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QLoggingCategory>
#include <QSize>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <dg2/dg2.h>

#include "platform/system/system.h"

namespace {

Q_LOGGING_CATEGORY(lcDg2, "dgpeek.dg2", QtWarningMsg)

// The device's file name in the encoding of the file system, empty for devices that are no file.
QByteArray deviceFileName(QIODevice* device) {
    auto* file = qobject_cast<QFileDevice*>(device);
    return file != nullptr ? QFile::encodeName(file->fileName()) : QByteArray();
}

const char* nameOrNull(const QByteArray& name) {
    return name.isEmpty() ? nullptr : name.constData();
}

// The header at the device's position, read without consuming it, and the bytes left from there
// (unknown on sequential devices: taken as a complete file until the bytes are in).
struct Header {
    dg2_status status;
    dg2_info info;
    bool sizeKnown;
};

Header peekHeader(QIODevice* device, const char* name) {
    Header header{};
    char head[DG2_HEADER_SIZE];
    qint64 got = device->peek(head, DG2_HEADER_SIZE);
    size_t headSize = got > 0 ? static_cast<size_t>(got) : 0;
    header.sizeKnown = !device->isSequential();
    uint64_t fileSize = UINT64_MAX;
    if (header.sizeKnown) {
        qint64 left = device->size() - device->pos();
        fileSize = left > 0 ? static_cast<uint64_t>(left) : 0;
    }
    header.status = dg2_inspect_header(head, headSize, fileSize, name, &header.info);
    return header;
}

QByteArray describe(const dg2_info& info, dg2_status status, uint64_t atHand) {
    char line[DG2_DESCRIBE_SIZE];
    return QByteArray(dg2_describe(&info, status, atHand, line, sizeof line));
}

// Reads the file's bytes from the device, up to wanted (a complete file's size), into data. The
// buffer grows as the bytes come, so a device that ends early (a pipe with a junk header) costs
// only what it holds. False when there is no memory for them.
bool readBytes(QIODevice* device, uint64_t wanted, uint64_t expected, std::vector<uint8_t>& data) {
    try {
        uint64_t capacity = std::min<uint64_t>(wanted, std::max<uint64_t>(expected, 1u << 20));
        data.resize(static_cast<size_t>(capacity));
        uint64_t done = 0;
        while (done < wanted) {
            if (done == data.size()) {
                data.resize(static_cast<size_t>(std::min<uint64_t>(wanted, 2 * done)));
            }
            qint64 step = device->read(reinterpret_cast<char*>(data.data() + done),
                                       static_cast<qint64>(data.size() - done));
            if (step <= 0) {
                break;
            }
            done += static_cast<uint64_t>(step);
        }
        data.resize(static_cast<size_t>(done));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Composes a channel on black by its alpha, as `dg2 encode --flatten` does.
uint8_t onBlack(int channel, int alpha) {
    return static_cast<uint8_t>((channel * alpha + 127) / 255);
}

class Dg2Handler final : public QImageIOHandler {
  public:
    bool canRead() const override {
        if (device() == nullptr || !canRead(device())) {
            return false;
        }
        setFormat("dg2");
        return true;
    }

    // A DG2 header ("DC" or "PP"), on a device holding at least what dg2_check_cut lets through.
    static bool canRead(QIODevice* device) {
        Header header = peekHeader(device, nullptr);
        return header.status == DG2_OK &&
               (!header.sizeKnown || dg2_check_cut(&header.info) == DG2_OK);
    }

    bool read(QImage* image) override {
        QIODevice* in = device();
        if (in == nullptr) {
            return false;
        }
        QByteArray name = deviceFileName(in);
        Header header = peekHeader(in, nameOrNull(name));
        const dg2_info& info = header.info;
        if (header.status != DG2_OK) {
            qCWarning(lcDg2, "%s", describe(info, header.status, 0).constData());
            return false;
        }
        if (info.width == 0 || info.height == 0) {
            qCWarning(lcDg2, "the picture has no pixels (%u x %u)", unsigned(info.width),
                      unsigned(info.height));
            return false;
        }
        uint64_t atHand = systemMemoryAtHand();
        if ((header.sizeKnown && !accepted(info, dg2_check_cut(&info), atHand)) ||
            !accepted(info, dg2_check_memory(&info, atHand), atHand)) {
            return false;
        }
        if (info.full_size > SIZE_MAX) {
            qCWarning(lcDg2, "the picture is too large to load here");
            return false;
        }

        std::vector<uint8_t> data;
        uint64_t expected = header.sizeKnown ? info.size : 0;
        if (!readBytes(in, info.full_size, expected, data)) {
            qCWarning(lcDg2, "no memory for the file's %llu bytes",
                      static_cast<unsigned long long>(info.full_size));
            return false;
        }
        // What came in, as read: on a sequential device this is where a cut file shows.
        dg2_info got;
        dg2_inspect(data.data(), data.size(), nameOrNull(name), &got);
        if (!accepted(got, dg2_check_cut(&got), atHand)) {
            return false;
        }
        if (got.missing != 0) {
            qCInfo(lcDg2, "%s", describe(got, DG2_OK, atHand).constData());
        }

        bool palettized = info.layout == DG2_LAYOUT_PALETTIZED;
        QImage decoded;
        if (!allocate(QSize(int(info.width), int(info.height)),
                      palettized ? QImage::Format_Indexed8 : QImage::Format_RGB888, &decoded)) {
            qCWarning(lcDg2, "no image of %u x %u pixels could be allocated", unsigned(info.width),
                      unsigned(info.height));
            return false;
        }
        dg2_status status;
        size_t outSize = static_cast<size_t>(decoded.sizeInBytes());
        if (palettized) {
            uint8_t palette[768];
            status =
                dg2_decode_indexed(data.data(), data.size(), decoded.bits(),
                                   static_cast<size_t>(decoded.bytesPerLine()), outSize, palette);
            QVector<QRgb> colours(256);
            for (int i = 0; i < 256; ++i) {
                colours[i] = qRgb(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
            }
            decoded.setColorTable(colours);
        } else {
            status =
                dg2_decode_rgb(data.data(), data.size(), nameOrNull(name), DG2_RGB8, decoded.bits(),
                               static_cast<size_t>(decoded.bytesPerLine()), outSize);
        }
        if (status != DG2_OK) {
            qCWarning(lcDg2, "%s", dg2_strerror(status));
            return false;
        }
        *image = decoded;
        return true;
    }

    bool write(const QImage& image) override {
        QIODevice* out = device();
        if (out == nullptr || image.isNull()) {
            return false;
        }
        // Sides past what a file holds are libdg2's to refuse (DG2_ETOOLARGE).
        uint32_t width = static_cast<uint32_t>(image.width());
        uint32_t height = static_cast<uint32_t>(image.height());
        bool palettized = image.format() == QImage::Format_Indexed8;
        uint64_t fileSize = dg2_encoded_size(width, height, palettized);
        if (fileSize > SIZE_MAX) {
            return false;
        }
        std::unique_ptr<uint8_t[]> file(new (std::nothrow) uint8_t[fileSize]);
        if (!file) {
            qCWarning(lcDg2, "no memory for a %llu-byte file",
                      static_cast<unsigned long long>(fileSize));
            return false;
        }
        size_t written = 0;
        dg2_status status;
        if (palettized) {
            uint8_t palette[768];
            paletteOf(image, palette);
            status = dg2_encode_indexed(image.constBits(), width, height,
                                        static_cast<size_t>(image.bytesPerLine()), palette,
                                        file.get(), fileSize, &written);
        } else {
            QImage rgb = opaqueRgb(image);
            if (rgb.isNull()) {
                qCWarning(lcDg2, "no memory to convert the picture");
                return false;
            }
            QByteArray name = deviceFileName(out);
            status = dg2_encode_rgb(rgb.constBits(), width, height,
                                    static_cast<size_t>(rgb.bytesPerLine()), DG2_RGB8,
                                    nameOrNull(name), file.get(), fileSize, &written);
        }
        if (status != DG2_OK) {
            qCWarning(lcDg2, "%s", dg2_strerror(status));
            return false;
        }
        return out->write(reinterpret_cast<const char*>(file.get()), qint64(written)) ==
               qint64(written);
    }

    bool supportsOption(ImageOption option) const override {
        return option == Size || option == ImageFormat;
    }

    QVariant option(ImageOption option) const override {
        if (device() == nullptr || !supportsOption(option)) {
            return QVariant();
        }
        QByteArray name = deviceFileName(device());
        Header header = peekHeader(device(), nameOrNull(name));
        if (header.status != DG2_OK) {
            return QVariant();
        }
        if (option == Size) {
            return QSize(int(header.info.width), int(header.info.height));
        }
        return header.info.layout == DG2_LAYOUT_PALETTIZED ? QImage::Format_Indexed8
                                                           : QImage::Format_RGB888;
    }

  private:
    // True when status lets the picture through, else says why it is refused.
    static bool accepted(const dg2_info& info, dg2_status status, uint64_t atHand) {
        if (status == DG2_OK) {
            return true;
        }
        qCWarning(lcDg2, "the DG2 picture (%u x %u) is refused: %s", unsigned(info.width),
                  unsigned(info.height), describe(info, status, atHand).constData());
        return false;
    }

    static bool allocate(const QSize& size, QImage::Format format, QImage* image) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // Qt 6 holds every reader to its allocation limit (QImageReader::allocationLimit, 128
        // MiB unless the program sets another), and says so itself when it refuses.
        return QImageIOHandler::allocateImage(size, format, image);
#else
        *image = QImage(size, format);
        return !image->isNull();
#endif
    }

    // The colour table as 256 entries of red, green, blue, black past its end; entries the
    // picture uses that are not opaque are composed on black.
    static void paletteOf(const QImage& image, uint8_t palette[768]) {
        bool used[256] = {};
        for (int y = 0; y < image.height(); ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                used[row[x]] = true;
            }
        }
        std::memset(palette, 0, 768);
        QVector<QRgb> colours = image.colorTable();
        for (int i = 0; i < colours.size() && i < 256; ++i) {
            QRgb c = colours[i];
            int alpha = used[i] ? qAlpha(c) : 255;
            palette[3 * i] = onBlack(qRed(c), alpha);
            palette[3 * i + 1] = onBlack(qGreen(c), alpha);
            palette[3 * i + 2] = onBlack(qBlue(c), alpha);
        }
    }

    // The image as RGB888, composed on black where it has an alpha channel.
    static QImage opaqueRgb(const QImage& image) {
        if (!image.hasAlphaChannel()) {
            return image.convertToFormat(QImage::Format_RGB888);
        }
        QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        QImage rgb(argb.size(), QImage::Format_RGB888);
        if (argb.isNull() || rgb.isNull()) {
            return QImage();
        }
        for (int y = 0; y < argb.height(); ++y) {
            const QRgb* from = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            uchar* to = rgb.scanLine(y);
            for (int x = 0; x < argb.width(); ++x) {
                int alpha = qAlpha(from[x]);
                to[3 * x] = onBlack(qRed(from[x]), alpha);
                to[3 * x + 1] = onBlack(qGreen(from[x]), alpha);
                to[3 * x + 2] = onBlack(qBlue(from[x]), alpha);
            }
        }
        return rgb;
    }
};

}  // namespace

class Dg2ImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "dg2.json")

  public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override {
        if (format == "dg2") {
            return Capabilities(CanRead | CanWrite);
        }
        if (!format.isEmpty() || device == nullptr || !device->isOpen()) {
            return Capabilities();
        }
        Capabilities capabilities;
        if (device->isReadable() && Dg2Handler::canRead(device)) {
            capabilities |= CanRead;
        }
        if (device->isWritable()) {
            capabilities |= CanWrite;
        }
        return capabilities;
    }

    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override {
        auto* handler = new Dg2Handler;
        handler->setDevice(device);
        handler->setFormat(format);
        return handler;
    }
};

#include "dg2_image_plugin.moc"
