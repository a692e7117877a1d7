// The choice of screen by what the machine is, its start, and putting the machine's display back.
#include <cstring>

#include "display/display.h"
#include "display/packed.h"
#include "display/select.h"
#include "platform/kit.h"
#include "platform/pc98.h"

namespace {

constexpr uint16_t kSaveSegment = 0xE000;
constexpr uint16_t kSaveLength = 2560;
constexpr uint16_t kModeRegisterPort = 0x6A;
constexpr uint16_t kStatusPort = 0x9A0;
constexpr uint8_t kStatusSelect256 = 0x0A;
constexpr uint16_t kGdcCommandPort = 0xA2;
constexpr uint16_t kGdcParameterPort = 0xA0;
constexpr uint8_t kGdcPitch = 0x47;
constexpr uint8_t kPitch640 = 0x28;               // 40 words per line: 640 dots
constexpr uint16_t kMode640x480At31kHz = 0x310C;  // BH = 31h, AL = 0Ch

struct SelectState {
    uint8_t segmentE000Save[kSaveLength];
    uint16_t savedDisplayModeWord;  // BH found at start, AL always 0Ch
    uint8_t startStatusBit;         // bit 0 of port 9A0h after 0Ah, at the Packed256 start
    bool shutDown;                  // the display has been put back; a second call does nothing
};
SelectState select = {};

void writeModeRegister(const uint8_t* commands, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        pc98Out(kModeRegisterPort, commands[i]);
    }
}

// The port 6Ah command sequences that switch the 256-colour packed-pixel mode on and off.
void packedModeOn() {
    // analog on, unlock, 256 colours on, 256 KB boundary, lock
    static constexpr uint8_t kOn[] = {0x01, 0x07, 0x21, 0x69, 0x06};
    writeModeRegister(kOn, sizeof kOn);
}

void packedModeOff() {
    static constexpr uint8_t kOff[] = {0x07, 0x68, 0x20, 0x06, 0x01};
    writeModeRegister(kOff, sizeof kOff);
}

// Scales every palette entry's intensities to percent (rounded toward zero).
void scalePalette(int16_t percent) {
    for (uint32_t i = 0; i < 256; ++i) {
        pc98Out(kPaletteIndexPort, static_cast<uint8_t>(i));
        int16_t green = pc98In(kPaletteGreenPort);
        int16_t red = pc98In(kPaletteRedPort);
        int16_t blue = pc98In(kPaletteBluePort);
        pc98Out(kPaletteGreenPort, static_cast<uint8_t>(green * percent / 100));
        pc98Out(kPaletteRedPort, static_cast<uint8_t>(red * percent / 100));
        pc98Out(kPaletteBluePort, static_cast<uint8_t>(blue * percent / 100));
    }
}

}  // namespace

DisplayMode displayStart() {
    uint16_t machine = kitMachineDetect();
    if ((machine & kMachinePc98) == 0) {
        return DisplayNone;
    }
    pc98CopyFromMemory(select.segmentE000Save, kSaveSegment, 0, kSaveLength);
    if ((machine & kMachineExtendedMode) == 0) {
        return kitBoardStart(2) == -1 ? DisplayNone : DisplayBoard;
    }
    kitTextExtensionBegin();
    pc98Out(kStatusPort, kStatusSelect256);
    select.startStatusBit = pc98In(kStatusPort) & 1;
    select.savedDisplayModeWord = static_cast<uint16_t>((kitExtendedModeQuery() & 0xFF00) | 0x0C);
    kitTextDisplayOff();
    kitExtendedModeSet(kMode640x480At31kHz);  // the kit's note keeps the text screen hidden
    packedModeOn();
    kitGraphicsDisplayOn();
    return DisplayPacked256;
}

void displayShutdown() {
    if (select.shutDown) {
        return;
    }
    select.shutDown =
        RunSettings.displayMode == DisplayPacked256 || RunSettings.displayMode == DisplayBoard;
    switch (RunSettings.displayMode) {
        case DisplayPacked256:
            kitExtendedModeSet(select.savedDisplayModeWord);
            if (select.startStatusBit == 0) {
                packedModeOff();
                kitGraphicsPlanesClear();
                pc98Out(kGdcCommandPort, kGdcPitch);
                pc98Out(kGdcParameterPort, kPitch640);
            } else {
                // The 256-colour mode stays on; the last picture stays, at half brightness.
                scalePalette(50);
            }
            kitTextExtensionEnd();
            kitTextDisplayOn();
            break;
        case DisplayBoard:
            kitBoardEnd(1);
            pc98CopyToMemory(kSaveSegment, 0, select.segmentE000Save, kSaveLength);
            break;
        default:
            break;
    }
}

void displaySelectReset() {
    std::memset(&select, 0, sizeof select);
}
