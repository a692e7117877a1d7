// Ports A0h and A2h, the graphics display controller (a uPD7220): A2h takes a command byte, A0h
// its parameter bytes. Only PITCH (47h, one parameter: the words per line) is kept; it sets the
// line stride of the 16-colour planes on the screen. Other commands and their parameters are
// recorded in the trace and dropped. Reads: A0h gives the status (FIFO empty), A2h 00h.
#pragma once

#include <cstdint>

void gdcReset();

uint8_t gdcIn(uint16_t port);
void gdcOut(uint16_t port, uint8_t value);

// Words per graphics line; 40 (640 dots) at power-on.
uint8_t gdcPitch();
void gdcSetPitch(uint8_t words);
