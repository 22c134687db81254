/* What the host library offers its own users besides the host interface:
 * where messages go and which levels are shown. */
#ifndef ZEL_SINK_H
#define ZEL_SINK_H

#include <stdint.h>

#include "zelHost.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receives each formatted message; text ends with its own line feed. */
typedef void (*ZelMessageSink)(int32_t level, const char* text, void* context);

/* A null sink restores the default: standard error, prefixed with the level.
 * The sink runs in the thread that prints, so threads that print at once
 * call it at once. */
ZEL_HOST_API void zelHostSetMessageSink(ZelMessageSink sink, void* context);
/* Messages below this level are dropped; the default is 0 (all). */
ZEL_HOST_API void zelHostSetMinimumLevel(int32_t level);
/* A sink for the calling thread alone: while it is set, every message that
 * this thread prints goes to it, whatever the minimum level, and to nowhere
 * else. A null sink hands the thread back to the process-wide setting. Both
 * settings may be changed while other threads print. */
ZEL_HOST_API void zelHostSetThreadMessageSink(ZelMessageSink sink, void* context);
/* The calling thread's own sink and its context (null when none is set), so
 * that a layer that sets its own for a while can give the thread back the
 * one it found. */
ZEL_HOST_API void zelHostGetThreadMessageSink(ZelMessageSink* sink, void** context);

/* Host element codes produced by zelElementLegacyConvertTypes: VTK cell type
 * numbers, so a converted mesh can be written for ParaView directly. */
#define ZEL_ELEMENT_LINE 3
#define ZEL_ELEMENT_TRIANGLE 5
#define ZEL_ELEMENT_QUAD 9

#ifdef __cplusplus
}
#endif

#endif
