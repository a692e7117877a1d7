/* Decodes a 2 x 1 picture held in memory and prints its pixels and the library's version. */
#include <dg2/dg2.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    static const unsigned char file[] = {'D', 'C', 0, 2, 0, 1, 0x00, 0x1f, 0x7c, 0x00};
    unsigned char rgb[6];
    dg2_status status = dg2_decode_rgb(file, sizeof file, NULL, DG2_RGB8, rgb, 6, sizeof rgb);
    if (status != DG2_OK) {
        fprintf(stderr, "consumer: %s\n", dg2_strerror(status));
        return 1;
    }
    printf("dg2 %s: %d %d %d / %d %d %d\n", dg2_version(), rgb[0], rgb[1], rgb[2], rgb[3], rgb[4],
           rgb[5]);
    return strcmp(dg2_version(), DG2_VERSION_STRING) == 0 ? 0 : 1;
}
