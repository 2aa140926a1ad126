/* A test double of a screen: a PipeWire video source node that the stand-in
 * ScreenCast portal hands out as the screen the user picked. It never ships.
 *
 * The web engine asks a screen-capture node for DMA-BUF frames only, and a
 * test machine may have no GPU, so the node offers linear BGRx with a DMA-BUF
 * modifier and hands out memfds typed as DMA-BUF; a consumer that maps the
 * fd sees ordinary pixels. A second format without a modifier serves plain
 * shared-memory consumers (a pw-cat or GStreamer probe while debugging).
 *
 * Usage: pipewire_test_screen NODE_NAME [WIDTH HEIGHT]
 * Prints "NODE <id>" on stdout once the node is registered, then runs until
 * SIGINT or SIGTERM. The PipeWire daemon is found the usual way
 * (XDG_RUNTIME_DIR, PIPEWIRE_REMOTE).
 */
#define _GNU_SOURCE
#include <pipewire/pipewire.h>
#include <signal.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

/* With both sides at the limit a frame takes 8192 * 4 * 8192 = 268435456 bytes, which still fits
   the int arithmetic used for buffer sizes. */
enum { kFramesPerSecond = 30, kMaxSide = 8192 };
static const uint64_t kLinearModifier = 0; /* DRM_FORMAT_MOD_LINEAR */

/* The state shared by the callbacks, each of which gets it as its data pointer. It lives in main's
   stack frame, so the stream and the loop have to be destroyed before main returns.
   on_param_changed sets the size, stride and dmabuf that buffer allocation and drawing then use;
   failed becomes the exit status. */
struct screen {
  struct pw_main_loop* loop;
  struct pw_stream* stream;
  struct spa_source* timer;
  int width, height, stride;
  int dmabuf;
  uint64_t frame;
  int announced;
  int failed;
};

/* The pod returned lies in the builder's buffer, so that buffer must stay alive until the pod has
   been used. */
static const struct spa_pod* build_format(struct spa_pod_builder* b, int width, int height, int with_modifier) {
  struct spa_pod_frame f;
  spa_pod_builder_push_object(b, &f, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                      SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx),
                      SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&SPA_RECTANGLE(width, height)),
                      SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&SPA_FRACTION(kFramesPerSecond, 1)), 0);
  if (with_modifier) {
    /* Mandatory means that a consumer which doesn't name a modifier can't match this format and is
       left with the one that has none. */
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_modifier, SPA_POD_PROP_FLAG_MANDATORY);
    spa_pod_builder_long(b, (int64_t)kLinearModifier);
  }
  return spa_pod_builder_pop(b, &f);
}

static void on_param_changed(void* data, uint32_t id, const struct spa_pod* param) {
  struct screen* s = data;
  struct spa_video_info_raw format;
  /* A NULL param announces that the format was cleared; the old values then stay until the next
     format arrives. */
  if (id != SPA_PARAM_Format || param == NULL || spa_format_video_raw_parse(param, &format) < 0) return;
  /* Whether the agreed format carries a modifier tells which of the two offers was taken, and with
     it the memory type of the buffers. */
  s->dmabuf = spa_pod_find_prop(param, NULL, SPA_FORMAT_VIDEO_modifier) != NULL;
  s->width = (int)format.size.width;
  s->height = (int)format.size.height;
  s->stride = s->width * 4;

  uint8_t buffer[1024];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const struct spa_pod* params[1];
  /* Asks for 4 buffers and accepts 2 to 8, each with one block that holds a whole frame. The data
     type is a bit mask, hence the shift by the type's number. */
  params[0] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                                         SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
                                         SPA_PARAM_BUFFERS_size, SPA_POD_Int(s->stride * s->height),
                                         SPA_PARAM_BUFFERS_stride, SPA_POD_Int(s->stride), SPA_PARAM_BUFFERS_dataType,
                                         SPA_POD_CHOICE_FLAGS_Int(1 << (s->dmabuf ? SPA_DATA_DmaBuf : SPA_DATA_MemFd)));
  pw_stream_update_params(s->stream, params, 1);
}

/* Called for each buffer because the stream is connected with PW_STREAM_FLAG_ALLOC_BUFFERS, which
   leaves the memory to this program. It depends on the stride and height set in on_param_changed. */
static void on_add_buffer(void* data, struct pw_buffer* pb) {
  struct screen* s = data;
  struct spa_data* d = &pb->buffer->datas[0];
  size_t size = (size_t)s->stride * (size_t)s->height;
  /* Set before anything can fail: on_process and on_remove_buffer read NULL and -1 as "no memory
     here", so a failed allocation is neither drawn into nor released. */
  d->data = NULL;
  d->fd = -1;
  int fd = memfd_create("mirvel-test-screen-frame", MFD_CLOEXEC);
  /* A new memfd has length 0; without ftruncate, writing to its mapping would raise SIGBUS. */
  if (fd < 0 || ftruncate(fd, (off_t)size) < 0) {
    perror("memfd");
    if (fd >= 0) close(fd);
    return;
  }
  /* Shared, so that what draw writes shows up for a consumer that maps the same descriptor. */
  void* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) {
    perror("mmap");
    close(fd);
    return;
  }
  /* The descriptor is a memfd either way; only the label follows the agreed format. */
  d->type = s->dmabuf ? SPA_DATA_DmaBuf : SPA_DATA_MemFd;
  d->flags = SPA_DATA_FLAG_READWRITE;
  d->fd = fd;
  d->mapoffset = 0;
  d->maxsize = (uint32_t)size;
  d->data = pixels;
}

static void on_remove_buffer(void* data, struct pw_buffer* pb) {
  (void)data;
  struct spa_data* d = &pb->buffer->datas[0];
  /* maxsize is the length that was mapped in on_add_buffer, so it must not change in between. */
  if (d->data != NULL) munmap(d->data, d->maxsize);
  if (d->fd >= 0) close((int)d->fd);
  d->data = NULL;
  d->fd = -1;
}

static void draw(const struct screen* s, uint8_t* pixels) {
  /* Eight coloured bars moving one pixel a frame: never black, visibly live. */
  static const uint8_t bars[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                     {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {128, 128, 128}};
  for (int y = 0; y < s->height; y++) {
    uint8_t* row = pixels + (size_t)y * (size_t)s->stride;
    for (int x = 0; x < s->width; x++) {
      /* At a width of 640 a bar is 80 pixels wide: in frame 0, x = 0 gives bar 0 and x = 80 gives
         bar 1. By frame 80, x = 0 shows bar 1, so the picture moves left. The final % 8 wraps the
         sum around, and the 64-bit operands keep the product from overflowing int. */
      const uint8_t* colour = bars[((uint64_t)x + s->frame) * 8 / (uint64_t)s->width % 8];
      /* Bytes go out in BGRx order, so the entry {0, 255, 255} is yellow. The fourth byte is
         padding. */
      row[x * 4 + 0] = colour[0];
      row[x * 4 + 1] = colour[1];
      row[x * 4 + 2] = colour[2];
      row[x * 4 + 3] = 255;
    }
  }
}

static void on_process(void* data) {
  struct screen* s = data;
  struct pw_buffer* pb = pw_stream_dequeue_buffer(s->stream);
  /* No buffer is free while the consumer holds them; this tick's frame is skipped and the frame
     counter stays put. */
  if (pb == NULL) return;
  struct spa_data* d = &pb->buffer->datas[0];
  if (d->data != NULL) {
    draw(s, d->data);
    d->chunk->offset = 0;
    d->chunk->size = (uint32_t)(s->stride * s->height);
    d->chunk->stride = s->stride;
    d->chunk->flags = 0;
    s->frame++;
  }
  /* Queued even when it has no memory and nothing was drawn, since a dequeued buffer that isn't
     returned is lost to the pool. */
  pw_stream_queue_buffer(s->stream, pb);
}

static void on_timeout(void* data, uint64_t expirations) {
  (void)expirations;
  struct screen* s = data;
  /* As the driver of its graph the stream has to start each cycle itself; the cycle then calls
     on_process. */
  pw_stream_trigger_process(s->stream);
}

static void on_state_changed(void* data, enum pw_stream_state old, enum pw_stream_state state, const char* error) {
  (void)old;
  struct screen* s = data;
  if (error != NULL) fprintf(stderr, "stream %s: %s\n", pw_stream_state_as_string(state), error);
  /* The node id is read only in these states, when the daemon has registered the node. The state
     can return to paused and streaming many times, and announced keeps the line to one. */
  if (!s->announced && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)) {
    printf("NODE %u\n", pw_stream_get_node_id(s->stream));
    /* Standard output is fully buffered when it is a pipe, so without the flush a parent waiting
       for the line would not see it. */
    fflush(stdout);
    s->announced = 1;
  }
  /* The node drives itself: a frame each tick while someone consumes it. */
  struct pw_loop* loop = pw_main_loop_get_loop(s->loop);
  /* 1000000000 / 30 gives 33333333 ns, used both for the first tick and for the repeat. Passing
     NULL instead stops the timer. */
  struct timespec interval = {0, 1000000000L / kFramesPerSecond};
  if (state == PW_STREAM_STATE_STREAMING)
    pw_loop_update_timer(loop, s->timer, &interval, &interval, false);
  else
    pw_loop_update_timer(loop, s->timer, NULL, NULL, false);
  if (state == PW_STREAM_STATE_ERROR) {
    s->failed = 1;
    pw_main_loop_quit(s->loop);
  }
}

static const struct pw_stream_events stream_events = {
    PW_VERSION_STREAM_EVENTS,    .state_changed = on_state_changed, .param_changed = on_param_changed,
    .add_buffer = on_add_buffer, .remove_buffer = on_remove_buffer, .process = on_process,
};

static void on_signal(void* data, int signal_number) {
  (void)signal_number;
  pw_main_loop_quit(((struct screen*)data)->loop);
}

static int parse_side(const char* text) {
  char* end = NULL;
  long value = strtol(text, &end, 10);
  /* Empty text leaves end at the start, and "640x" leaves end at the "x"; both give -1. A number
     too large for long is clamped by strtol and then fails the limit. */
  return end != text && *end == '\0' && value > 0 && value <= kMaxSide ? (int)value : -1;
}

int main(int argc, char* argv[]) {
  if (argc != 2 && argc != 4) {
    fprintf(stderr, "usage: %s NODE_NAME [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const char* name = argv[1];
  int width = argc == 4 ? parse_side(argv[2]) : 640;
  int height = argc == 4 ? parse_side(argv[3]) : 480;
  if (width < 0 || height < 0) {
    fprintf(stderr, "width and height are 1 to %d\n", kMaxSide);
    return 2;
  }

  pw_init(&argc, &argv);
  struct screen s = {0};
  s.loop = pw_main_loop_new(NULL);
  if (s.loop == NULL) {
    fprintf(stderr, "no PipeWire loop\n");
    return 1;
  }
  struct pw_loop* loop = pw_main_loop_get_loop(s.loop);
  /* The loop delivers the signal as an ordinary event, so on_signal runs between other callbacks
     and may call the loop's functions. */
  pw_loop_add_signal(loop, SIGINT, on_signal, &s);
  pw_loop_add_signal(loop, SIGTERM, on_signal, &s);
  /* Created before the stream because on_state_changed arms or stops it on every state change. */
  s.timer = pw_loop_add_timer(loop, on_timeout, &s);

  s.stream = pw_stream_new_simple(
      loop, name,
      pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                        "Capture", PW_KEY_MEDIA_ROLE, "Screen", PW_KEY_NODE_NAME, name, NULL),
      &stream_events, &s);
  int status = 1;
  if (s.stream == NULL) {
    fprintf(stderr, "no PipeWire stream\n");
  } else {
    uint8_t buffer[2048];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const struct spa_pod* params[2];
    /* Both pods share one buffer, which lives until the connect call below is done. The order
       states the preference: the format with a modifier comes first. */
    params[0] = build_format(&b, width, height, 1);
    params[1] = build_format(&b, width, height, 0);
    int res = pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS, params, 2);
    if (res < 0) {
      fprintf(stderr, "cannot reach PipeWire: %s\n", spa_strerror(res));
    } else {
      pw_main_loop_run(s.loop);
      /* Reached only after the loop has quit: 0 after a signal, 1 after a stream error. The
         earlier failures keep the initial 1. */
      status = s.failed;
    }
    /* The stream runs on the loop and has to go first. Its callbacks may still run here, which is
       fine as s is still in scope. */
    pw_stream_destroy(s.stream);
  }
  pw_main_loop_destroy(s.loop);
  pw_deinit();
  return status;
}
