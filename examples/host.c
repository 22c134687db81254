/* A small host: open a classic file, read one double matrix, free it, close.
 * Usage: host FILE.zel ITEM */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include <zelClassic/zelClassic.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE.zel ITEM\n", argv[0]);
        return 2;
    }
    char* paths[1] = {argv[1]}; /* the open claims the entry and sets it to null */
    ClassicFile* file = zelClassicFileOpen(1, paths);
    if (file == NULL) return 1; /* the host library has printed why */

    MatrixDouble* matrix = NULL;
    int64_t result = zelClassicReadMatrixDouble(&matrix, strtoull(argv[2], NULL, 10), 0, file);
    if (result == 0) {
        double sum = 0.0;
        for (int64_t row = 0; row < matrix->rowCount; ++row)
            for (int64_t column = 0; column < matrix->columnCount; ++column) sum += matrix->rows[row][column];
        printf("item %s: %" PRId64 " x %" PRId64 ", sum %.17g\n", argv[2], matrix->rowCount, matrix->columnCount,
               sum);
        zelMemMatrixDoubleFree(matrix); /* the caller owns it */
    }
    zelClassicFileClose(file);
    return result == 0 ? 0 : 1; /* -3: no such item, -1: failure (printed) */
}
