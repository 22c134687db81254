/* The C side of bench/python_matrix_read.py: opens a classic file once, then
 * reads one double matrix ROUNDS times through zelClassicReadMatrixDouble and
 * frees it, printing the milliseconds of each read and free on a line. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zelClassic.h"

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: matrix_read_c FILE.zel ITEM ROUNDS\n");
        return 2;
    }
    char* paths[] = {argv[1]};
    const uint64_t item = strtoull(argv[2], NULL, 10);
    const long rounds = strtol(argv[3], NULL, 10);
    ClassicFile* file = zelClassicFileOpen(1, paths);
    if (!file) return 1;
    for (long round = 0; round < rounds; ++round) {
        MatrixDouble* matrix = NULL;
        const double start = nowMs();
        const int64_t code = zelClassicReadMatrixDouble(&matrix, item, 0, file);
        if (code != 0) return 1;
        zelMemMatrixDoubleFree(matrix);
        printf("%.3f\n", nowMs() - start);
    }
    zelClassicFileClose(file);
    return 0;
}
