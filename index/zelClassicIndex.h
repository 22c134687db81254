/* zelClassicIndex: what a classic Movra 8.x ".zel" file holds, learnt from
 * its directory and the heads of its sections without reading their values,
 * and rows of a stored matrix read straight from the file.
 *
 * Include as <zelClassic/zelClassicIndex.h>. Link libzelClassicIndex.so
 * (zelClassicIndex.dll) and the host library: find_package(zelClassic) and
 * zelClassic::index, or pkg-config zelClassicIndex. It reads files with the
 * same code as the reader, so what it says of an item is what
 * zelClassicReadMatrixDouble, zelClassicReadMatrixInt and the other reads
 * would answer on the same file (see zelClassic.h).
 *
 *     ZelIndex* index = zelIndexOpen("model.zel");   // NULL: failed (printed)
 *     ZelIndexItem item;
 *     if (zelIndexItem(index, 3, &item) == 0 && item.state == ZEL_INDEX_PRESENT && !item.computed) {
 *         double* rows = malloc(2 * item.columnCount * sizeof(double));
 *         zelIndexReadRowsDouble(index, 3, 0, 2, rows);   // rows 0 and 1, native doubles
 *         ...
 *     }
 *     zelIndexClose(index);
 *
 * Open reads the directory and every section's head, and for beam models
 * the node partition (the pattern matrix streamed a few rows at a time);
 * no matrix is held whole. Messages go through the host library's
 * zelMessagePrint only: a failed open or read prints one level-6 message;
 * describing an item prints nothing (the item carries the messages the
 * reader would print). An index is used by one thread at a time; different
 * indexes may be used in different threads at once. */
#ifndef ZEL_CLASSIC_INDEX_H
#define ZEL_CLASSIC_INDEX_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(ZEL_INDEX_BUILD)
#    define ZEL_INDEX_API __declspec(dllexport)
#  else
#    define ZEL_INDEX_API __declspec(dllimport)
#  endif
#else
#  define ZEL_INDEX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An open index. Opaque; from zelIndexOpen to zelIndexClose. */
typedef struct ZelIndex ZelIndex;

/* Items 0 to 46, as the reader numbers them. */
#define ZEL_INDEX_ITEM_COUNT 47

/* ZelIndexItem.state: what the reader answers for the item. */
#define ZEL_INDEX_PRESENT 0      /* a record (result 0) */
#define ZEL_INDEX_ABSENT 1       /* -3, nothing printed: the file has no such section */
#define ZEL_INDEX_TOO_OLD 2      /* -3 after the level-5 note: the file is too old for it */
#define ZEL_INDEX_FAILED 3       /* -1: the read fails; message says why */
#define ZEL_INDEX_NO_SLOT 4      /* items 0 and 5, which no directory slot serves */
#define ZEL_INDEX_HEADER_PLACE 5 /* items 9 and 16: their slots hold the format stamp and file version */

/* ZelIndexItem.kind. */
#define ZEL_INDEX_MATRIX 0       /* a dense matrix whose value type the file does not record; the
                                    sizes are those of doubles, as zelClassicReadMatrixDouble reads it */
#define ZEL_INDEX_DOUBLE 1       /* a double matrix by the format: items 2 and 3 of beam models, 20, 26 */
#define ZEL_INDEX_INT 2          /* an integer matrix: items 19, 21, 22 (zelClassicReadMatrixInt) */
#define ZEL_INDEX_SUBSTRUCTURE 3 /* item 1, zelClassicReadFeGeometry */
#define ZEL_INDEX_GEO_STIFF 4    /* item 4, zelClassicReadGeoStiff */
#define ZEL_INDEX_METADATA 5     /* item 8, zelClassicReadFeMetadata */
#define ZEL_INDEX_RECOVERY 6     /* item 45, zelClassicReadRecoveryData */
#define ZEL_INDEX_NODE_SETS 7    /* item 46, zelClassicReadNodeSet */
#define ZEL_INDEX_NONE 8         /* items 0, 5, 9 and 16 */

typedef struct ZelIndexItem {
    int64_t item;
    int32_t state;      /* ZEL_INDEX_PRESENT ... */
    int32_t kind;       /* ZEL_INDEX_MATRIX ... */
    int32_t computed;   /* 1: the reader builds the answer (beam reductions and lists, the CAD lists,
                           converted element codes); 0: the file's values are the answer */
    int32_t valueBytes; /* stored matrices: 8 (doubles) or 4 (integers) a value in the file; else 0 */
    int64_t minimumVersion; /* the section's version gate: files of an older version (0 excepted) are
                               refused */
    int64_t rowCount;       /* matrices: the answer's shape; the recovery data: its matrix */
    int64_t columnCount;
    int64_t nodeCount;      /* substructure, recovery data: the record's nodes; node sets: all sets' nodes */
    int64_t dofCount;       /* substructure, recovery data: the record's DOFs */
    int64_t entryCount;     /* geometric stiffening: its entries; node sets: the sets */
    int64_t sectionPosition; /* byte of the section's start in the file; 0 when not known */
    int64_t valuesPosition;  /* stored matrices (computed 0): byte of entry (0, 0); else 0 */
    int64_t answerBytes;     /* the memory the reader's record of this item takes, about */
    const char* message;     /* TOO_OLD, FAILED: the reader's messages, one line each (a line feed
                                between two); else "". Valid until zelIndexClose. */
} ZelIndexItem;

typedef struct ZelIndexFile {
    int64_t formatStamp;
    int64_t fileVersion;
    int64_t modelType;          /* the metadata's model type; 0 when the metadata does not read */
    int32_t beamModel;          /* 1 for model type 10 (Trabex beam models) */
    int32_t cadElementsCounted; /* 1 when the CAD element section answers items 19 and 21 and the
                                   counts below were read from it */
    int64_t cadLineCount;       /* elements of 2, 3 and 4 nodes in the CAD element section */
    int64_t cadTriangleCount;
    int64_t cadQuadCount;
    int64_t largestAnswerBytes; /* the largest answerBytes of the items present */
} ZelIndexFile;

/* Opens the file at path and reads its index. NULL when the path cannot be
 * opened or is not a classic file (one level-6 message printed). */
ZEL_INDEX_API ZelIndex* zelIndexOpen(const char* path);
/* Closes the file and releases the index. NULL is ignored. */
ZEL_INDEX_API void zelIndexClose(ZelIndex* index);

/* Fills *out with item's entry: 0; -3 for an item outside 0 to 46 or a NULL index. */
ZEL_INDEX_API int64_t zelIndexItem(const ZelIndex* index, uint64_t item, ZelIndexItem* out);
/* Fills *out with what the index knows of the whole file: 0; -3 for a NULL index. */
ZEL_INDEX_API int64_t zelIndexFile(const ZelIndex* index, ZelIndexFile* out);
/* Node set k (0 to entryCount - 1 of item 46): its name (valid until
 * zelIndexClose) and node count. 0; -3 when the file has no node sets or k
 * is outside them. */
ZEL_INDEX_API int64_t zelIndexNodeSet(const ZelIndex* index, int64_t k, const char** name, int64_t* nodeCount);

/* Rows firstRow to firstRow + rowCount - 1 of a stored matrix (state PRESENT,
 * computed 0) into values, rowCount x columnCount native values row by row:
 * the same values the reader's answer holds there. The double read serves
 * kinds MATRIX and DOUBLE, the integer read kind INT (widened to 64 bits).
 * 0; -3 when the item is not such a matrix of that value type; -1 when the
 * rows lie outside the matrix or the file cannot be read (printed). */
ZEL_INDEX_API int64_t zelIndexReadRowsDouble(ZelIndex* index, uint64_t item, int64_t firstRow, int64_t rowCount,
                                             double* values);
ZEL_INDEX_API int64_t zelIndexReadRowsInt(ZelIndex* index, uint64_t item, int64_t firstRow, int64_t rowCount,
                                          int64_t* values);

/* The same for columns firstColumn to firstColumn + columnCount - 1 of those
 * rows only (rowCount x columnCount values), each row read where it lies. */
ZEL_INDEX_API int64_t zelIndexReadBlockDouble(ZelIndex* index, uint64_t item, int64_t firstRow, int64_t rowCount,
                                              int64_t firstColumn, int64_t columnCount, double* values);
ZEL_INDEX_API int64_t zelIndexReadBlockInt(ZelIndex* index, uint64_t item, int64_t firstRow, int64_t rowCount,
                                           int64_t firstColumn, int64_t columnCount, int64_t* values);

#ifdef __cplusplus
}
#endif

#endif
