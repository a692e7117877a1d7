// dgpeek on the host: the program on a machine that is not a PC-98, with an expanded-memory
// manager of 2,048 pages (32 MB). The shell hands over UTF-8 arguments; the program takes
// Shift_JIS, as on the machines it was written for.
#include "driver/batch.h"
#include "driver/run.h"
#include "platform/host/host.h"
#include "platform/host/names.h"
#include "platform/machine/machine.h"

namespace {

// Room for the arguments the program looks at: option, pattern, output directory.
constexpr int kArguments = 4;
char argumentText[kArguments][kPathSize + 1];

}  // namespace

int main(int argc, char** argv) {
    char* programArgv[kArguments + 1] = {};
    int programArgc = argc < kArguments ? argc : kArguments;
    for (int i = 0; i < programArgc; ++i) {
        if (hostNameToProgram(argv[i], argumentText[i], sizeof argumentText[i]) < 0) {
            programArgv[i] = argv[i];  // longer than any path: the program refuses it itself
        } else {
            programArgv[i] = argumentText[i];
        }
    }
    hostStart();
    MachineProfile profile;
    profile.kind = MachineKind::Other;
    profile.emsPages = 2048;
    machineStart(profile);
    return dgpeekMain(programArgc, programArgv);
}
