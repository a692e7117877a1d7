// The Qt image plugin through Qt's own reader and writer (QImageReader, QImageWriter), the way
// every Qt program reaches it: QT_PLUGIN_PATH names the build tree's plugin directory, and the
// pixels are checked against libdg2's decode, the files written against `dg2 encode`'s (DG2 in
// the environment).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dg2/dg2.h>

namespace {

// ---- Fixtures ----------------------------------------------------------------------------------

// A header alone: a picture's promise with none of its pixels.
QByteArray headerOnly(const char* magic, uint32_t width, uint32_t height) {
    QByteArray head(DG2_HEADER_SIZE, '\0');
    head[0] = magic[0];
    head[1] = magic[1];
    head[2] = char(width >> 8);
    head[3] = char(width);
    head[4] = char(height >> 8);
    head[5] = char(height);
    return head;
}

// A DG2 file of the given magic and size with a body of pseudo-random bytes (bit 15 of the
// colour words set or clear at random), body bytes past `keep` cut off.
QByteArray dg2File(const char* magic, uint32_t width, uint32_t height, uint32_t seed,
                   qint64 keep = -1) {
    bool palettized = std::strcmp(magic, "PP") == 0;
    QByteArray file = headerOnly(magic, width, height);
    file.resize(int(dg2_encoded_size(width, height, palettized)));
    uint32_t state = seed * 2654435761u + 1;
    for (int i = DG2_HEADER_SIZE; i < file.size(); ++i) {
        state = state * 1103515245u + 12345u;
        file[i] = char(state >> 16);
    }
    if (keep >= 0) {
        file.truncate(int(keep));
    }
    return file;
}

// libdg2's true-colour decode of data under name: the reference for every picture read.
std::vector<uint8_t> referenceRgb(const QByteArray& data, const char* name) {
    dg2_info info;
    dg2_inspect(data.constData(), size_t(data.size()), name, &info);
    std::vector<uint8_t> rgb(size_t(info.width) * info.height * 3);
    EXPECT_EQ(dg2_decode_rgb(data.constData(), size_t(data.size()), name, DG2_RGB8, rgb.data(),
                             size_t(info.width) * 3, rgb.size()),
              DG2_OK);
    return rgb;
}

// The image's pixels as packed RGB rows.
std::vector<uint8_t> packedRgb(const QImage& image) {
    QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::vector<uint8_t> out;
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* row = rgb.constScanLine(y);
        out.insert(out.end(), row, row + 3 * rgb.width());
    }
    return out;
}

// What the plugin says in its logging category while a test runs.
QStringList gMessages;

void keepMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category != nullptr && std::strcmp(context.category, "dgpeek.dg2") == 0) {
        gMessages << text;
    } else if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
}

QString allMessages() {
    return gMessages.join(QStringLiteral(" | "));
}

// A device that reads as a pipe does: no size, no seeking back.
class SequentialDevice : public QIODevice {
  public:
    explicit SequentialDevice(const QByteArray& data) : data_(data) { open(ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return data_.size() - at_ + QIODevice::bytesAvailable();
    }

  protected:
    qint64 readData(char* out, qint64 max) override {
        qint64 count = qMin<qint64>(max, data_.size() - at_);
        std::memcpy(out, data_.constData() + at_, size_t(count));
        at_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArray data_;
    qint64 at_ = 0;
};

class QtPlugin : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        gMessages.clear();
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    QString writeFile(const QString& name, const QByteArray& data) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(data), data.size());
        return file.fileName();
    }

    static QByteArray readAll(const QString& name) {
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
        return file.readAll();
    }

    QTemporaryDir dir_;
};

// An image from a buffer: no file name, the format found from the content.
QImage readBuffer(const QByteArray& data, QImageReader::ImageReaderError* error = nullptr) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (error != nullptr) {
        *error = reader.error();
    }
    return image;
}

// ---- Registration ------------------------------------------------------------------------------

TEST_F(QtPlugin, IsFoundByFormatAndMimeType) {
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("dg2"));
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-dg2"));
    EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("dg2"));
    EXPECT_TRUE(QImageWriter::supportedMimeTypes().contains("image/x-dg2"));
#if QT_VERSION >= QT_VERSION_CHECK(5, 12, 0)
    EXPECT_TRUE(QImageReader::imageFormatsForMimeType("image/x-dg2").contains("dg2"));
#endif
}

// ---- Reading -----------------------------------------------------------------------------------

// Every layout and the widths around the screen's and the split-row layout's, from a buffer:
// pixels as libdg2 decodes them, palettized pictures as indices with their colour table.
TEST_F(QtPlugin, PixelsEqualLibdg2ForEveryWidth) {
    const uint32_t widths[] = {0, 1, 511, 512, 513, 640, 641, 704};
    for (const char* magic : {"DC", "PP"}) {
        for (uint32_t width : widths) {
            SCOPED_TRACE(std::string(magic) + " " + std::to_string(width));
            const uint32_t height = 3;
            QByteArray data = dg2File(magic, width, height, width + 7);

            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            EXPECT_EQ(reader.format(), "dg2");
            EXPECT_EQ(reader.size(), QSize(int(width), height));
            QImage image = reader.read();
            if (width == 0) {
                EXPECT_TRUE(image.isNull());
                EXPECT_NE(reader.error(), QImageReader::UnknownError);
                EXPECT_TRUE(allMessages().contains("no pixels")) << qPrintable(allMessages());
                continue;
            }
            ASSERT_FALSE(image.isNull()) << qPrintable(reader.errorString());
            ASSERT_EQ(image.size(), QSize(int(width), height));
            EXPECT_EQ(packedRgb(image), referenceRgb(data, nullptr));
            if (magic[0] == 'D') {
                EXPECT_EQ(image.format(), QImage::Format_RGB888);
                continue;
            }
            ASSERT_EQ(image.format(), QImage::Format_Indexed8);
            std::vector<uint8_t> indices(width * height);
            uint8_t palette[768];
            ASSERT_EQ(dg2_decode_indexed(data.constData(), size_t(data.size()), indices.data(),
                                         width, indices.size(), palette),
                      DG2_OK);
            ASSERT_EQ(image.colorCount(), 256);
            for (int i = 0; i < 256; ++i) {
                ASSERT_EQ(image.color(i),
                          qRgb(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]))
                    << "entry " << i;
            }
            for (uint32_t y = 0; y < height; ++y) {
                ASSERT_EQ(std::memcmp(image.constScanLine(int(y)), &indices[y * width], width), 0)
                    << "row " << y;
            }
        }
    }
}

// The split-row layout follows a file's name; a buffer has none and reads plain.
TEST_F(QtPlugin, SplitRowsFollowTheFileName) {
    QByteArray split = dg2File("DC", 512, 4, 1);
    QByteArray wide = dg2File("DC", 513, 4, 2);
    QByteArray palettized = dg2File("PP", 512, 4, 3);
    ASSERT_NE(referenceRgb(split, "b00.dg2"), referenceRgb(split, nullptr));
    struct Case {
        const char* name;
        const QByteArray& data;
        const char* layoutName;  // the name libdg2 decodes the expected pixels under
    };
    const Case cases[] = {
        {"b00.dg2", split, "b00.dg2"}, {"B36.DG2", split, "B36.DG2"},
        {"b10", split, "b10"},         {"a00.dg2", split, nullptr},
        {"b02.dg2", wide, nullptr},    {"b00.dg2", palettized, nullptr},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString subdirectory = QString::number(index++);
        QDir().mkpath(path(subdirectory));
        QString file = writeFile(subdirectory + "/" + c.name, c.data);
        QImageReader reader(file);
        reader.setFormat("dg2");
        QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << qPrintable(reader.errorString());
        EXPECT_EQ(packedRgb(image), referenceRgb(c.data, c.layoutName));
    }
    // The same bytes without a name: plain direct colour.
    EXPECT_EQ(packedRgb(readBuffer(split)), referenceRgb(split, nullptr));
}

// Size and format come from the header alone, and asking leaves the device where it was.
TEST_F(QtPlugin, SizeComesFromTheHeader) {
    QByteArray data = dg2File("PP", 40, 30, 4);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "dg2");
    EXPECT_EQ(reader.size(), QSize(40, 30));
    EXPECT_EQ(reader.imageFormat(), QImage::Format_Indexed8);
    EXPECT_EQ(buffer.pos(), 0);
    EXPECT_EQ(packedRgb(reader.read()), referenceRgb(data, nullptr));

    // A junk header that is refused as a picture still tells its size.
    QByteArray junk = headerOnly("DC", 65535, 65535);
    QBuffer junkBuffer(&junk);
    junkBuffer.open(QIODevice::ReadOnly);
    QImageReader junkReader(&junkBuffer, "dg2");
    EXPECT_EQ(junkReader.size(), QSize(65535, 65535));
    EXPECT_EQ(junkReader.imageFormat(), QImage::Format_RGB888);
}

// Cut short: what the file lacks is black; a junk header is refused with libdg2's words, and
// is not taken for a DG2 picture by its content.
TEST_F(QtPlugin, CutFiles) {
    struct Case {
        const char* what;
        QByteArray data;
        bool endsBlack;  // missing indices are entry 0, whatever colour it has
    };
    const Case cases[] = {
        {"direct, a row and a half missing", dg2File("DC", 64, 8, 5, 6 + 2 * 64 * 6 + 64), true},
        {"direct, most of it missing", dg2File("DC", 64, 8, 6, 6 + 3), true},
        {"512 wide, within a row", dg2File("DC", 512, 3, 9, 6 + 1024 * 2 + 700), true},
        {"palettized, within the pixels", dg2File("PP", 64, 8, 7, 518 + 64 * 5), false},
        {"palettized, within the palette", dg2File("PP", 64, 8, 8, 300), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image = readBuffer(c.data);
        ASSERT_FALSE(image.isNull());
        std::vector<uint8_t> expected = referenceRgb(c.data, nullptr);
        EXPECT_EQ(packedRgb(image), expected);
        if (c.endsBlack) {
            // The file's end shows: the last pixel is black.
            EXPECT_EQ(std::vector<uint8_t>(expected.end() - 3, expected.end()),
                      std::vector<uint8_t>(3, 0));
        }
    }
    // A cut split-row file by its name.
    QByteArray split = dg2File("DC", 512, 3, 10, 6 + 1024 * 2 + 700);
    QImageReader named(writeFile("b02.dg2", split));
    EXPECT_EQ(packedRgb(named.read()), referenceRgb(split, "b02.dg2"));

    for (const char* magic : {"DC", "PP"}) {
        SCOPED_TRACE(magic);
        QByteArray junk = headerOnly(magic, 65535, 65535);
        gMessages.clear();
        QBuffer buffer(&junk);
        buffer.open(QIODevice::ReadOnly);
        QImageReader forced(&buffer, "dg2");
        EXPECT_TRUE(forced.read().isNull());
        EXPECT_EQ(forced.error(), QImageReader::InvalidDataError);
        dg2_info info;
        dg2_inspect(junk.constData(), size_t(junk.size()), nullptr, &info);
        char words[DG2_DESCRIBE_SIZE];
        dg2_describe(&info, DG2_ECUT, 0, words, sizeof words);
        EXPECT_TRUE(allMessages().contains(QString::fromUtf8(words))) << qPrintable(allMessages());

        QImageReader::ImageReaderError error;
        EXPECT_TRUE(readBuffer(junk, &error).isNull());
        EXPECT_EQ(error, QImageReader::UnsupportedFormatError);
    }
}

// Pictures of random sides cut at random lengths: each is either libdg2's decode or refused
// for the reason libdg2 gives (no pixels, or cut beyond the allowance).
TEST_F(QtPlugin, RandomSidesAndCuts) {
    uint32_t state = 99;
    auto next = [&state](uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    int refused = 0, decoded = 0, cut = 0;
    for (int i = 0; i < 300; ++i) {
        const char* magic = next(2) != 0 ? "PP" : "DC";
        // Now and then a side large enough for a junk header to pass the allowance.
        uint32_t width = next(8) == 0 ? 4000 + next(4000) : next(300);
        uint32_t height = next(8) == 0 ? 3000 + next(3000) : next(40);
        QByteArray full = dg2File(magic, 1, 1, 0).left(DG2_HEADER_SIZE);
        full[2] = char(width >> 8);
        full[3] = char(width);
        full[4] = char(height >> 8);
        full[5] = char(height);
        uint64_t fullSize = dg2_encoded_size(width, height, magic[0] == 'P');
        qint64 keep = DG2_HEADER_SIZE + qint64(next(uint32_t(qMin<uint64_t>(fullSize, 200000))));
        QByteArray data = full + dg2File(magic, 1, 1, uint32_t(i))
                                     .mid(DG2_HEADER_SIZE)
                                     .repeated(int(keep / 2 + 1))
                                     .left(int(keep - DG2_HEADER_SIZE));
        SCOPED_TRACE(std::string(magic) + " " + std::to_string(width) + " x " +
                     std::to_string(height) + ", " + std::to_string(data.size()) + " bytes");
        dg2_info info;
        ASSERT_EQ(dg2_inspect(data.constData(), size_t(data.size()), nullptr, &info), DG2_OK);
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "dg2");
        QImage image = reader.read();
        if (width == 0 || height == 0 || dg2_check_cut(&info) != DG2_OK) {
            EXPECT_TRUE(image.isNull());
            ++refused;
            continue;
        }
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(packedRgb(image), referenceRgb(data, nullptr));
        ++decoded;
        cut += info.missing != 0;
    }
    // The cases reach every outcome.
    EXPECT_GT(refused, 10);
    EXPECT_GT(decoded, 100);
    EXPECT_GT(cut, 50);
}

// A pipe has no size: the same pixels, and a junk header is refused once its bytes are in.
TEST_F(QtPlugin, SequentialDevices) {
    QByteArray data = dg2File("PP", 33, 5, 11);
    SequentialDevice pipe(data);
    QImageReader reader(&pipe, "dg2");
    EXPECT_EQ(packedRgb(reader.read()), referenceRgb(data, nullptr));

    QByteArray junk = headerOnly("DC", 8000, 8000);
    SequentialDevice junkPipe(junk);
    QImageReader junkReader(&junkPipe, "dg2");
    EXPECT_TRUE(junkReader.read().isNull());
    EXPECT_TRUE(allMessages().contains("cut short")) << qPrintable(allMessages());
}

// What is no DG2 file fails cleanly, through the content and with the format forced.
TEST_F(QtPlugin, BrokenFilesFailCleanly) {
    const QByteArray cases[] = {QByteArray(), QByteArray("DC"), QByteArray("PP\0\1\0", 5),
                                QByteArray("XY\0\1\0\1\0\0", 8), QByteArray("dc\0\1\0\1\0\0", 8)};
    for (const QByteArray& data : cases) {
        SCOPED_TRACE(data.toHex().constData());
        QImageReader::ImageReaderError error;
        EXPECT_TRUE(readBuffer(data, &error).isNull());
        EXPECT_EQ(error, QImageReader::UnsupportedFormatError);

        QByteArray copy = data;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader forced(&buffer, "dg2");
        EXPECT_FALSE(forced.size().isValid());
        EXPECT_TRUE(forced.read().isNull());
        EXPECT_EQ(forced.error(), QImageReader::InvalidDataError);
    }
}

// A header that promises more than half of the memory at hand is refused before anything is
// allocated: a sparse, complete file of a 65,535 x 65,535 picture under an address-space limit.
TEST_F(QtPlugin, MemoryRuleRefusesHugePictures) {
    QString file = path("huge.dg2");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(headerOnly("PP", 65535, 65535));
        ASSERT_TRUE(out.resize(qint64(dg2_encoded_size(65535, 65535, 1))));
    }
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    struct rlimit lowered = saved;
    lowered.rlim_cur = rlim_t{4} << 30;
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < lowered.rlim_cur) {
        lowered.rlim_cur = saved.rlim_cur;
    }
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
    QImageReader reader(file);
    EXPECT_EQ(reader.size(), QSize(65535, 65535));
    QImage image = reader.read();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    EXPECT_TRUE(image.isNull());
    EXPECT_EQ(reader.error(), QImageReader::InvalidDataError);
    EXPECT_TRUE(allMessages().contains("bytes of memory, more than half of the"))
        << qPrintable(allMessages());
}

// ---- Writing -----------------------------------------------------------------------------------

QImage rgbPicture(int width, int height, uint32_t seed) {
    QImage image(width, height, QImage::Format_RGB32);
    uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            image.setPixel(x, y, 0xff000000u | (state >> 8));
        }
    }
    return image;
}

QImage indexedPicture(int width, int height, int colours, bool translucent) {
    QImage image(width, height, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < colours; ++i) {
        // Colours that are no greys, so that a PNG of them keeps its palette.
        table << qRgba(40 * i + 9, 255 - 30 * i, 77 * i % 256, translucent && i == 1 ? 128 : 255);
    }
    image.setColorTable(table);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, uint((x * 3 + y) % colours));
        }
    }
    return image;
}

QImage withAlpha(const QImage& opaque) {
    QImage image = opaque.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QRgb c = image.pixel(x, y);
            image.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), (x * 37 + y * 11) % 256));
        }
    }
    return image;
}

// What `dg2 encode` makes of the image saved as a PNG file, as out (whose name decides the
// split-row layout).
QByteArray dg2Encode(const QImage& image, const QString& png, const QString& out, bool flatten) {
    EXPECT_TRUE(image.save(png, "PNG"));
    QStringList arguments{"encode"};
    if (flatten) {
        arguments << "--flatten";
    }
    arguments << png << "-o" << out;
    QProcess dg2;
    dg2.start(QString::fromLocal8Bit(qgetenv("DG2")), arguments);
    EXPECT_TRUE(dg2.waitForFinished(30000));
    EXPECT_EQ(dg2.exitCode(), 0) << dg2.readAllStandardError().constData();
    QFile file(out);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST_F(QtPlugin, WrittenFilesEqualDg2Encode) {
    struct Case {
        const char* what;
        QImage image;
        const char* name;
        bool flatten;
        bool palettized;
    };
    const Case cases[] = {
        {"direct colour", rgbPicture(37, 5, 1), "direct.dg2", false, false},
        {"RGB888", rgbPicture(20, 3, 2).convertToFormat(QImage::Format_RGB888), "rgb.dg2", false,
         false},
        {"split rows by the name", rgbPicture(512, 3, 3), "b00.dg2", false, false},
        {"512 wide, plain name", rgbPicture(512, 2, 4), "wide.dg2", false, false},
        {"palettized", indexedPicture(30, 7, 7, false), "palette.dg2", false, true},
        {"palettized, 256 colours", indexedPicture(256, 2, 256, false), "full.dg2", false, true},
        {"alpha on black", withAlpha(rgbPicture(17, 4, 5)), "alpha.dg2", true, false},
        {"translucent palette entry", indexedPicture(9, 4, 5, true), "tpal.dg2", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(path("ours"));
        QDir().mkpath(path("theirs"));
        QString ours = path(QStringLiteral("ours/") + c.name);
        QImageWriter writer(ours);
        ASSERT_TRUE(writer.write(c.image)) << qPrintable(writer.errorString());
        QByteArray written = readAll(ours);
        QByteArray expected =
            dg2Encode(c.image, path("in.png"), path(QStringLiteral("theirs/") + c.name), c.flatten);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(written.left(2), c.palettized ? QByteArray("PP") : QByteArray("DC"));
        EXPECT_TRUE(written == expected)
            << "wrote " << written.size() << " bytes, dg2 encode " << expected.size();
    }
}

// A buffer has no name: a 512-wide picture is written plain, and reads back as it was given
// (the colours are ones a DG2 file holds exactly).
TEST_F(QtPlugin, WritesToABufferAndReadsBack) {
    QByteArray file = dg2File("DC", 512, 3, 12);
    QImage image = readBuffer(file);
    ASSERT_FALSE(image.isNull());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "dg2");
    ASSERT_TRUE(writer.write(image));
    QByteArray written = buffer.data();
    // Bit 15 is always written clear.
    for (int i = DG2_HEADER_SIZE; i < file.size(); i += 2) {
        file[i] = char(file[i] & 0x7f);
    }
    EXPECT_TRUE(written == file);

    QImage palettized = readBuffer(dg2File("PP", 19, 4, 13));
    QBuffer second;
    second.open(QIODevice::WriteOnly);
    QImageWriter(&second, "dg2").write(palettized);
    QImage back = readBuffer(second.data());
    EXPECT_EQ(back.format(), QImage::Format_Indexed8);
    EXPECT_EQ(packedRgb(back), packedRgb(palettized));
}

TEST_F(QtPlugin, RefusesWhatNoFileHolds) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_FALSE(QImageWriter(&buffer, "dg2").write(QImage(65536, 1, QImage::Format_RGB888)));
    QImage indexed(1, 65536, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(1, 2, 3)});
    indexed.fill(0);
    EXPECT_FALSE(QImageWriter(&buffer, "dg2").write(indexed));
    EXPECT_TRUE(allMessages().contains(dg2_strerror(DG2_ETOOLARGE))) << qPrintable(allMessages());
    EXPECT_FALSE(QImageWriter(&buffer, "dg2").write(QImage()));
    EXPECT_EQ(buffer.size(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(keepMessages);
    return RUN_ALL_TESTS();
}
