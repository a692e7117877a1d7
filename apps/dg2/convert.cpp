// dg2 convert: DG2 files to PNG or BMP, in parallel, each output given its name when whole.
#include <dg2/dg2.h>
#include <unistd.h>

#include <cstring>

#include "batch.h"
#include "commands.h"
#include "messages.h"
#include "png_io.h"
#include "system.h"

namespace dg2app {
namespace {

enum class View { kTrue, kPc9821, kBoard };

struct Settings {
    bool png;
    View view;
    dg2_view screen;
    int level;
    bool quiet;
};

// What a view or decode gives: palette indices with a palette, or 8-bit RGB.
struct Rows {
    bool indexed = false;
    uint32_t width = 0;
    uint32_t height = 0;
    const uint8_t* pixels = nullptr;
    size_t stride = 0;
    uint8_t palette[768];
};

std::string statusText(dg2_status status) {
    return dg2_strerror(status);
}

// The monitor shows the board's RGB565 words with each channel widened by repeating its top bits.
void widenRgb565(const uint8_t* words, size_t stride, uint32_t width, uint32_t height,
                 uint8_t* rgb) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = words + y * stride;
        uint8_t* out = rgb + size_t{y} * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            uint16_t word;
            std::memcpy(&word, in + 2 * x, 2);
            uint32_t red = word >> 11 & 31, green = word >> 5 & 63, blue = word & 31;
            out[3 * x] = static_cast<uint8_t>(red << 3 | red >> 2);
            out[3 * x + 1] = static_cast<uint8_t>(green << 2 | green >> 4);
            out[3 * x + 2] = static_cast<uint8_t>(blue << 3 | blue >> 2);
        }
    }
}

// rows as a BMP file of the form dgpeek writes: 8 bits with a palette, or 24 bits.
void bmpOfRows(const Rows& rows, ByteBuffer& out) {
    dg2_bmp_form form = rows.indexed ? DG2_BMP_INDEXED : DG2_BMP_TRUE_COLOUR;
    uint64_t fileSize = dg2_bmp_file_size(rows.width, rows.height, form);
    uint32_t rowLength = dg2_bmp_row_length(rows.width, form);
    uint8_t* file = out.resize(fileSize);
    dg2_bmp_header(file, rows.width, rows.height, form);
    uint8_t* at = file + DG2_BMP_HEADER_SIZE;
    if (rows.indexed) {
        for (int i = 0; i < 256; ++i) {
            at[4 * i] = rows.palette[3 * i + 2];
            at[4 * i + 1] = rows.palette[3 * i + 1];
            at[4 * i + 2] = rows.palette[3 * i];
            at[4 * i + 3] = 0;
        }
        at += DG2_BMP_PALETTE_SIZE;
    }
    for (uint32_t y = 0; y < rows.height; ++y) {
        const uint8_t* in = rows.pixels + size_t{rows.height - 1 - y} * rows.stride;
        uint8_t* line = at + size_t{y} * rowLength;
        if (rows.indexed) {
            std::memcpy(line, in, rows.width);
            std::memset(line + rows.width, 0, rowLength - rows.width);
        } else {
            for (uint32_t x = 0; x < rows.width; ++x) {
                line[3 * x] = in[3 * x + 2];
                line[3 * x + 1] = in[3 * x + 1];
                line[3 * x + 2] = in[3 * x];
            }
            std::memset(line + 3 * rows.width, 0, rowLength - 3 * rows.width);
        }
    }
}

// The picture's own pixels (view true, for PNG), or one of the machines' views.
bool makeRows(const Task& task, const dg2_info& info, const Settings& settings, Worker& worker,
              Rows& rows, std::string& reason) {
    const uint8_t* data = worker.input.data();
    size_t size = worker.input.size();
    const char* name = task.input.c_str();
    dg2_status status;
    if (settings.view == View::kTrue) {
        rows.width = info.width;
        rows.height = info.height;
        rows.indexed = info.layout == DG2_LAYOUT_PALETTIZED;
        rows.stride = size_t{info.width} * (rows.indexed ? 1 : 3);
        size_t bytes = rows.stride * info.height;
        uint8_t* pixels = worker.pixels.resize(bytes);
        status = rows.indexed
                     ? dg2_decode_indexed(data, size, pixels, rows.stride, bytes, rows.palette)
                     : dg2_decode_rgb(data, size, name, DG2_RGB8, pixels, rows.stride, bytes);
        rows.pixels = pixels;
    } else {
        status = dg2_view_size(data, size, settings.screen, &rows.width, &rows.height);
        if (status == DG2_OK && settings.view == View::kPc9821) {
            rows.indexed = true;
            rows.stride = rows.width;
            size_t bytes = rows.stride * rows.height;
            uint8_t* pixels = worker.pixels.resize(bytes);
            status = dg2_render_pc9821(data, size, name, settings.screen, pixels, rows.stride,
                                       bytes, rows.palette);
            rows.pixels = pixels;
        } else if (status == DG2_OK) {
            // Room for RGB565 words; palettized pictures give index bytes at the same stride.
            size_t stride = size_t{rows.width} * 2;
            size_t bytes = stride * rows.height;
            uint8_t* pixels = worker.pixels.resize(bytes);
            int indexed = 0;
            status = dg2_render_board(data, size, name, settings.screen, pixels, stride, bytes,
                                      rows.palette, &indexed);
            rows.indexed = indexed != 0;
            rows.stride = stride;
            rows.pixels = pixels;
            if (status == DG2_OK && !rows.indexed) {
                uint8_t* rgb = worker.scratch.resize(size_t{rows.width} * rows.height * 3);
                widenRgb565(pixels, stride, rows.width, rows.height, rgb);
                rows.pixels = rgb;
                rows.stride = size_t{rows.width} * 3;
            }
        }
    }
    if (status != DG2_OK) {
        reason = statusText(status);
        return false;
    }
    return true;
}

Outcome convertOne(const Task& task, const Settings& settings, Worker& worker) {
    Outcome outcome;
    std::string reason;
    auto fail = [&](const std::string& why) {
        outcome.ok = false;
        outcome.err += errorLine(task.input, why);
        return outcome;
    };
    FileId id;
    if (!readFile(task.input, worker.input, reason, &id)) {
        return fail(reason);
    }
    outcome.bytes = worker.input.size();
    dg2_info info;
    dg2_status status =
        dg2_inspect(worker.input.data(), worker.input.size(), task.input.c_str(), &info);
    if (status != DG2_OK) {
        return fail(describeFile(info, status, worker.input.data(), worker.input.size()));
    }
    if (!settings.png && settings.view == View::kTrue && info.bmp_fits == 0) {
        return fail(describeFile(info, DG2_ETOOLARGE, nullptr, 0));
    }
    // What the task will hold besides the file: the BMP file, or the pixels (RGB, or a view of
    // at most the 640 x 480 screen with the board's words widened) and the file made of them.
    BudgetShare share(*worker.budget);
    uint64_t need = info.size;
    if (settings.view != View::kTrue) {
        need += 10 * 640 * 480;
    } else if (settings.png) {
        need += 7 * uint64_t{info.width} * info.height;
    } else {
        need += info.bmp_size;
    }
    if (!share.take(need)) {
        return fail(memoryRefusal(info.width, info.height, need, *worker.budget));
    }
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    if (!settings.png && settings.view == View::kTrue) {
        uint8_t* file = worker.output.resize(info.bmp_size);
        status = dg2_to_bmp(worker.input.data(), worker.input.size(), task.input.c_str(), file,
                            info.bmp_size, &count);
        if (status != DG2_OK) {
            return fail(statusText(status));
        }
        bytes = file;
    } else {
        Rows rows;
        if (!makeRows(task, info, settings, worker, rows, reason)) {
            return fail(reason);
        }
        if (settings.png) {
            if (rows.width == 0 || rows.height == 0) {
                return fail("the picture is " + std::to_string(rows.width) + " x " +
                            std::to_string(rows.height) + " pixels: a PNG file cannot be empty");
            }
            PngRows png{rows.indexed, rows.width,  rows.height,
                        rows.pixels,  rows.stride, rows.palette};
            if (!encodePng(png, settings.level, worker.output, reason)) {
                return fail(reason);
            }
        } else {
            bmpOfRows(rows, worker.output);
        }
        bytes = worker.output.data();
        count = worker.output.size();
    }
    size_t cut = task.output.find_last_of(kPathSeparators);
    std::string parent =
        cut == std::string::npos || cut == 0 ? std::string() : task.output.substr(0, cut);
    if (!parent.empty() && parent != worker.madeDirectory) {
        if (!makeDirectories(parent, reason)) {
            return fail(reason);
        }
        worker.madeDirectory = parent;
    }
    if (!writeFileAtomic(task.output, bytes, count, worker.slot, reason, &id)) {
        return fail(task.output + ": " + reason);
    }
    if (info.missing > 0) {
        outcome.err += warningLine(task.input, "the file lacks " + std::to_string(info.missing) +
                                                   " bytes; they read as zero");
    }
    outcome.ok = true;
    if (!settings.quiet) {
        outcome.out = task.input + " -> " + task.output + "\n";
    }
    return outcome;
}

// "png" or "bmp" for a name with that extension (any letter case), else "".
std::string pictureFormat(const std::string& name) {
    size_t dot = name.rfind('.');
    size_t cut = name.find_last_of(kPathSeparators);
    if (dot == std::string::npos || (cut != std::string::npos && dot < cut)) {
        return "";
    }
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return extension == "png" || extension == "bmp" ? extension : "";
}

bool isDirectory(const std::string& path) {
    EntryStatus status;
    std::string reason;
    return entryStatus(path, true, status, reason) && status.kind == EntryKind::Directory;
}

}  // namespace

std::string planOutputFile(ConvertOptions& options, bool formatGiven) {
    std::string file;
    if (!options.outDir.empty()) {
        if (pictureFormat(options.outDir).empty() || isDirectory(options.outDir)) {
            return "";
        }
        if (options.inputs.size() != 1 || isDirectory(options.inputs[0])) {
            return "-o " + options.outDir +
                   " names a file, for one input file; name a directory for several";
        }
        file = options.outDir;
        options.outDir.clear();
    } else if (options.inputs.size() == 2 && !pictureFormat(options.inputs[1]).empty() &&
               !isDirectory(options.inputs[1]) && !isDirectory(options.inputs[0])) {
        file = options.inputs[1];
        options.inputs.pop_back();
    } else {
        return "";
    }
    std::string format = pictureFormat(file);
    if (formatGiven && format != options.format) {
        return "--format " + options.format + " does not go with the output name " + file;
    }
    options.format = format;
    options.outputFile = file;
    return "";
}

int runConvert(const ConvertOptions& options) {
    Settings settings;
    settings.png = options.format == "png";
    settings.view = options.view == "pc9821"  ? View::kPc9821
                    : options.view == "board" ? View::kBoard
                                              : View::kTrue;
    settings.screen = options.screen ? DG2_VIEW_SCREEN : DG2_VIEW_PICTURE;
    settings.level = options.level;
    settings.quiet = options.quiet;

    WalkOptions walk;
    walk.recursive = options.recursive;
    walk.outDir = options.outDir;
    walk.extension = settings.png ? ".png" : ".bmp";
    walk.outputFile = options.outputFile;
    bool progress = !options.quiet && stderrIsTerminal();
    // The progress bar's totals come from a walk of their own, made only for the bar.
    BatchTotals totals;
    if (progress) {
        WalkOptions counting = walk;
        counting.sizes = true;
        Walker counter(options.inputs, counting);
        Task task;
        while (counter.next(task)) {
            ++totals.tasks;
            totals.bytes += task.bytes;
        }
    }
    Walker walker(options.inputs, walk);
    MemoryBudget budget;
    size_t failed = runBatch(
        walker, options.jobs, progress, totals, budget,
        [&](const Task& task, Worker& worker) { return convertOne(task, settings, worker); });
    removeEmptyMadeDirectories();
    size_t skipped = walker.skippedDirectories();
    if (skipped > 0 && !options.quiet) {
        printStderr(noteLine("dg2", std::to_string(skipped) +
                                        (skipped == 1 ? " subdirectory" : " subdirectories") +
                                        " skipped; -r converts them too"));
    }
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace dg2app
