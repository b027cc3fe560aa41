#pragma once

/* A PipeWire video source of a known picture (see TestPicture.c). */

#include <stdint.h>

#define TEST_PICTURE_WIDTH 640
#define TEST_PICTURE_HEIGHT 360

#ifdef __cplusplus
extern "C" {
#endif

/* Connects to the user's PipeWire and starts the source; its node id, or
 * SPA_ID_INVALID (0xffffffff) when it could not. */
uint32_t test_picture_start(void);

#ifdef __cplusplus
}
#endif
