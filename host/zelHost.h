/* The host interface: the records the host library allocates and frees, and
 * the fifteen functions the reader imports from it by name. Shared by the
 * reader, the host library and every caller. */
#ifndef ZEL_HOST_H
#define ZEL_HOST_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(ZEL_HOST_BUILD)
#    define ZEL_HOST_API __declspec(dllexport)
#  else
#    define ZEL_HOST_API __declspec(dllimport)
#  endif
#else
#  define ZEL_HOST_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Capacity in bytes of each NodeSet name buffer, the terminating zero
 * included. The reader never writes past it. */
#define ZEL_NAME_CAPACITY 256

/* Error codes the reader raises; zelMessageError gives the text of each. */
#define ZEL_ERROR_INCONSISTENT_BEAM_DATA (-1)
#define ZEL_ERROR_NOT_AVAILABLE (-3)
#define ZEL_ERROR_SEEK_FAILED (-5)
#define ZEL_ERROR_SHORT_READ (-6)
#define ZEL_ERROR_OUT_OF_MEMORY (-14)
#define ZEL_ERROR_NAME_TOO_LONG (-20)
#define ZEL_ERROR_NEGATIVE_COUNT (-21)
#define ZEL_ERROR_NODE_SET_OVERFLOW (-22)
/* Raised by zelElementLegacyConvertTypes for entries it cannot interpret. */
#define ZEL_ERROR_UNKNOWN_ELEMENT_TYPE (-30)

/* Message levels. */
#define ZEL_LEVEL_OPENING 4
#define ZEL_LEVEL_NOTICE 5
#define ZEL_LEVEL_FAILURE 6

/* A dense matrix: rows[r] points into one contiguous row-major block. */
typedef struct MatrixDouble {
    int64_t reserved;
    int64_t rowCount;
    int64_t columnCount;
    double** rows;
} MatrixDouble;

typedef struct MatrixInt {
    int64_t reserved;
    int64_t rowCount;
    int64_t columnCount;
    int64_t** rows;
} MatrixInt;

typedef struct FeGeometry {
    int64_t nodeCount;
    MatrixDouble* nodeCoordinates; /* nodeCount x 3 */
    int64_t* nodeIds;              /* nodeCount */
    int64_t dofCount;
    int64_t reserved;
    int64_t* dofMapA; /* dofCount */
    int64_t* dofMapB; /* dofCount */
} FeGeometry;

/* One flat block of 3112 bytes that owns no further memory. */
typedef struct MetaData {
    unsigned char head[2048];
    char title[82];
    unsigned char middle[942];
    int64_t modelType;
    unsigned char tail[32];
} MetaData;

/* The counts in the first fields of NameList, NodeSet and GeoStiff are set
 * by the allocator for the host's callers; the reader neither reads nor
 * writes them. */
typedef struct NameList {
    int64_t nameCount;
    int64_t nameCapacity; /* ZEL_NAME_CAPACITY */
    char** names;         /* one buffer of ZEL_NAME_CAPACITY bytes per set */
} NameList;

typedef struct NodeSet {
    int64_t setCount;
    int64_t totalNodeCount;
    NameList* setNames;
    int64_t* setNodeCounts; /* set count */
    int64_t* setNodeIds;    /* total node count */
} NodeSet;

typedef struct GeoStiff {
    int64_t entryCount;
    int64_t* indexA;
    int64_t* indexB;
    double* values;
    int64_t* indexC;
} GeoStiff;

/* Each allocator returns one record together with all the arrays it points
 * to, every entry zero, or NULL when memory runs out. The Free function of
 * the record's kind releases the whole record and returns 0 (-1 for NULL);
 * its arrays are never freed alone. Records the reader hands out come from
 * these allocators, so the caller frees them with these functions. */
ZEL_HOST_API FeGeometry* zelMemFeGeometryAlloc(int64_t dofCount, int64_t nodeCount);
ZEL_HOST_API MetaData* zelMemMetaDataAlloc(void);
ZEL_HOST_API MatrixDouble* zelMemMatrixDoubleDenseAlloc(int64_t rowCount, int64_t columnCount);
ZEL_HOST_API MatrixInt* zelMemMatrixIntDenseAlloc(int64_t rowCount, int64_t columnCount);
ZEL_HOST_API NodeSet* zelMemNodeSetAlloc(int64_t setCount, int64_t totalNodeCount);
ZEL_HOST_API GeoStiff* zelMemGeoStiffAlloc(int64_t entryCount);

ZEL_HOST_API int64_t zelMemFeGeometryFree(FeGeometry* record);
ZEL_HOST_API int64_t zelMemMetaDataFree(MetaData* record);
ZEL_HOST_API int64_t zelMemMatrixDoubleFree(MatrixDouble* record);
ZEL_HOST_API int64_t zelMemMatrixIntFree(MatrixInt* record);
ZEL_HOST_API int64_t zelMemNodeSetFree(NodeSet* record);
ZEL_HOST_API int64_t zelMemGeoStiffFree(GeoStiff* record);

ZEL_HOST_API int64_t zelMessagePrint(int32_t level, const char* format, ...);
ZEL_HOST_API const char* zelMessageError(int64_t code);
ZEL_HOST_API int64_t zelElementLegacyConvertTypes(int64_t modelType, int64_t entryCount, int64_t* entries);

#ifdef __cplusplus
}
#endif

#endif
