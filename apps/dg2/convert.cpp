// dg2 convert: DG2 files to PNG or BMP, in parallel, each output given its name when whole.
#include <dg2/dg2.h>
#include <unistd.h>

#include <cstring>

#include "batch.h"
#include "commands.h"
#include "messages.h"
#include "png_io.h"
#include "stream.h"
#include "system.h"

namespace dg2app {
namespace {

// kTrue streams the picture's own pixels from the file while the output is being written. The
// other two are drawn whole in memory by makeView before any output is started.
enum class View { kTrue, kPc9821, kBoard };

// runConvert fills one of these before the batch starts, and all workers read it by reference, so
// it must not change while they run.
struct Settings {
    bool png;
    View view;
    // Used only by the pc9821 and board views; kTrue ignores it.
    dg2_view screen;
    int level;
    bool quiet;
    bool cut;  // convert files that lack most of their pixel data, the missing rows black
};

// What a view or decode gives: palette indices with a palette, or 8-bit RGB.
struct Rows {
    bool indexed = false;
    uint32_t width = 0;
    uint32_t height = 0;
    // Points into worker.pixels or worker.scratch and owns nothing. It goes stale when that buffer
    // grows or is released, so it must not be kept past the task.
    const uint8_t* pixels = nullptr;
    // In bytes, and it can be more than a row's pixels take: board indices lie 2 * width apart
    // though each row uses only width bytes.
    size_t stride = 0;
    // Three bytes an entry, red first; it has a meaning only when indexed is set.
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
            // Copied rather than read through a cast pointer, because the words come as plain
            // bytes with no promise of alignment.
            uint16_t word;
            std::memcpy(&word, in + 2 * x, 2);
            uint32_t red = word >> 11 & 31, green = word >> 5 & 63, blue = word & 31;
            // Repeating the top bits makes full scale stay full scale: red 31 gives 248 | 7 = 255,
            // where a bare shift would stop at 248. Red 16 gives 128 | 4 = 132, and green 32 gives
            // 128 | 2 = 130.
            out[3 * x] = static_cast<uint8_t>(red << 3 | red >> 2);
            out[3 * x + 1] = static_cast<uint8_t>(green << 2 | green >> 4);
            out[3 * x + 2] = static_cast<uint8_t>(blue << 3 | blue >> 2);
        }
    }
}

// A view's rows as a BMP file of the form dgpeek writes (8 bits with a palette, or 24 bits),
// bottom row first through out.
bool bmpOfRows(const Rows& rows, SinkBuffer& out, ByteBuffer& line) {
    dg2_bmp_form form = rows.indexed ? DG2_BMP_INDEXED : DG2_BMP_TRUE_COLOUR;
    // Rows of a BMP file are padded to a multiple of four bytes: 5 true colour pixels are 15
    // bytes, stored as 16.
    uint32_t rowLength = dg2_bmp_row_length(rows.width, form);
    uint8_t header[DG2_BMP_HEADER_SIZE];
    dg2_bmp_header(header, rows.width, rows.height, form);
    if (!out.write(header, sizeof header)) {
        return false;
    }
    if (rows.indexed) {
        uint8_t palette[DG2_BMP_PALETTE_SIZE];
        dg2_bmp_palette_of_rgb(rows.palette, palette);
        if (!out.write(palette, sizeof palette)) {
            return false;
        }
    }
    // rows.pixels must not lie in line's buffer, since this resize may move it and each row
    // written overwrites it.
    uint8_t* target = line.resize(rowLength);
    // The test comes before the decrement, so the unsigned counter visits height - 1 down to 0 and
    // a height of 0 writes no rows.
    for (uint32_t y = rows.height; y-- > 0;) {
        dg2_bmp_row_of_pixels(rows.pixels + y * rows.stride, rows.width, form, target, rowLength);
        if (!out.write(target, rowLength)) {
            return false;
        }
    }
    return out.flush();
}

// One of the machines' views of the file: what they show lies in the first 480 rows, so only
// those are read (the screen is 640 x 480 at most).
bool makeView(InputFile& file, const Task& task, const dg2_info& info, const Settings& settings,
              Worker& worker, Rows& rows, std::string& reason) {
    uint32_t shown = info.height < 480 ? info.height : 480;
    // The offset of the first row not shown is also the length of all that comes before it. A
    // picture 1,000 rows high is read up to row 480, one of 200 rows up to the end of its pixels.
    uint64_t prefix = dg2_row_offset(&info, shown);
    // A file cut short holds less than its header promises, so the read stops at its real end.
    if (prefix > file.size()) {
        prefix = file.size();
    }
    size_t got = 0;
    uint8_t* head = worker.input.resize(static_cast<size_t>(prefix));
    if (!file.read(0, head, static_cast<size_t>(prefix), &got, reason)) {
        return false;
    }
    const uint8_t* data = head;
    // From here on the count really read is what matters, not the length asked for.
    size_t size = got;
    const char* name = task.input.c_str();
    // A failure here skips both drawing branches below and is reported by the one check at the
    // end.
    dg2_status status = dg2_view_size(data, size, settings.screen, &rows.width, &rows.height);
    if (status == DG2_OK && settings.view == View::kPc9821) {
        rows.indexed = true;
        rows.stride = rows.width;
        size_t bytes = rows.stride * rows.height;
        uint8_t* pixels = worker.pixels.resize(bytes);
        status = dg2_render_pc9821(data, size, name, settings.screen, pixels, rows.stride, bytes,
                                   rows.palette);
        rows.pixels = pixels;
    } else if (status == DG2_OK) {
        // Room for RGB565 words; palettized pictures give index bytes at the same stride.
        size_t stride = size_t{rows.width} * 2;
        size_t bytes = stride * rows.height;
        uint8_t* pixels = worker.pixels.resize(bytes);
        int indexed = 0;
        status = dg2_render_board(data, size, name, settings.screen, pixels, stride, bytes,
                                  rows.palette, &indexed);
        // Whether the board gives indices or RGB565 words is known only after drawing, which is
        // why the buffer was sized for the larger of the two.
        rows.indexed = indexed != 0;
        rows.stride = stride;
        rows.pixels = pixels;
        if (status == DG2_OK && !rows.indexed) {
            // The wider pixels need a buffer of their own, as worker.pixels is still being read:
            // 640 x 480 words are 614,400 bytes and become 921,600 bytes of RGB.
            uint8_t* rgb = worker.scratch.resize(size_t{rows.width} * rows.height * 3);
            widenRgb565(pixels, stride, rows.width, rows.height, rgb);
            rows.pixels = rgb;
            rows.stride = size_t{rows.width} * 3;
        }
    }
    if (status != DG2_OK) {
        reason = statusText(status);
        return false;
    }
    return true;
}

// The picture's own pixels as a BMP file, bottom row first, read from the file a chunk of rows
// at a time; each row is made in place in the output's buffer. Rows past the file's end are zero
// bytes.
bool writeBmp(InputFile& file, const dg2_info& info, Worker& worker, const ByteSink& put,
              std::string& reason, bool& inputFailed) {
    bool palettized = info.layout == DG2_LAYOUT_PALETTIZED;
    dg2_bmp_form form = palettized ? DG2_BMP_INDEXED : DG2_BMP_TRUE_COLOUR;
    SinkBuffer out(put, worker.output);
    uint8_t header[DG2_BMP_HEADER_SIZE];
    dg2_bmp_header(header, info.width, info.height, form);
    // A failed write returns without touching inputFailed, so convertOne puts the output's name in
    // front of the reason.
    if (!out.write(header, sizeof header)) {
        return false;
    }
    if (palettized) {
        uint8_t palette[DG2_BMP_PALETTE_SIZE];
        if (!readPalette(file, palette, reason)) {
            // Tells convertOne that reason is about the input, so that the output's name is left
            // out of the message.
            inputFailed = true;
            return false;
        }
        if (!out.write(palette, sizeof palette)) {
            return false;
        }
    }
    // The last argument is true here, where rows are asked for from the last to the first, and
    // false in writePng, which goes from the top down.
    StoredRows rows(file, info, worker.input, true);
    uint32_t rowLength = dg2_bmp_row_length(info.width, form);
    // A picture with no width has no row bytes, so its loop is skipped whatever height the header
    // gives.
    for (uint32_t row = rowLength > 0 ? info.height : 0; row-- > 0;) {
        const uint8_t* stored;
        size_t present;
        if (!rows.row(row, &stored, &present, reason)) {
            inputFailed = true;
            return false;
        }
        uint8_t* line = out.room(rowLength);
        if (line == nullptr) {
            return false;
        }
        if (present == 0) {
            std::memset(line, 0, rowLength);  // a row the file lacks: index 0, or black
        } else {
            // present goes along because the last row of a cut file may be there only in part.
            dg2_row_to_bmp(&info, stored, present, line, rowLength);
        }
    }
    return out.flush();
}

// The picture's own pixels as a PNG file, top row first, read as writeBmp reads them.
bool writePng(InputFile& file, const dg2_info& info, int level, Worker& worker, const ByteSink& put,
              std::string& reason, bool& inputFailed) {
    bool indexed = info.layout == DG2_LAYOUT_PALETTIZED;
    uint8_t palette[768];
    if (indexed) {
        uint8_t bgr0[1024];
        if (!readPalette(file, bgr0, reason)) {
            inputFailed = true;
            return false;
        }
        for (int i = 0; i < 256; ++i) {
            // The stored palette has four bytes an entry in the order blue, green, red, unused,
            // and PNG wants red, green, blue. Entry 1 thus takes bytes 6, 5 and 4 into places 3, 4
            // and 5.
            palette[3 * i] = bgr0[4 * i + 2];
            palette[3 * i + 1] = bgr0[4 * i + 1];
            palette[3 * i + 2] = bgr0[4 * i];
        }
    }
    StoredRows rows(file, info, worker.input, false);
    size_t rowBytes = size_t{info.width} * (indexed ? 1 : 3);
    // One line serves the whole picture: each call of the source below overwrites the row that the
    // call before it returned.
    uint8_t* line = worker.pixels.resize(rowBytes);
    bool lineIsZero = false;  // line holds the row of a row the file lacks
    PngSource source{indexed, info.width, info.height, palette,
                     [&](uint32_t y, std::string& why) -> const uint8_t* {
                         const uint8_t* stored;
                         size_t present;
                         if (!rows.row(y, &stored, &present, why)) {
                             inputFailed = true;
                             return nullptr;
                         }
                         // A run of missing rows is converted once and then handed out again. If
                         // rows 300 to 479 are missing, row 300 fills the line and the other 179
                         // reuse it.
                         if (present == 0 && lineIsZero) {
                             return line;
                         }
                         // Set for every row converted, so that a row with data clears the mark
                         // before it overwrites the line.
                         lineIsZero = present == 0;
                         if (indexed) {
                             dg2_row_to_indices(&info, stored, present, line, rowBytes);
                         } else {
                             dg2_row_to_rgb(&info, stored, present, nullptr, DG2_RGB8, line,
                                            rowBytes);
                         }
                         return line;
                     }};
    SinkBuffer out(put, worker.output);
    ByteSink buffered = [&](const uint8_t* bytes, size_t size) { return out.write(bytes, size); };
    // The flush sends on what is still held in worker.output; without it the end of the PNG file
    // would be lost.
    return encodePng(source, level, buffered, reason) && out.flush();
}

// Runs in several threads at once, so it changes only its own locals and the worker it is given.
// Every check that can refuse the input comes before the output's directory is made, so a refused
// file leaves nothing behind.
Outcome convertOne(const Task& task, const Settings& settings, Worker& worker) {
    Outcome outcome;
    std::string reason;
    // Returns a copy of the outcome, with any byte count already set, so that a failed file still
    // moves the progress bar.
    auto fail = [&](const std::string& why) {
        outcome.ok = false;
        outcome.err += errorLine(task.input, why);
        return outcome;
    };
    FileId id;
    InputFile file;
    if (!file.open(task.input, reason, &id)) {
        return fail(reason);
    }
    outcome.bytes = file.size();
    // The header, and enough to name a picture of another kind (a PNG's signature is 8 bytes).
    uint8_t head[16];
    // A file shorter than 16 bytes gives a smaller count, and only that many bytes of head are
    // looked at below.
    size_t got = 0;
    if (!file.read(0, head, sizeof head, &got, reason)) {
        return fail(reason);
    }
    dg2_info info;
    dg2_status status = dg2_inspect_header(head, got, file.size(), task.input.c_str(), &info);
    if (status != DG2_OK) {
        return fail(describeFile(info, status, head, got));
    }
    // A header that promises far more than the file holds is junk, unless asked for.
    if (!settings.cut && dg2_check_cut(&info) == DG2_ECUT) {
        return fail(describeFile(info, DG2_ECUT, nullptr, 0));
    }
    // Applies only to a BMP of the picture's own pixels; PNG output and the machines' views skip
    // it.
    if (!settings.png && settings.view == View::kTrue && info.bmp_fits == 0) {
        return fail(describeFile(info, DG2_ETOOLARGE, nullptr, 0));
    }
    // The producers below capture this and view by reference, so both must live until
    // writeFileAtomic has returned.
    bool inputFailed = false;
    Producer produce;
    Rows view;
    if (settings.view != View::kTrue) {
        if (!makeView(file, task, info, settings, worker, view, reason)) {
            return fail(reason);
        }
    }
    uint32_t width = settings.view == View::kTrue ? info.width : view.width;
    uint32_t height = settings.view == View::kTrue ? info.height : view.height;
    // PNG does not allow a width or height of 0. BMP output has no such check here and goes on.
    if (settings.png && (width == 0 || height == 0)) {
        return fail("the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels: a PNG file cannot be empty");
    }
    if (settings.view == View::kTrue && settings.png) {
        produce = [&](const ByteSink& put, std::string& why) {
            return writePng(file, info, settings.level, worker, put, why, inputFailed);
        };
    } else if (settings.view == View::kTrue) {
        produce = [&](const ByteSink& put, std::string& why) {
            return writeBmp(file, info, worker, put, why, inputFailed);
        };
    } else if (settings.png) {
        produce = [&](const ByteSink& put, std::string& why) {
            PngSource source{
                view.indexed, view.width, view.height, view.palette,
                [&](uint32_t y, std::string&) { return view.pixels + y * view.stride; }};
            SinkBuffer out(put, worker.output);
            ByteSink buffered = [&](const uint8_t* bytes, size_t size) {
                return out.write(bytes, size);
            };
            return encodePng(source, settings.level, buffered, why) && out.flush();
        };
    } else {
        produce = [&](const ByteSink& put, std::string&) {
            // The view's pixels lie in worker.pixels or worker.scratch; the file's first rows in
            // worker.input are done with.
            SinkBuffer out(put, worker.output);
            return bmpOfRows(view, out, worker.input);
        };
    }
    // "out/a/b.png" gives the parent "out/a". A bare "b.png" and a name directly under the root,
    // "/b.png", give none, as there is nothing to make.
    size_t cut = task.output.find_last_of(kPathSeparators);
    std::string parent =
        cut == std::string::npos || cut == 0 ? std::string() : task.output.substr(0, cut);
    // Neighbouring tasks often share a directory, so the worker remembers the last one and asks
    // the system again only when it changes.
    if (!parent.empty() && parent != worker.madeDirectory) {
        if (!makeDirectories(parent, reason)) {
            return fail(reason);
        }
        worker.madeDirectory = parent;
    }
    if (!writeFileAtomic(task.output, produce, worker.slot, reason, &id)) {
        return fail(inputFailed ? reason : task.output + ": " + reason);
    }
    // A picture with missing data still counts as converted: the warning goes to standard error
    // even when quiet, but the exit status is not affected.
    if (info.missing > 0) {
        outcome.err += warningLine(task.input, describeFile(info, DG2_OK, nullptr, 0));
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
    // A dot before the last separator belongs to a directory: "pics.png/cover" has no extension.
    if (dot == std::string::npos || (cut != std::string::npos && dot < cut)) {
        return "";
    }
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        // Only A to Z are folded, so the result does not depend on the locale.
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return extension == "png" || extension == "bmp" ? extension : "";
}

bool isDirectory(const std::string& path) {
    EntryStatus status;
    std::string reason;
    // A name whose status cannot be had counts as no directory, which lets an output that does not
    // exist yet pass as a file name.
    return entryStatus(path, true, status, reason) && status.kind == EntryKind::Directory;
}

}  // namespace

std::string planOutputFile(ConvertOptions& options, bool formatGiven) {
    std::string file;
    if (!options.outDir.empty()) {
        // A directory that exists wins over its name: -o out.png stays an output directory when
        // out.png is one.
        if (pictureFormat(options.outDir).empty() || isDirectory(options.outDir)) {
            return "";
        }
        if (options.inputs.size() != 1 || isDirectory(options.inputs[0])) {
            return "-o " + options.outDir +
                   " names a file, for one input file; name a directory for several";
        }
        file = options.outDir;
        // The name moves from outDir to outputFile, so that the walk does not also take it for a
        // directory.
        options.outDir.clear();
    } else if (options.inputs.size() == 2 && !pictureFormat(options.inputs[1]).empty() &&
               !isDirectory(options.inputs[1]) && !isDirectory(options.inputs[0])) {
        file = options.inputs[1];
        // The second name was the output, so it must leave the inputs or it would be converted as
        // well.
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
    // Any other name falls through to kTrue, just as any format but "png" means BMP above.
    settings.view = options.view == "pc9821"  ? View::kPc9821
                    : options.view == "board" ? View::kBoard
                                              : View::kTrue;
    settings.screen = options.screen ? DG2_VIEW_SCREEN : DG2_VIEW_PICTURE;
    settings.level = options.level;
    settings.quiet = options.quiet;
    settings.cut = options.cut;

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
        // Sizes are asked for only in this counting walk, where they make up the bar's total.
        counting.sizes = true;
        Walker counter(options.inputs, counting);
        Task task;
        while (counter.next(task)) {
            ++totals.tasks;
            totals.bytes += task.bytes;
        }
    }
    // A fresh walker, since the counting one has been run to its end.
    Walker walker(options.inputs, walk);
    size_t failed = runBatch(
        walker, options.jobs, progress, totals,
        [&](const Task& task, Worker& worker) { return convertOne(task, settings, worker); });
    // Done once no worker is left, so no directory is removed while a file is about to be made in
    // it.
    removeEmptyMadeDirectories();
    // Read after the batch, when the walk is over. Skipped directories are only mentioned and do
    // not make the run fail.
    size_t skipped = walker.skippedDirectories();
    if (skipped > 0 && !options.quiet) {
        printStderr(noteLine("dg2", std::to_string(skipped) +
                                        (skipped == 1 ? " subdirectory" : " subdirectories") +
                                        " skipped; -r converts them too"));
    }
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace dg2app
