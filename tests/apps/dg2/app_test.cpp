// The parts of dg2 that know nothing of DG2: the BMP reader, the walk and its output names, the
// thumbnail's fitting, the progress line, the writes through temporary files and the batches.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "bmp_read.h"
#include "files.h"
#include "image.h"
#include "progress.h"
#include "stream.h"
#include "support.h"
#include "walk.h"

namespace fs = std::filesystem;
using namespace dg2app;

namespace {

using testsupport::ScratchDir;

// A file under dir, its directories made: a 1 x 1 direct-colour picture unless told otherwise.
void touch(const ScratchDir& dir, const std::string& name,
           const std::string& bytes = std::string("DC\0\1\0\1xx", 8)) {
    fs::create_directories(fs::path(dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// A BMP file with a 40-byte header: width, height (negative: top-down), bits, the palette
// entries given, then rowLength * |height| pixel bytes of the value fill.
std::vector<uint8_t> bmp(int32_t width, int32_t height, uint16_t bits, uint32_t entries,
                         uint8_t fill) {
    uint32_t rowLength = (static_cast<uint32_t>(std::abs(width)) * bits + 31) / 32 * 4;
    uint32_t offset = 54 + 4 * entries;
    std::vector<uint8_t> out(offset + rowLength * static_cast<uint32_t>(std::abs(height)), fill);
    std::fill(out.begin(), out.begin() + offset, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, static_cast<uint32_t>(out.size()));
    put32(out, 10, offset);
    put32(out, 14, 40);
    put32(out, 18, static_cast<uint32_t>(width));
    put32(out, 22, static_cast<uint32_t>(height));
    out[26] = 1;
    out[28] = static_cast<uint8_t>(bits);
    put32(out, 46, entries);
    for (uint32_t i = 0; i < entries; ++i) {
        out[54 + 4 * i] = static_cast<uint8_t>(i);            // blue
        out[54 + 4 * i + 2] = static_cast<uint8_t>(255 - i);  // red
    }
    return out;
}

}  // namespace

TEST(BmpRead, TrueColourRowsBottomUpAndTopDown) {
    for (int32_t height : {2, -2}) {
        std::vector<uint8_t> file = bmp(3, height, 32, 0, 0);
        // Stored first row: blue 1, green 2, red 3, then the unused byte.
        file[54] = 1;
        file[55] = 2;
        file[56] = 3;
        file[57] = 99;
        Picture picture;
        std::string reason;
        ASSERT_TRUE(decodeBmp(file.data(), file.size(), 65535, picture, reason)) << reason;
        EXPECT_EQ(picture.kind, Picture::kRgb);
        size_t row = height > 0 ? 1 : 0;  // bottom-up files store the bottom row first
        const uint8_t* pixel = &picture.pixels[row * picture.stride()];
        EXPECT_EQ(pixel[0], 3);
        EXPECT_EQ(pixel[1], 2);
        EXPECT_EQ(pixel[2], 1);
        EXPECT_EQ(picture.pixels[(1 - row) * picture.stride()], 0);
    }
}

TEST(BmpRead, PaletteEntriesAndIndices) {
    std::vector<uint8_t> file = bmp(5, 1, 8, 3, 2);
    Picture picture;
    std::string reason;
    ASSERT_TRUE(decodeBmp(file.data(), file.size(), 65535, picture, reason)) << reason;
    EXPECT_EQ(picture.kind, Picture::kIndexed);
    EXPECT_EQ(picture.paletteSize, 3u);
    EXPECT_EQ(picture.palette[3 * 2], 253);  // red of entry 2
    EXPECT_EQ(picture.palette[3 * 2 + 2], 2);
    EXPECT_EQ(picture.palette[3 * 3], 0);  // entries the file lacks are black
    EXPECT_EQ(picture.pixels, std::vector<uint8_t>(5, 2));
}

TEST(BmpRead, Refusals) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"too wide", bmp(65536, 1, 24, 0, 0), "65536 x 1"});
    std::vector<uint8_t> cut = bmp(40, 40, 24, 0, 0);
    cut.pop_back();
    cases.push_back({"pixels cut off", cut, "outside the file"});
    std::vector<uint8_t> rle = bmp(4, 4, 8, 256, 0);
    put32(rle, 30, 1);
    cases.push_back({"RLE", rle, "compressed"});
    cases.push_back({"16 bits", bmp(4, 4, 16, 0, 0), "16 bits"});
    std::vector<uint8_t> overlap = bmp(4, 4, 8, 16, 0);
    put32(overlap, 46, 200);
    cases.push_back({"palette over the pixels", overlap, "palette"});
    cases.push_back({"zero width", bmp(0, 4, 24, 0, 0), "0 x 4"});
    std::vector<uint8_t> header = bmp(4, 4, 24, 0, 0);
    put32(header, 14, 20);
    cases.push_back({"unknown header", header, "header size 20"});
    cases.push_back({"nothing", std::vector<uint8_t>{'B', 'M', 0}, "header"});
    for (const Case& c : cases) {
        Picture picture;
        std::string reason;
        EXPECT_FALSE(decodeBmp(c.file.data(), c.file.size(), 65535, picture, reason)) << c.what;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    }
}

TEST(Walk, OutputNamesBesideAndUnderTheOutputDirectory) {
    ScratchDir dir("dg2-app");
    touch(dir, "in/x.y.DG2");
    touch(dir, "in/sub/z.dg2");
    touch(dir, "in/sub/deeper/w.Dg2");
    touch(dir, "in/.dg2");  // no name before the extension
    touch(dir, "in/notes.txt");
    WalkOptions options;
    options.extension = ".png";
    options.recursive = true;
    options.sizes = true;
    std::vector<Task> beside = planTasks({dir / "in"}, options);
    ASSERT_EQ(beside.size(), 3u);
    EXPECT_EQ(beside[0].output, dir / "in/sub/deeper/w.png");
    EXPECT_EQ(beside[1].output, dir / "in/sub/z.png");
    EXPECT_EQ(beside[2].output, dir / "in/x.y.png");
    EXPECT_EQ(beside[2].input, dir / "in/x.y.DG2");
    EXPECT_EQ(beside[2].bytes, 8u);
    options.outDir = dir / "out";
    std::vector<Task> under = planTasks({dir / "in/", dir / "in/sub/z.dg2"}, options);
    ASSERT_EQ(under.size(), 4u);
    EXPECT_EQ(under[0].output, dir / "out/sub/deeper/w.png");
    EXPECT_EQ(under[1].output, dir / "out/sub/z.png");
    // A file named on its own goes straight under the output directory: no clash with sub/z.
    EXPECT_EQ(under[3].output, dir / "out/z.png");
    EXPECT_TRUE(under[3].error.empty());
}

// Two inputs with one output are found however the output's directory is spelt; the same file
// named twice is done once.
TEST(Walk, OutputsSharedByTwoInputsAreFound) {
    ScratchDir dir("dg2-app");
    touch(dir, "in/p.dg2");
    touch(dir, "in/p.DG2");
    WalkOptions options;
    options.extension = ".bmp";
    std::vector<Task> walked = planTasks({dir / "in"}, options);
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_TRUE(walked[0].error.empty());
    EXPECT_NE(walked[1].error.find("also that of an earlier file"), std::string::npos);
    std::vector<Task> named =
        planTasks({dir / "in/p.dg2", dir / "in/./p.dg2", dir / "in/../in/p.DG2"}, options);
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].output, dir / "in/p.bmp");
    EXPECT_NE(named[1].error.find("also that of an earlier file"), std::string::npos);
    options.outDir = dir / "out";
    std::vector<Task> under = planTasks({dir / "in/p.dg2", dir / "in"}, options);
    ASSERT_EQ(under.size(), 2u);  // the walk meets p.DG2, then p.dg2 once more
    EXPECT_EQ(under[1].input, dir / "in/p.DG2");
    EXPECT_NE(under[1].error.find("also that of an earlier file"), std::string::npos);
}

TEST(Walk, SymbolicLinksToDirectoriesAreNotFollowed) {
    ScratchDir dir("dg2-app");
    touch(dir, "in/a/p.dg2");
    fs::create_directory_symlink(dir / "in", dir / "in/a/loop");
    touch(dir, "elsewhere/q.dg2");
    fs::create_symlink(dir / "elsewhere/q.dg2", dir / "in/q.dg2");
    WalkOptions options;
    options.extension = ".bmp";
    options.recursive = true;
    std::vector<Task> tasks = planTasks({dir / "in"}, options);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].input, dir / "in/a/p.dg2");
    EXPECT_EQ(tasks[1].input, dir / "in/q.dg2");  // a link to a file is a file
}

TEST(Fit, AspectKeptNeverEnlargedNeverEmpty) {
    struct Case {
        uint32_t width, height, box, fitWidth, fitHeight;
    };
    const Case cases[] = {{640, 480, 128, 128, 96}, {480, 640, 128, 96, 128},
                          {100, 50, 128, 100, 50},  {10000, 1, 128, 128, 1},
                          {1, 10000, 16, 1, 16},    {65535, 65535, 1, 1, 1},
                          {300, 200, 200, 200, 133}};
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        fitInto(c.width, c.height, c.box, &w, &h);
        EXPECT_EQ(w, c.fitWidth) << c.width << " x " << c.height << " in " << c.box;
        EXPECT_EQ(h, c.fitHeight) << c.width << " x " << c.height << " in " << c.box;
    }
}

TEST(Fit, UnevenBlocksAreAveraged) {
    // 5 x 1 to 2 x 1: the columns split 0-1 and 2-4.
    const uint8_t rgb[15] = {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0, 60, 0, 255};
    uint8_t out[6];
    shrinkRgb(rgb, 5, 1, 15, out, 2, 1);
    EXPECT_EQ(out[0], 15);
    EXPECT_EQ(out[3], 43);  // (30 + 40 + 60) / 3 = 43.3
    EXPECT_EQ(out[5], 85);
}

TEST(Progress, LineFitsAndCounts) {
    std::string line = Progress::render(25, 100, 50000000, 200000000, 2.0, 80);
    EXPECT_LT(line.size(), 80u);
    EXPECT_NE(line.find(" 25% ["), std::string::npos) << line;
    EXPECT_NE(line.find("25/100 files"), std::string::npos) << line;
    EXPECT_NE(line.find("25.0 MB/s"), std::string::npos) << line;
    EXPECT_NE(line.find("0:06 left"), std::string::npos) << line;  // 150 MB at 25 MB/s
    // Sizes unknown (pipes): the time left from the files.
    line = Progress::render(1, 4, 0, 0, 10.0, 80);
    EXPECT_NE(line.find("0:30 left"), std::string::npos) << line;
    line = Progress::render(0, 4, 0, 0, 1.0, 80);
    EXPECT_NE(line.find("--:-- left"), std::string::npos) << line;
    // A narrow terminal loses the bar, then the end of the line; never wraps.
    EXPECT_EQ(Progress::render(1, 4, 0, 0, 10.0, 30).find('['), std::string::npos);
    EXPECT_LT(Progress::render(1, 4, 0, 0, 10.0, 20).size(), 20u);
    EXPECT_NE(Progress::render(5, 9, 1, 2, 4000.0, 80).find("1:06:40 left"), std::string::npos);
}

TEST(Files, AtomicWriteLeavesNothingBehindOnFailure) {
    ScratchDir dir("dg2-app");
    std::string reason;
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_FALSE(writeFileAtomic(dir / "missing/x.png", bytes, 3, 0, reason));
    EXPECT_NE(reason.find("missing"), std::string::npos) << reason;
    fs::create_directory(dir / "taken");
    touch(dir, "taken/inside");
    EXPECT_FALSE(writeFileAtomic(dir / "taken", bytes, 3, 1, reason));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    ASSERT_TRUE(writeFileAtomic(dir / "ok.bin", bytes, 3, 2, reason)) << reason;
    ByteBuffer back;
    ASSERT_TRUE(readFile(dir / "ok.bin", back, reason));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back.data()[2], 3);
    EXPECT_FALSE(readFile(dir.path(), back, reason));
    EXPECT_EQ(reason, "is a directory");
}

// A file written in pieces shows under its name only once committed, whole, replacing what was
// there; one dropped, or destroyed uncommitted, leaves nothing, not even a hidden name.
TEST(Files, OutputFileInPiecesGetsItsNameWhenCommitted) {
    ScratchDir dir("dg2-app");
    std::string reason;
    touch(dir, "out.bin", "old contents, longer than the new");
    auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    {
        OutputFile file;
        ASSERT_TRUE(file.open(dir / "out.bin", 3, reason)) << reason;
        ASSERT_TRUE(file.write("new ", 4, reason)) << reason;
        ASSERT_TRUE(file.write("bytes", 5, reason)) << reason;
        ByteBuffer before;
        ASSERT_TRUE(readFile(dir / "out.bin", before, reason));
        EXPECT_EQ(before.size(), 33u);  // the old file until the commit
        ASSERT_TRUE(file.commit(reason)) << reason;
        EXPECT_FALSE(file.write("x", 1, reason));
    }
    ByteBuffer back;
    ASSERT_TRUE(readFile(dir / "out.bin", back, reason));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), back.size()), "new bytes");
    {
        OutputFile dropped;
        ASSERT_TRUE(dropped.open(dir / "dropped.bin", 3, reason)) << reason;
        ASSERT_TRUE(dropped.write("abc", 3, reason));
        OutputFile abandoned;
        ASSERT_TRUE(abandoned.open(dir / "abandoned.bin", 4, reason)) << reason;
        abandoned.abandon();
        EXPECT_FALSE(abandoned.commit(reason));
    }
    EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
}

// A file written in pieces: a producer that fails leaves nothing, with its own reason or the
// system's, and one that succeeds leaves every piece in order.
TEST(Files, StreamedWritesAreWholeOrAbsent) {
    ScratchDir dir("dg2-app");
    std::string reason;
    Producer refuses = [](const ByteSink& put, std::string& why) {
        const uint8_t piece[] = {9, 9};
        EXPECT_TRUE(put(piece, 2));
        why = "the input ended";
        return false;
    };
    EXPECT_FALSE(writeFileAtomic(dir / "x.bin", refuses, 0, reason));
    EXPECT_EQ(reason, "the input ended");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
    ByteBuffer storage;
    Producer pieces = [&](const ByteSink& put, std::string&) {
        SinkBuffer out(put, storage);
        std::vector<uint8_t> big(kChunkBytes + 5, 7);
        for (uint8_t i = 0; i < 200; ++i) {
            if (!out.write(&i, 1)) {
                return false;
            }
        }
        return out.write(big.data(), big.size()) && out.write(big.data(), 3) && out.flush();
    };
    ASSERT_TRUE(writeFileAtomic(dir / "ok.bin", pieces, 1, reason)) << reason;
    ByteBuffer back;
    ASSERT_TRUE(readFile(dir / "ok.bin", back, reason));
    ASSERT_EQ(back.size(), 200 + kChunkBytes + 5 + 3);
    for (size_t i = 0; i < 200; ++i) {
        ASSERT_EQ(back.data()[i], i);
    }
    EXPECT_TRUE(std::all_of(back.data() + 200, back.data() + back.size(),
                            [](uint8_t v) { return v == 7; }));
}

// Stored rows read in chunks, top first and bottom first, from a file that ends inside a row:
// every row has the file's bytes, the cut row its first part, and the rows past the end none.
TEST(StoredRows, ChunksInBothOrdersGiveTheFilesBytes) {
    ScratchDir dir("dg2-app");
    // 20,000 pixels a row: 40,000 bytes, so that a chunk holds 6 rows.
    uint32_t width = 20000, height = 40;
    std::vector<uint8_t> file = {'D', 'C', uint8_t(width >> 8), uint8_t(width), 0, uint8_t(height)};
    size_t rowSize = 2 * size_t{width};
    size_t cut = 6 + rowSize * 17 + 1001;
    for (size_t i = 6; i < cut; ++i) {
        file.push_back(static_cast<uint8_t>(i * 2654435761u >> 13));
    }
    std::string path = dir / "rows.dg2";
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    dg2_info info;
    ASSERT_EQ(dg2_inspect(file.data(), file.size(), nullptr, &info), DG2_OK);
    for (bool bottomFirst : {false, true}) {
        InputFile input;
        std::string reason;
        ASSERT_TRUE(input.open(path, reason)) << reason;
        ASSERT_EQ(input.size(), file.size());
        ByteBuffer chunk;
        StoredRows rows(input, info, chunk, bottomFirst);
        for (uint32_t i = 0; i < height; ++i) {
            uint32_t row = bottomFirst ? height - 1 - i : i;
            const uint8_t* stored = nullptr;
            size_t present = 0;
            ASSERT_TRUE(rows.row(row, &stored, &present, reason)) << reason;
            size_t offset = 6 + rowSize * row;
            size_t want = offset >= file.size() ? 0 : std::min(rowSize, file.size() - offset);
            ASSERT_EQ(present, want) << "row " << row << (bottomFirst ? " bottom first" : "");
            ASSERT_EQ(stored == nullptr, want == 0);
            if (want > 0) {
                ASSERT_TRUE(std::equal(stored, stored + want, file.begin() + offset)) << row;
            }
        }
        EXPECT_LE(chunk.size(), kChunkBytes);
    }
}

// Growth past the first step and through doublings keeps what the buffer held, and the storage
// stays page-aligned for the kernel's copies.
TEST(Files, BuffersKeepTheirBytesAsTheyGrow) {
    ByteBuffer buffer;
    std::vector<uint8_t> expected;
    for (size_t piece = 1; expected.size() < (size_t{5} << 20); piece = piece * 3 + 7) {
        std::vector<uint8_t> bytes(piece);
        for (size_t i = 0; i < piece; ++i) {
            bytes[i] = static_cast<uint8_t>(expected.size() + i * 7);
        }
        buffer.append(bytes.data(), bytes.size());
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        ASSERT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % 4096, 0u);
    }
    ASSERT_EQ(buffer.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.data()));
    size_t kept = expected.size();
    buffer.resize(3 * kept);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.data()));
    buffer.shrink(kept);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.data(), nullptr);
}

// Lent storage is used until the buffer outgrows it, then left as it was and never freed (freeing
// it would end the test under the sanitizers, or in the C library's checks).
TEST(Files, LentStorageIsUsedThenLeftAlone) {
    alignas(4096) static uint8_t storage[8192];
    std::fill(std::begin(storage), std::end(storage), uint8_t{0xEE});
    {
        ByteBuffer buffer;
        buffer.lend(storage, sizeof storage);
        std::vector<uint8_t> bytes(6000);
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(i * 13);
        }
        buffer.append(bytes.data(), bytes.size());
        EXPECT_EQ(buffer.data(), storage);
        buffer.append(bytes.data(), bytes.size());  // past the lent 8 KB
        ASSERT_NE(buffer.data(), storage);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.data()));
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.data() + bytes.size()));
        buffer.data()[0] = 1;
        EXPECT_EQ(storage[0], bytes[0]);
        EXPECT_EQ(storage[sizeof storage - 1], 0xEE);
        buffer.lend(storage, sizeof storage);  // gives back what it owned, takes the storage again
        EXPECT_EQ(buffer.data(), storage);
        EXPECT_EQ(buffer.size(), 0u);
    }  // ends holding lent storage
    EXPECT_EQ(storage[1], 13);
}

// A pipe has no size to read up to: the buffer grows until the end, and every byte arrives.
TEST(Files, PipesAreReadToTheirEnd) {
    ScratchDir dir("dg2-app");
    std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string sent(2500000, '\0');
    for (size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<char>(i % 251);
    }
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << sent; });
    ByteBuffer got;
    std::string reason;
    bool ok = readFile(fifo, got, reason);
    writer.join();
    ASSERT_TRUE(ok) << reason;
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data()), got.size()), sent);
}

// Batches of different sizes in one process, each worker filling its buffers past what it was
// lent and checking them after the others had time to run: no two workers share storage, and a
// later, bigger batch does not reuse too small a block (the last one has more workers than are
// lent storage).
TEST(Batch, EachWorkerHasBuffersOfItsOwn) {
    ScratchDir dir("dg2-app");
    for (int i = 0; i < 40; ++i) {
        touch(dir, "f" + std::to_string(i) + ".dg2");
    }
    auto work = [](const Task& task, Worker& worker) {
        uint8_t mark = static_cast<uint8_t>(std::hash<std::string>()(task.input));
        // Within and past the megabyte lent to each buffer.
        size_t sizes[] = {size_t{700} << 10, size_t{3} << 19};
        size_t size = sizes[mark % 2];
        ByteBuffer* buffers[] = {&worker.input, &worker.pixels, &worker.output, &worker.scratch};
        for (size_t b = 0; b < 4; ++b) {
            std::fill_n(buffers[b]->resize(size), size, static_cast<uint8_t>(mark + b));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Outcome outcome;
        outcome.ok = true;
        for (size_t b = 0; b < 4; ++b) {
            const uint8_t* data = buffers[b]->data();
            outcome.ok = outcome.ok && std::all_of(data, data + size, [&](uint8_t v) {
                             return v == static_cast<uint8_t>(mark + b);
                         });
        }
        return outcome;
    };
    for (unsigned jobs : {2u, 7u, 3u, 70u}) {
        Walker walker({dir.path()}, WalkOptions());
        EXPECT_EQ(runBatch(walker, jobs, false, BatchTotals(), work), 0u) << jobs;
    }
}
