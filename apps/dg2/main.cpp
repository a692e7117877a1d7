// dg2: DG2 pictures for today's tools: a look inside, conversion to PNG or BMP in parallel
// batches, the PC-9821's and the board's views, encoding back to DG2, and thumbnails.
#include <dg2/dg2.h>
#include <sched.h>

#include <CLI/CLI.hpp>
#include <thread>

#include "commands.h"
#include "files.h"
#include "messages.h"
#include "png_io.h"
#include "system.h"

using namespace dg2app;

namespace {

// The cores this process may run on (taskset and container limits narrow them), else all.
unsigned usableCores() {
#ifdef __linux__
    // The affinity call can fail, for instance where the system has more processors than a
    // cpu_set_t can hold; the count from the standard library then serves.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
#endif
    unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may give 0 when the number is not known, and a job count of 0 would be
    // of no use.
    return cores > 0 ? cores : 1;
}

}  // namespace

// Describes the four commands to the parser, which fills one options struct for each, then runs
// the one that was named. Usage errors end the program before any command starts.
int main(int argc, char** argv) {
    // The set-up comes before the parsing: systemStart is given the addresses of argc and argv and
    // so can change what is parsed, and the clean-up handler is in place before any output file is
    // made.
    systemStart(&argc, &argv);
    initMessages();
    installSignalCleanup();

    CLI::App app("dg2: DG2 pictures to PNG and BMP, and back.", "dg2");
    app.set_version_flag(
        "--version", std::string("dg2 ") + DG2_VERSION_STRING + " (libdg2 " + dg2_version() + ")");
    // Exactly one command must be given. The choice at the end relies on this, as it takes
    // thumbnail to be meant when no other command was parsed.
    app.require_subcommand(1);
    InfoOptions info;
    CLI::App* infoCommand = app.add_subcommand(
        "info", "Show each file's layout, size, the bytes it lacks and whether a BMP can be made.");
    // The options write straight into the struct, which must therefore outlive the parsing.
    infoCommand->add_flag("--json", info.json, "One JSON array, an object per file");
    infoCommand->add_flag("-r,--recursive", info.recursive,
                          "Look for DG2 files in subdirectories of the directories named too");
    infoCommand
        ->add_option("FILE", info.files, "DG2 files, and directories to list the DG2 files of")
        ->required();

    ConvertOptions convert;
    // Set before the parsing, so it stands unless -j is given.
    convert.jobs = usableCores();
    CLI::App* convertCommand =
        app.add_subcommand("convert",
                           "Convert DG2 files, named or found in directories (.dg2 in any letter "
                           "case), to PNG or BMP.");
    convertCommand->add_option("-o,--output-dir", convert.outDir,
                               "Where the outputs go (default: beside each input); paths below a "
                               "directory named are kept. With one input file, a name ending in "
                               ".png or .bmp is the output file (as is such a last FILE)");
    // The option is kept to tell, after the parsing, a format the user gave from the default one.
    CLI::Option* format =
        convertCommand
            ->add_option("--format", convert.format, "png (default) or bmp, in any letter case")
            ->transform(CLI::IsMember({"png", "bmp"}, CLI::ignore_case));
    convertCommand
        ->add_option("--view", convert.view,
                     "true: the picture's own colours (default); pc9821: as the PC-9821 shows "
                     "it; board: as the accelerator board shows it")
        ->transform(CLI::IsMember({"true", "pc9821", "board"}, CLI::ignore_case));
    convertCommand->add_flag("--screen", convert.screen,
                             "The whole 640 x 480 screen of the view, not the picture alone");
    convertCommand->add_flag("-r,--recursive", convert.recursive,
                             "Look for DG2 files in subdirectories too");
    convertCommand
        ->add_option("-j,--jobs", convert.jobs, "Files converted at once (default: all cores)")
        ->check(CLI::Range(1u, kTempSlots));
    convertCommand->add_flag("-q,--quiet", convert.quiet,
                             "No line per converted file and no progress bar (errors still show)");
    convertCommand
        ->add_option("--level", convert.level, "PNG compression level, 0 to 9 (default 6)")
        ->check(CLI::Range(0, 9));
    convertCommand->add_flag("--cut", convert.cut,
                             "Convert files cut short too, their missing rows black");
    convertCommand
        ->add_option("FILE", convert.inputs,
                     "DG2 files and directories, or one DG2 file and the PNG or BMP file to make")
        ->required();

    EncodeOptions encode;
    CLI::App* encodeCommand =
        app.add_subcommand("encode", "Encode a PNG or BMP picture as a DG2 file.");
    // As with --view, other letter cases are accepted and stored in the listed spelling.
    encodeCommand
        ->add_option("--layout", encode.layout,
                     "auto (default: palettized for palette pictures, else direct colour), direct "
                     "or palettized")
        ->transform(CLI::IsMember({"auto", "direct", "palettized"}, CLI::ignore_case));
    encodeCommand->add_flag("--flatten", encode.flatten,
                            "Compose transparent pixels on black instead of refusing them");
    encodeCommand->add_option("IN", encode.input, "PNG or BMP file")->required();
    encodeCommand->add_option("-o,--output", encode.output, "The DG2 file to write")->required();

    ThumbnailOptions thumbnail;
    CLI::App* thumbnailCommand = app.add_subcommand(
        "thumbnail", "Write a PNG thumbnail that fits SIZE x SIZE (aspect kept, never enlarged).");
    // The lower limit keeps a box of 0 from reaching the scaling.
    thumbnailCommand->add_option("-s,--size", thumbnail.size, "The box to fit (default 128)")
        ->check(CLI::Range(1u, 65535u));
    thumbnailCommand
        ->add_option("--layout", thumbnail.layout,
                     "split or plain rows for a 512-wide direct-colour picture, whatever its name "
                     "(for desktops that pass a copy); auto (default): its name decides")
        ->check(CLI::IsMember({"auto", "split", "plain"}));
    thumbnailCommand->add_option("IN", thumbnail.input, "DG2 file")->required();
    thumbnailCommand->add_option("OUT", thumbnail.output, "PNG file to write")->required();

    // Usage errors name the command's own help.
    auto usageError = [&](const std::string& message) {
        std::string command = "dg2";
        // Before any command was recognised none is marked as parsed, and the hint stays "dg2
        // --help"; after "dg2 convert" with a bad option it becomes "dg2 convert --help".
        for (const CLI::App* sub : {infoCommand, convertCommand, encodeCommand, thumbnailCommand}) {
            if (sub->parsed()) {
                command += " " + sub->get_name();
            }
        }
        printStderr(errorLine("dg2", message) + "Run '" + command +
                    " --help' for more information.\n");
        return kExitUsage;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 throws for --help and --version as well, with the success code. app.exit prints
        // their text and gives 0; real mistakes go to usageError for this program's own wording
        // and exit status.
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return app.exit(error);
        }
        return usageError(error.what());
    }
    // The parser checks each option by itself, so a rule that joins two of them is tested here.
    if (convertCommand->parsed() && convert.screen && convert.view == "true") {
        return usageError("--screen needs --view pc9821 or --view board");
    }
    if (convertCommand->parsed()) {
        // Runs before runConvert and is given convert itself, along with whether --format was
        // given. An empty string means the plan holds; otherwise the text is reported as a usage
        // error and nothing is converted.
        std::string error = planOutputFile(convert, format->count() > 0);
        if (!error.empty()) {
            return usageError(error);
        }
    }
    int status = infoCommand->parsed()      ? runInfo(info)
                 : convertCommand->parsed() ? runConvert(convert)
                 : encodeCommand->parsed()  ? runEncode(encode)
                                            : runThumbnail(thumbnail);
    // The command's status passes through here last, so that an interrupted run can end
    // differently from one that finished.
    return statusUnlessInterrupted(status);
}
