/* The reader's ten exported functions. Results: 0 success, -3 not available,
 * -1 failure (a message was printed through the host). */
#ifndef ZEL_CLASSIC_H
#define ZEL_CLASSIC_H

#include <stdint.h>

#include "zelHost.h"

#if defined(_WIN32)
#  if defined(ZEL_CLASSIC_BUILD)
#    define ZEL_CLASSIC_API __declspec(dllexport)
#  else
#    define ZEL_CLASSIC_API __declspec(dllimport)
#  endif
#else
#  define ZEL_CLASSIC_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ClassicFile ClassicFile;

ZEL_CLASSIC_API void zelClassicInit(int32_t* value);
ZEL_CLASSIC_API ClassicFile* zelClassicFileOpen(int64_t pathCount, char** paths);
ZEL_CLASSIC_API void zelClassicFileClose(ClassicFile* file);

ZEL_CLASSIC_API int64_t zelClassicReadFeGeometry(FeGeometry** geometry, ClassicFile* file);
ZEL_CLASSIC_API int64_t zelClassicReadFeMetadata(MetaData* metaData, ClassicFile* file);
ZEL_CLASSIC_API int64_t zelClassicReadGeoStiff(GeoStiff** geoStiff, ClassicFile* file);
ZEL_CLASSIC_API int64_t zelClassicReadMatrixDouble(MatrixDouble** matrix, uint64_t item, int64_t offset,
                                                   ClassicFile* file);
ZEL_CLASSIC_API int64_t zelClassicReadMatrixInt(MatrixInt** matrix, uint64_t item, ClassicFile* file);
ZEL_CLASSIC_API int64_t zelClassicReadNodeSet(NodeSet** nodeSet, ClassicFile* file);
/* The third to seventh arguments are not used. */
ZEL_CLASSIC_API int64_t zelClassicReadRecoveryData(FeGeometry** geometry, MatrixDouble** recoveryMatrix,
                                                   int64_t unused3, int64_t unused4, int64_t unused5,
                                                   int64_t unused6, int64_t unused7, ClassicFile* file);

#ifdef __cplusplus
}
#endif

#endif
