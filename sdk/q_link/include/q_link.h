#ifndef Q_LINK_H
#define Q_LINK_H

/* q_link: the wireless camera link. One process-wide context from
 * q_link_init to q_link_quit; logins, requests and discovery commands are
 * answered by the link's scripts on its command thread, and a caller waits
 * for an answer at most 6000 ms (polling every 5 ms). Every function may be
 * called from any thread. The link frees what it allocates: texts with
 * q_link_free, pictures with q_link_dec_free_md_data, media records by their
 * reference count. */

#include <stdint.h>

#if defined(Q_LINK_BUILD) && defined(__GNUC__)
#define Q_LINK_API __attribute__((visibility("default")))
#else
#define Q_LINK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses; other values are codes the scripts answer with. */
enum {
    Q_LINK_OK = 0,
    Q_LINK_FAILED = 1,      /* not initialised, refused or failed by a script */
    Q_LINK_NO_RESPONSE = 2, /* no answer within 6000 ms */
    Q_LINK_NULL_ARGUMENT = 3,
    Q_LINK_DECODER_KEY = 4, /* decoder key not open, or already open */
    Q_LINK_NOTHING = 5      /* no picture due, no stored media for the key */
};

#pragma pack(push, 4)
/* A received media frame, shared by reference count (q_link_md_buf_add,
 * q_link_md_buf_sub). The 32-byte media header: byte 2 the sub-code, bytes
 * 24-25 and 26-27 the stream keys k2 and k3; the data starts at
 * buffer + body_start. */
typedef struct q_link_media_record {
    uint32_t source0;
    uint32_t source1; /* k4 of listeners; 0 over TCP */
    uint8_t flag;
    uint8_t unused[3];
    uint8_t media_header[32];
    uint8_t *buffer;
    int32_t capacity;
    int32_t body_start;
    int32_t end;
    volatile int32_t *references;
} q_link_media_record;

typedef struct q_link_plane {
    uint8_t *data;
    int32_t stride;
} q_link_plane;

/* A decoded picture; format codes 1 ARGB8888, 3 RGB888, 6 YUV420P_SEPARATE
 * (planes Y, U, V), 41 ABGR8888, 43 BGR888, 45 RGBA8888, 47 BGRA8888. */
typedef struct q_link_picture {
    int32_t format;
    int64_t timestamp; /* microseconds */
    int32_t width;
    int32_t height;
    q_link_plane planes[3];
    uint8_t *buffer;
    int32_t capacity;
    int32_t start;
    int32_t end;
} q_link_picture;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(q_link_media_record) == 72, "q_link media record is 72 bytes");
static_assert(sizeof(q_link_picture) == 76, "q_link picture is 76 bytes");
#else
_Static_assert(sizeof(q_link_media_record) == 72, "q_link media record is 72 bytes");
_Static_assert(sizeof(q_link_picture) == 76, "q_link picture is 76 bytes");
#endif

/* Called on the link's "stream" thread for every media frame: (context,
 * protocol key 20, login id, k2, k3, k4, record). The record is valid during
 * the call; keep it longer with q_link_md_buf_add. A listener must not add
 * or remove listeners (that gives 1). The result is not used. */
typedef int (*q_link_media_listener)(void *context, int protocol_key, int id, int k2, int k3, int k4,
                                     q_link_media_record *record);

/* 0, or 1 when a context exists. The options text is not read. */
Q_LINK_API int q_link_init(const char *options);
/* Ends the context: waits in progress return 2 at once, later calls 1. */
Q_LINK_API void q_link_quit(void);

/* Login text: {"ip": "...", "port": N, "login": {"username": "...", "passwd": "..."}}.
 * 0 with *id the new login id; otherwise *id is 0 and the status is the
 * camera's refusal code, 1 or 2. */
Q_LINK_API int q_link_login(int *id, const char *json);
/* Queued at once: 0; 1 when not initialised. */
Q_LINK_API int q_link_logout(int id);
/* The answer's code with *out its text (null when none; free with
 * q_link_free); on 2 *out is left as it was. Id 0 addresses the link itself. */
Q_LINK_API int q_link_request(int id, const char *json, char **out);
Q_LINK_API void q_link_free(void *pointer);

Q_LINK_API int q_link_discover_open(const char *json);
Q_LINK_API int q_link_discover_close(void);
Q_LINK_API int q_link_discover_run(int on);
Q_LINK_API int q_link_discover_get_devs(char **out);
Q_LINK_API int q_link_discover_request(const char *json, char **out);

/* 0 added or removed; 1 for a name in use or unknown. */
Q_LINK_API int q_link_md_add_listener(const char *name, q_link_media_listener listener, void *context);
Q_LINK_API int q_link_md_remove_listener(const char *name);
/* The stored still of (login id, k2, k3, k4): 0, or 5 when there is none.
 * q_link_md_get gives it with one reference the caller gives back with
 * q_link_md_buf_sub. */
Q_LINK_API int q_link_md_clear(int id, int k2, int k3, int k4);
Q_LINK_API int q_link_md_get(int id, int k2, int k3, int k4, q_link_media_record **record);
/* The new reference count; 0 for null. At 0 the record is freed. */
Q_LINK_API int q_link_md_buf_add(q_link_media_record *record);
Q_LINK_API int q_link_md_buf_sub(q_link_media_record *record);

/* Decoders by key. Options: {"pix_fmt": "RGB888"} and the like (any case). */
Q_LINK_API int q_link_dec_open(int key, const char *options);
Q_LINK_API int q_link_dec_close(int key);
Q_LINK_API int q_link_dec_bind(int key, int k1, int k2, int k3, int k4);
Q_LINK_API int q_link_dec_unbind(int key);
/* 0 with the next due picture (free it with q_link_dec_free_md_data), 5
 * when none is due, 4 for a key not open. */
Q_LINK_API int q_link_dec_get_md_data(int key, q_link_picture **picture);
Q_LINK_API int q_link_dec_free_md_data(q_link_picture *picture);

typedef struct lua_State lua_State;
Q_LINK_API int luaopen_q_link(lua_State *L);

#ifdef __cplusplus
}
#endif

#endif
