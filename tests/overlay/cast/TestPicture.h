#pragma once

/* A PipeWire video source of a known picture (see TestPicture.c), 640x360
 * unless VARELO_CAST_PICTURE says otherwise ("1920x1080"). */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Connects to the user's PipeWire and starts the source; its node id, or
 * SPA_ID_INVALID (0xffffffff) when it could not. */
uint32_t test_picture_start(void);
/* Its size, known once it started. */
int test_picture_width(void);
int test_picture_height(void);

#ifdef __cplusplus
}
#endif
