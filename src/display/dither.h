// True-colour rows onto the colour cube: a one-dimensional error diffusion whose share for the
// right-hand neighbour is chosen at random for each pixel. Nothing passes from one row to the next;
// the kit's random source, which runs on across rows and pictures, is the only state.
#pragma once

#include <cstdint>

#include "platform/pc98.h"  // rows are at most kScreenWidth wide when they reach the screen

// Turns width pixels of blue, green, red into cube indices, drawing one random word per pixel.
void ditherRow(const uint8_t* source, uint8_t* indices, int16_t width);

// Dithers each of rows rows of width pixels and writes it at column x of line y + i.
void packedDrawTrueColourRows(int16_t x, int16_t y, int16_t width, int16_t rows,
                              const uint8_t* pixels);
