/* zelClassic: reads classic Movra 8.x ".zel" files for a host application.
 *
 * Include as <zelClassic/zelClassic.h>; it brings <zelClassic/zelHost.h>, the
 * records the reader hands out and the host library functions that free
 * them. Link the reader (libzelClassic.so, zelClassic.dll) and the host
 * library (libzel.so, zel.dll): find_package(zelClassic) and
 * zelClassic::zelClassic, or pkg-config zelClassic.
 *
 * How a host uses it:
 *
 *     char path[] = "model.zel";
 *     char* paths[] = {path};
 *     ClassicFile* file = zelClassicFileOpen(1, paths);  // NULL: failed
 *     MatrixDouble* stiffness = NULL;
 *     if (zelClassicReadMatrixDouble(&stiffness, 3, 0, file) == 0) {
 *         ...                                  // stiffness->rows[r][c]
 *         zelMemMatrixDoubleFree(stiffness);   // the caller's to free
 *     }
 *     zelClassicFileClose(file);
 *
 * Results. Every read function returns
 *     0   success: the out pointer holds a new record;
 *    -3   not available: a null handle, an item the file does not hold, or a
 *         file too old for the item (then a level-5 note was printed);
 *    -1   failure: a damaged or truncated file, a failed allocation, ... ;
 *         level-6 messages were printed through zelMessagePrint: one, or,
 *         when a beam model cannot be reduced, two (the explanation of the
 *         beam data, then the failure of the read).
 * Out pointers are set to NULL before anything else and stay NULL unless the
 * result is 0; a failed read leaves the handle usable for the next one. No
 * C++ exception ever leaves a function.
 *
 * Ownership. Every record handed out was allocated by the host library and
 * belongs to the caller, who frees it with the host library's function of
 * its kind: zelMemFeGeometryFree, zelMemMatrixDoubleFree,
 * zelMemMatrixIntFree, zelMemNodeSetFree, zelMemGeoStiffFree. Sub-arrays
 * (rows, nodeCoordinates, names, ...) go with their record; never free them
 * alone. The reader keeps no pointer to a record it has handed out.
 *
 * Items. A file holds its matrices under item numbers 0 to 46, for instance
 * 2 and 3 (square matrices of the substructure's DOFs), 19 to 22 (the CAD
 * mesh: connectivity, node coordinates, element table, node numbers) and 26
 * (the pattern matrix of beam models). Beam models (modelType 10 in the
 * metadata) answer the geometry, the recovery data, items 2 and 3 and
 * every read at an explicit offset reduced to their independent nodes.
 *
 * Threads. The reader starts no threads and has no state outside its
 * handles: different handles may be read in different threads at the same
 * time. One handle must not be used by two threads at once.
 *
 * Messages go through the host library's zelMessagePrint only (level 4: the
 * file being opened; 5: a file too old for an item; 6: a failure); the
 * reader never prints otherwise and reads no environment or settings. */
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

/* An open classic file. Opaque; from zelClassicFileOpen to zelClassicFileClose. */
typedef struct ClassicFile ClassicFile;

/* Stores 1 into *value. Nothing else; calling it is optional. */
ZEL_CLASSIC_API void zelClassicInit(int32_t* value);

/* Opens a classic file. paths is a list of pathCount candidate paths (entries
 * may be NULL); the reader takes the ones ending in ".zel" (any letter case),
 * in order, and claims each: it sets that entry of the caller's array to NULL,
 * without freeing or keeping the string, so the caller frees the strings it
 * still holds. Entries that are not ".zel" paths are left as they are. Each
 * claimed path is announced (level 4) and opened; with several, the handle
 * ends with the last one, and any of them failing fails the open.
 * Returns the new handle, or NULL: a NULL array or no ".zel" path (nothing
 * printed, nothing claimed), or a path that cannot be opened or is not a
 * classic file (one level-6 message). Pass an array the reader may write to. */
ZEL_CLASSIC_API ClassicFile* zelClassicFileOpen(int64_t pathCount, char** paths);

/* Closes the file and releases everything the handle holds. NULL is ignored.
 * Records handed out before stay valid: they are the caller's. */
ZEL_CLASSIC_API void zelClassicFileClose(ClassicFile* file);

/* The FE substructure: node coordinates (nodeCount x 3), node numbers and the
 * two per-DOF tables. Free with zelMemFeGeometryFree. */
ZEL_CLASSIC_API int64_t zelClassicReadFeGeometry(FeGeometry** geometry, ClassicFile* file);

/* Copies the file's metadata (title, modelType) into the caller's own
 * MetaData record of 3112 bytes (sizeof(MetaData); a local variable or
 * zelMemMetaDataAlloc). Nothing is allocated for the caller; on -3 or -1 the
 * record is left untouched. The title is zero-terminated. */
ZEL_CLASSIC_API int64_t zelClassicReadFeMetadata(MetaData* metaData, ClassicFile* file);

/* The entries of the geometric stiffening matrices, entry i being
 * (indexA[i], indexB[i], values[i], indexC[i]). Free with zelMemGeoStiffFree. */
ZEL_CLASSIC_API int64_t zelClassicReadGeoStiff(GeoStiff** geoStiff, ClassicFile* file);

/* A dense matrix of doubles, row-major in one block from rows[0].
 * offset 0 reads the item's own section, found through the file's directory.
 * A nonzero offset is the absolute byte position in the file of a matrix
 * section to read instead; the directory is then not consulted (and on a beam
 * model the matrix read there comes back reduced). Free with
 * zelMemMatrixDoubleFree. */
ZEL_CLASSIC_API int64_t zelClassicReadMatrixDouble(MatrixDouble** matrix, uint64_t item, int64_t offset,
                                                   ClassicFile* file);

/* A dense matrix of 64-bit integers (the file's 32-bit integers, widened).
 * Item 19, the CAD element connectivity, comes with its element type codes
 * converted by the host library (zelElementLegacyConvertTypes).
 * Free with zelMemMatrixIntFree. */
ZEL_CLASSIC_API int64_t zelClassicReadMatrixInt(MatrixInt** matrix, uint64_t item, ClassicFile* file);

/* The named node sets: setNames->names[i] is the zero-terminated name of set
 * i, setNodeCounts[i] its node count, and setNodeIds the node numbers of all
 * sets one after another. Free with zelMemNodeSetFree. */
ZEL_CLASSIC_API int64_t zelClassicReadNodeSet(NodeSet** nodeSet, ClassicFile* file);

/* The displacement recovery data: the recovered nodes with their DOFs in
 * *geometry and the recovery matrix (one row per recovered DOF) in
 * *recoveryMatrix. Both come together or neither does; free them with
 * zelMemFeGeometryFree and zelMemMatrixDoubleFree. The third to seventh
 * arguments are not used (pass 0); the handle is the eighth. */
ZEL_CLASSIC_API int64_t zelClassicReadRecoveryData(FeGeometry** geometry, MatrixDouble** recoveryMatrix,
                                                   int64_t unused3, int64_t unused4, int64_t unused5,
                                                   int64_t unused6, int64_t unused7, ClassicFile* file);

#ifdef __cplusplus
}
#endif

#endif
