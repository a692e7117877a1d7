/* A C program on libdg2: the header compiles as C99, and a picture goes through the library
 * (encode, inspect, decode, BMP) with the C linker alone. */
#include <stdio.h>
#include <string.h>

#include <dg2/dg2.h>

/* Encodes a picture of 2 x 1 pixels in memory, then hands the same bytes to inspect, decode and
   BMP conversion, so the later checks depend on the encoder's output. A failed check is reported
   and counted without stopping the run, and the count decides the exit status. */
static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "dg2_c_program: %s\n", what);
        ++failures;
    }
}

int main(void) {
    /* Both colours survive 5-bit channels exactly: 8, 16 and 24 are intensities 1, 2 and 3 (3 x
       255 / 31 = 24), so the decoded bytes can equal these. */
    const uint8_t rgb[2 * 3] = {255, 0, 0, 8, 16, 24};
    uint8_t file[6 + 4];
    size_t written = 0;
    dg2_info info;
    uint8_t back[6];
    /* Two pixels are 6 bytes, padded to 8. */
    uint8_t bmp[54 + 8];

    check(strcmp(dg2_version(), DG2_VERSION_STRING) == 0, "dg2_version");
    check(dg2_encode_rgb(rgb, 2, 1, 6, DG2_RGB8, "x.dg2", file, sizeof file, &written) == DG2_OK &&
              written == sizeof file,
          "dg2_encode_rgb");
    check(file[0] == 'D' && file[1] == 'C' && file[3] == 2 && file[5] == 1, "the header");
    check(file[6] == 0x00 && file[7] == 0x1F, "red as the colour word 001Fh");
    check(dg2_inspect(file, sizeof file, NULL, &info) == DG2_OK &&
              info.layout == DG2_LAYOUT_DIRECT && info.width == 2 && info.height == 1 &&
              info.bmp_size == 62,
          "dg2_inspect");
    check(dg2_decode_rgb(file, sizeof file, NULL, DG2_RGB8, back, 6, sizeof back) == DG2_OK &&
              memcmp(back, rgb, 6) == 0,
          "dg2_decode_rgb gives the colours back");
    check(dg2_to_bmp(file, sizeof file, NULL, bmp, sizeof bmp, &written) == DG2_OK &&
              written == 62 && bmp[0] == 'B' && bmp[28] == 24,
          "dg2_to_bmp");
    check(dg2_inspect(file, 5, NULL, &info) == DG2_ESHORT, "a file of 5 bytes");
    check(strlen(dg2_strerror(DG2_ESHORT)) > 0, "dg2_strerror");
    return failures == 0 ? 0 : 1;
}
