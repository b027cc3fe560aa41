/* A PipeWire video source of a known picture, for the screen-cast tests'
 * portal back-end: BGRx, 640x360 (or VARELO_CAST_PICTURE, "WIDTHxHEIGHT"), a
 * #204060 background with an orange (#ff8000) square of 16 pixels in the
 * top-left corner, so that a reader can tell rows and channels apart. It
 * drives itself at 60 frames a second, faster than the magnifier takes
 * them. C, because PipeWire's loop and pod macros are. */

#include "TestPicture.h"

#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct picture {
    struct pw_thread_loop* loop;
    struct pw_context* context;
    struct pw_core* core;
    struct pw_stream* stream;
    struct spa_hook listener;
    struct spa_source* timer;
    uint32_t node;
    int failed;
    uint32_t width;
    uint32_t height;
};

static struct picture picture;

static void fill(uint8_t* data, uint32_t stride) {
    for (uint32_t y = 0; y < picture.height; y++) {
        uint8_t* row = data + (size_t)y * stride;
        for (uint32_t x = 0; x < picture.width; x++) {
            const int square = x < 16 && y < 16;
            row[x * 4 + 0] = square ? 0x00 : 0x60;
            row[x * 4 + 1] = square ? 0x80 : 0x40;
            row[x * 4 + 2] = square ? 0xff : 0x20;
            row[x * 4 + 3] = 0xff;
        }
    }
}

static void on_process(void* data) {
    (void)data;
    struct pw_buffer* b = pw_stream_dequeue_buffer(picture.stream);
    if (b == NULL) {
        return;
    }
    struct spa_data* d = &b->buffer->datas[0];
    const uint32_t stride = picture.width * 4;
    if (d->data != NULL && d->maxsize < stride * picture.height) {
        fprintf(stderr, "test picture: buffers of %u bytes are too small\n", d->maxsize);
    } else if (d->data != NULL) {
        fill(d->data, stride);
        d->chunk->offset = 0;
        d->chunk->stride = (int32_t)stride;
        d->chunk->size = stride * picture.height;
    }
    pw_stream_queue_buffer(picture.stream, b);
}

static void on_timeout(void* data, uint64_t expirations) {
    (void)data;
    (void)expirations;
    pw_stream_trigger_process(picture.stream);
}

static void on_state_changed(void* data, enum pw_stream_state old, enum pw_stream_state state,
                             const char* error) {
    (void)data;
    (void)old;
    if (state == PW_STREAM_STATE_ERROR) {
        fprintf(stderr, "test picture: %s\n", error ? error : "error");
        picture.failed = 1;
    }
    struct timespec interval = {0, 1000000000 / 60};
    struct timespec none = {0, 0};
    if (state == PW_STREAM_STATE_STREAMING) {
        pw_loop_update_timer(pw_thread_loop_get_loop(picture.loop), picture.timer, &interval,
                             &interval, false);
    } else {
        pw_loop_update_timer(pw_thread_loop_get_loop(picture.loop), picture.timer, &none, &none,
                             false);
    }
    pw_thread_loop_signal(picture.loop, false);
}

static void on_param_changed(void* data, uint32_t id, const struct spa_pod* param) {
    (void)data;
    if (id != SPA_PARAM_Format || param == NULL) {
        return;
    }
    uint8_t space[256];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(space, sizeof space);
    const uint32_t stride = picture.width * 4;
    const struct spa_pod* params[1];
    params[0] = spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int((int)(stride * picture.height)),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int((int)stride), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)));
    pw_stream_update_params(picture.stream, params, 1);
}

static const struct pw_stream_events events = {
    PW_VERSION_STREAM_EVENTS,
    .state_changed = on_state_changed,
    .param_changed = on_param_changed,
    .process = on_process,
};

int test_picture_width(void) {
    return (int)picture.width;
}
int test_picture_height(void) {
    return (int)picture.height;
}

uint32_t test_picture_start(void) {
    picture.width = 640;
    picture.height = 360;
    const char* size = getenv("VARELO_CAST_PICTURE");
    unsigned width = 0, height = 0;
    if (size != NULL && sscanf(size, "%ux%u", &width, &height) == 2 && width > 0 && height > 0 &&
        width <= 8192 && height <= 8192) {
        picture.width = width;
        picture.height = height;
    }
    pw_init(NULL, NULL);
    picture.node = SPA_ID_INVALID;
    picture.loop = pw_thread_loop_new("test-picture", NULL);
    picture.context = pw_context_new(pw_thread_loop_get_loop(picture.loop), NULL, 0);
    if (picture.loop == NULL || picture.context == NULL || pw_thread_loop_start(picture.loop) < 0) {
        return SPA_ID_INVALID;
    }
    pw_thread_loop_lock(picture.loop);
    picture.core = pw_context_connect(picture.context, NULL, 0);
    if (picture.core == NULL) {
        pw_thread_loop_unlock(picture.loop);
        return SPA_ID_INVALID;
    }
    picture.timer = pw_loop_add_timer(pw_thread_loop_get_loop(picture.loop), on_timeout, NULL);
    picture.stream = pw_stream_new(picture.core, "varelo-test-picture",
                                   pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", NULL));
    pw_stream_add_listener(picture.stream, &picture.listener, &events, NULL);

    uint8_t space[1024];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(space, sizeof space);
    const struct spa_pod* params[1];
    params[0] = spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
        SPA_POD_Rectangle(&SPA_RECTANGLE(picture.width, picture.height)),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&SPA_FRACTION(0, 1)),
        SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_CHOICE_RANGE_Fraction(&SPA_FRACTION(60, 1), &SPA_FRACTION(1, 1),
                                      &SPA_FRACTION(60, 1)));
    pw_stream_connect(picture.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS, params, 1);
    /* The node has its id once PipeWire has made it, before anyone links to it. */
    for (int i = 0; i < 100 && picture.node == SPA_ID_INVALID && !picture.failed; i++) {
        picture.node = pw_stream_get_node_id(picture.stream);
        if (picture.node == SPA_ID_INVALID) {
            pw_thread_loop_timed_wait(picture.loop, 1);
        }
    }
    const uint32_t node = picture.node;
    pw_thread_loop_unlock(picture.loop);
    return node;
}
