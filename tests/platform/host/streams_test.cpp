// Buffered streams: open modes and refusals, backward and scattered writes past the end with the
// large and the ordinary write buffer, failures of writing, seeks and short reads.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "host_support.h"

namespace {

// Streams opened for writing share two large buffers (8 MB, a whole BMP file); a further one has
// the ordinary 64 KB buffer. Held keeps that many writing streams open to take the large ones.
class Streams : public HostTest {
  protected:
    void holdLargeBuffers(int count) {
        for (int i = 0; i < count; ++i) {
            held.push_back(dosOpen(at("held" + std::to_string(i)).c_str(), "wb"));
            ASSERT_NE(held.back(), nullptr);
        }
    }
    void TearDown() override {
        for (DosStream* s : held) {
            EXPECT_EQ(dosClose(s), 0);
        }
        HostTest::TearDown();
    }
    std::vector<DosStream*> held;
};

struct RowsCase {
    const char* what;
    int heldStreams;
    int32_t rows;
};

class StreamsRows : public Streams, public testing::WithParamInterface<RowsCase> {};

TEST_P(StreamsRows, RowsWrittenBackwardsPastTheEndMakeTheRightFile) {
    // The BMP writer's order: the header, then the last row first, seeking back a row each time.
    constexpr int32_t kHeader = 54;
    constexpr int32_t kRow = 1923;
    const int32_t kRows = GetParam().rows;
    holdLargeBuffers(GetParam().heldStreams);
    DosStream* s = dosOpen((dir + "/out.bmp").c_str(), "wb");
    ASSERT_NE(s, nullptr);
    std::string header(kHeader, 'H');
    ASSERT_EQ(dosWrite(header.data(), 1, kHeader, s), static_cast<uint32_t>(kHeader));
    std::string expected = header;
    expected.resize(kHeader + kRow * kRows);
    for (int32_t row = kRows - 1; row >= 0; --row) {
        std::string bytes(kRow, static_cast<char>('a' + row % 26));
        bytes[0] = static_cast<char>(row);
        ASSERT_EQ(dosSeek(s, kHeader + row * kRow, 0), 0);
        ASSERT_EQ(dosWrite(bytes.data(), kRow, 1, s), 1u);
        EXPECT_EQ(dosTell(s), kHeader + (row + 1) * kRow);
        expected.replace(kHeader + row * kRow, kRow, bytes);
    }
    // A seek far beyond the end and one byte there: the gap reads as zeros.
    const int32_t far = kHeader + kRow * kRows + 300000;
    ASSERT_EQ(dosSeek(s, far, 0), 0);
    ASSERT_EQ(dosWrite("Z", 1, 1, s), 1u);
    expected.resize(far, '\0');
    expected += 'Z';
    ASSERT_EQ(dosSeek(s, 0, 2), 0);
    EXPECT_EQ(dosTell(s), far + 1);
    ASSERT_EQ(dosClose(s), 0);
    EXPECT_EQ(readFile(dir + "/out.bmp"), expected);
}

INSTANTIATE_TEST_SUITE_P(Buffers, StreamsRows,
                         testing::Values(RowsCase{"the whole file in the large buffer", 0, 100},
                                         RowsCase{"a file larger than the large buffer", 0, 4500},
                                         RowsCase{"the ordinary buffer, over several windows", 2,
                                                  100}),
                         [](const testing::TestParamInfo<RowsCase>& info) {
                             return std::string(info.param.heldStreams > 0 ? "Ordinary" : "Large") +
                                    std::to_string(info.param.rows);
                         });

TEST_F(Streams, ScatteredAndOverlappingWritesAllReachTheFile) {
    // More separate pieces than the buffer keeps apart, written out of order, one overwriting
    // parts of two others; then read back through the same stream. Both kinds of buffer.
    struct Piece {
        int32_t at;
        const char* bytes;
    };
    const Piece pieces[] = {{5000, "EEEE"}, {100, "BB"}, {40000, "GG"}, {0, "AAA"},
                            {20000, "FF"},  {98, "cc"},  {3000, "DD"},  {101, "xyz"}};
    for (int heldStreams : {0, 2}) {
        SCOPED_TRACE(heldStreams);
        holdLargeBuffers(heldStreams);
        const std::string path = at("scatter" + std::to_string(heldStreams));
        DosStream* s = dosOpen(path.c_str(), "w+b");
        ASSERT_NE(s, nullptr);
        std::string expected;
        for (const Piece& p : pieces) {
            uint32_t length = static_cast<uint32_t>(std::strlen(p.bytes));
            ASSERT_EQ(dosSeek(s, p.at, 0), 0);
            ASSERT_EQ(dosWrite(p.bytes, 1, length, s), length);
            if (expected.size() < p.at + length) {
                expected.resize(p.at + length, '\0');
            }
            expected.replace(p.at, length, p.bytes);
        }
        ASSERT_EQ(dosSeek(s, 0, 0), 0);
        std::string got(expected.size() + 10, '.');
        EXPECT_EQ(dosRead(got.data(), 1, static_cast<uint32_t>(got.size()), s), expected.size());
        EXPECT_EQ(got.substr(0, expected.size()), expected);
        ASSERT_EQ(dosClose(s), 0);
        EXPECT_EQ(readFile(path), expected);
    }
}

// The viewer's "saved ...": the hook comes once per written stream closed with all of its data,
// never for one only read, nor for one whose writes failed.
int gWrittenCount = 0;
void countWritten() {
    ++gWrittenCount;
}

TEST_F(Streams, WrittenHookComesAtTheCloseOfEachFileWritten) {
    gWrittenCount = 0;
    hostSetWrittenHook(countWritten);
    const std::string path = at("saved.bmp");
    DosStream* s = dosOpen(path.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dosWrite("BM", 1, 2, s), 2u);
    EXPECT_EQ(gWrittenCount, 0) << "before the close";
    ASSERT_EQ(dosClose(s), 0);
    EXPECT_EQ(gWrittenCount, 1);
    s = dosOpen(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dosClose(s), 0);
    EXPECT_EQ(gWrittenCount, 1) << "a stream only read";
    s = dosOpen("/dev/full", "wb");  // every write fails there: no room left
    ASSERT_NE(s, nullptr);
    dosWrite("BM", 1, 2, s);
    EXPECT_EQ(dosClose(s), -1);
    EXPECT_EQ(gWrittenCount, 1) << "a stream whose data did not reach the file";
    hostSetWrittenHook(nullptr);
    s = dosOpen(path.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dosClose(s), 0);
    EXPECT_EQ(gWrittenCount, 1) << "the hook taken away";
}

TEST_F(Streams, ModesReadWriteAndAppendAsFopenWould) {
    const std::string path = dir + "/f";
    writeFile(path, "0123456789");
    // r+: in place, and what was written is read back.
    DosStream* s = dosOpen(path.c_str(), "r+b");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dosSeek(s, 2, 0), 0);
    ASSERT_EQ(dosWrite("ab", 1, 2, s), 2u);
    char got[8] = {};
    ASSERT_EQ(dosRead(got, 1, 2, s), 2u);
    EXPECT_EQ(std::string(got, 2), "45");
    ASSERT_EQ(dosSeek(s, -4, 1), 0);
    ASSERT_EQ(dosRead(got, 4, 1, s), 1u);
    EXPECT_EQ(std::string(got, 4), "ab45");
    ASSERT_EQ(dosClose(s), 0);
    EXPECT_EQ(readFile(path), "01ab456789");
    // a: every write at the end, wherever the position was.
    s = dosOpen(path.c_str(), "ab");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dosWrite("X", 1, 1, s), 1u);
    ASSERT_EQ(dosSeek(s, 0, 0), 0);
    ASSERT_EQ(dosWrite("Y", 1, 1, s), 1u);
    EXPECT_EQ(dosRead(got, 1, 1, s), 0u);  // not open for reading
    ASSERT_EQ(dosClose(s), 0);
    EXPECT_EQ(readFile(path), "01ab456789XY");
    // rb cannot write: the write fails and so does the close.
    s = dosOpen(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dosWrite("Q", 1, 1, s), 0u);
    EXPECT_EQ(dosClose(s), -1);
    // wb truncates, w+ reads back through the same buffer.
    s = dosOpen(path.c_str(), "w+");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dosWrite("new", 1, 3, s), 3u);
    ASSERT_EQ(dosSeek(s, 0, 0), 0);
    ASSERT_EQ(dosRead(got, 1, 8, s), 3u);
    EXPECT_EQ(std::string(got, 3), "new");
    ASSERT_EQ(dosClose(s), 0);
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(dosOpen(path.c_str(), "x"), nullptr);
}

TEST_F(Streams, CreatesWithUmaskAndRefusesWhatIsNoRegularFileForReading) {
    mode_t previous = umask(027);
    DosStream* s = dosOpen((dir + "/new.bmp").c_str(), "wb");
    umask(previous);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dosClose(s), 0);
    struct stat st;
    ASSERT_EQ(stat((dir + "/new.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    ASSERT_EQ(mkfifo((dir + "/fifo.dg2").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir + "/d.dg2").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir + "/zero.dg2").c_str()), 0);
    writeFile(dir + "/" + std::string(255, 'n'), "cut");
    const std::string refused[] = {
        dir + "/fifo.dg2",
        dir + "/d.dg2",
        dir + "/zero.dg2",
        "/dev/null",
        dir + "/missing",
        dir + "/" + std::string(256, 'n'),  // never cut to the 255-byte name that exists
        "A:" + dir + "/new.bmp",
        "",
    };
    for (const std::string& path : refused) {
        EXPECT_EQ(dosOpen(path.c_str(), "rb"), nullptr) << path;
        EXPECT_EQ(dosOpen(path.c_str(), "r+b"), nullptr) << path;
    }
    // A FIFO with no reader is not waited for; a device may be written.
    EXPECT_EQ(dosOpen((dir + "/fifo.dg2").c_str(), "wb"), nullptr);
    EXPECT_EQ(dosOpen((dir + "/d.dg2").c_str(), "wb"), nullptr);
    s = dosOpen("/dev/null", "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dosWrite("x", 1, 1, s), 1u);
    EXPECT_EQ(dosClose(s), 0);
}

TEST_F(Streams, WriteErrorsAreReportedByWriteSeekAndClose) {
    ASSERT_EQ(symlink("/dev/full", (dir + "/full.bmp").c_str()), 0);
    const std::string big(9 << 20, 'x');  // larger than either buffer
    struct Case {
        const char* what;
        void (*run)(DosStream* s, const std::string& big);
    };
    const Case cases[] = {
        {"buffered write, then close",
         [](DosStream* s, const std::string&) {
             EXPECT_EQ(dosWrite("abc", 1, 3, s), 3u);
             EXPECT_EQ(dosClose(s), -1);
         }},
        {"buffered write, then a seek beyond the buffer's window",
         [](DosStream* s, const std::string&) {
             EXPECT_EQ(dosWrite("abc", 1, 3, s), 3u);
             EXPECT_EQ(dosSeek(s, 1 << 26, 0), -1);
             EXPECT_EQ(dosSeek(s, 0, 0), -1);
             EXPECT_EQ(dosWrite("d", 1, 1, s), 0u);
             EXPECT_EQ(dosClose(s), -1);
         }},
        {"write larger than the buffer",
         [](DosStream* s, const std::string& big) {
             EXPECT_LT(dosWrite(big.data(), 1, static_cast<uint32_t>(big.size()), s), big.size());
             EXPECT_EQ(dosWrite("d", 1, 1, s), 0u);
             EXPECT_EQ(dosClose(s), -1);
         }},
        {"many small writes filling the buffer",
         [](DosStream* s, const std::string& big) {
             uint32_t written = 0;
             for (int i = 0; i < 1000; ++i) {
                 written += dosWrite(big.data(), 10, 1000, s);
             }
             EXPECT_LT(written, 1000u * 1000u);
             EXPECT_EQ(dosClose(s), -1);
         }},
    };
    for (int heldStreams : {0, 2}) {
        holdLargeBuffers(heldStreams - static_cast<int>(held.size()));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (heldStreams > 0 ? ", ordinary buffer" : ""));
            DosStream* s = dosOpen((dir + "/full.bmp").c_str(), "wb");
            ASSERT_NE(s, nullptr);
            c.run(s, big);
        }
    }
}

TEST_F(Streams, SeeksAndReadsAtTheEdges) {
    writeFile(dir + "/ten", "0123456789");
    DosStream* s = dosOpen((dir + "/ten").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dosSeek(s, 4, 0), 0);
    struct Case {
        int32_t offset;
        int16_t origin;
        int16_t result;
        int32_t position;  // afterwards
    };
    const Case cases[] = {
        {-5, 1, -1, 4},        {-1, 0, -1, 4}, {-11, 2, -1, 4},
        {0, 3, -1, 4},         {0, -1, -1, 4}, {-4, 1, 0, 0},
        {-1, 2, 0, 9},         {20, 2, 0, 30}, {INT32_MAX, 0, 0, INT32_MAX},
        {1, 1, -1, INT32_MAX}, {3, 0, 0, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dosSeek(s, c.offset, c.origin), c.result) << c.offset << " from " << c.origin;
        EXPECT_EQ(dosTell(s), c.position) << c.offset << " from " << c.origin;
    }
    // Short at the end: two whole elements of 3, the third partly stored.
    char got[12];
    std::memset(got, '.', sizeof got);
    EXPECT_EQ(dosRead(got, 3, 3, s), 2u);
    EXPECT_EQ(std::string(got, 9), "3456789..");
    EXPECT_EQ(dosTell(s), 10);
    EXPECT_EQ(dosRead(got, 1, 1, s), 0u);
    ASSERT_EQ(dosSeek(s, 100, 0), 0);
    EXPECT_EQ(dosRead(got, 1, 1, s), 0u);
    EXPECT_EQ(dosTell(s), 100);
    EXPECT_EQ(dosClose(s), 0);
}

TEST_F(Streams, LargeReadsAndBufferedReadsAgree) {
    std::string content;
    for (int i = 0; i < 300000; ++i) {
        content += static_cast<char>(i * 7 + i / 256);
    }
    writeFile(dir + "/big", content);
    DosStream* s = dosOpen((dir + "/big").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    std::string got(content.size(), '\0');
    uint32_t done = 0;
    // Mixed sizes: small reads served from the buffer, a large one read directly.
    for (uint32_t size : {1u, 7u, 1000u, 70000u, 3u, 150000u}) {
        ASSERT_EQ(dosRead(got.data() + done, 1, size, s), size);
        done += size;
    }
    EXPECT_EQ(dosRead(got.data() + done, 1, 1000000, s), content.size() - done);
    EXPECT_EQ(got, content);
    ASSERT_EQ(dosSeek(s, 65535, 0), 0);
    char two[2];
    ASSERT_EQ(dosRead(two, 2, 1, s), 1u);
    EXPECT_EQ(std::string(two, 2), content.substr(65535, 2));
    EXPECT_EQ(dosClose(s), 0);
}

}  // namespace
