// The keyboard buffer, and the scripted keyboard of the runner.
//
// Keys typed ahead sit in the buffer from the start and come out one per poll. Scripted keys
// arrive only while the program waits for a key:
//
//   A wait is seen at a poll that finds no key right after another poll that found none, with
//   nothing else happening on the machine in between (no port, BIOS, kit or EMS call, no memory
//   write) and while a screen is shown (screenShown()). The poll after it delivers the next
//   scripted key, or ESC once the script has run out.
//
// With the program's key wait (look for ESC, drain the buffer, beep, poll until a key comes) the
// drain ends on an empty poll straight after another one, so the wait is seen there and the key
// arrives at the first poll of the waiting loop, after the beep: the drain never eats a scripted
// key. A run that only converts polls once per file and shows no screen, so it never waits and
// never gets a scripted key or ESC. Should a program keep polling an empty buffer without a screen,
// 100,000 such polls in a row count as a wait too, so that every run ends.
//
// At each wait the observer (the runner's snapshot) is called, with the wait's number from 1,
// before the key is delivered.
#pragma once

#include <cstdint>

constexpr uint16_t kKeyboardBufferSize = 256;
constexpr uint8_t kKeyEscape = 0x1B;

void keyboardReset();

// Puts a key into the buffer, behind what is there. False when the buffer is full.
bool keyboardType(uint8_t key);

// Turns the scripted keyboard on with these keys (none: ESC at the first wait). The keys stay
// the caller's and must last while the machine runs; there may be any number of them.
void keyboardScript(const uint8_t* keys, uint32_t count);

void keyboardOnWait(void (*observer)(uint32_t wait));

// The key poll that DOS function 06h and the kit's key poll read: the next key (0 to 255), or -1
// when none is waiting.
int16_t keyboardPoll();

uint32_t keyboardWaits();    // waits seen so far
uint16_t keyboardPending();  // keys still in the buffer
