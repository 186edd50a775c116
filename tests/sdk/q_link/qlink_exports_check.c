/* Every export of the link through q_link.h alone (C11), against a fake
 * camera on 127.0.0.1:PORT that accepts the default login, answers "alpha"
 * and "beta" with their names (after a delay, so both are pending at once)
 * and sends the file STILL as its still picture. Prints one line per failed
 * check ("FAIL ...") and "done N" with the number of checks; exit status 0
 * when all passed.
 *   qlink-exports-check PORT STILL */

#include "q_link.h"

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <threads.h>

/* Takes the link through its whole life in one process: refused calls before init, then login,
   requests, discovery, listeners, decoders, overlapping requests and stills, and the same refused
   calls after quit. A failed check is printed and counted but does not stop the run, so later
   steps work on whatever state earlier ones left. The order matters, as the expected ids 1000 and
   1001 and the answers without a context depend on the calls made before. Worker threads and the
   link's stream thread only record what they saw in Asker and Seen; the main thread judges it. */
unsigned qlinkCliTicks(void);
void qlinkCliSleep(unsigned ms);

static int g_checks = 0;
static int g_failed = 0;

/* The counters are plain ints, so only the main thread may call this; code on other threads stores
   its results for a check later. */
static void expect(int got, int wanted, const char *what)
{
    ++g_checks;
    if (got != wanted) {
        printf("FAIL %s: %d, wanted %d\n", what, got, wanted);
        ++g_failed;
    }
}

static int listen(void *context, int protocol, int id, int k2, int k3, int k4, q_link_media_record *record)
{
    (void)context, (void)protocol, (void)id, (void)k2, (void)k3, (void)k4, (void)record;
    return 0;
}

/* Belongs to the asking thread until it is joined. Callers start status at -1, so a thread that
   never ran cannot pass for an answer of 0. */
struct Asker {
    int id;
    const char *cmd;
    int status;
    char answer[128];
};

static int ask(void *argument)
{
    struct Asker *asker = argument;
    char request[64];
    snprintf(request, sizeof request, "{\"cmd\":\"%s\"}", asker->cmd);
    char *out = NULL;
    asker->status = q_link_request(asker->id, request, &out);
    /* Copies the answer so that the link's text can be freed here. A request that gave no text
       leaves an empty string, and a longer one is cut to 127 characters. */
    snprintf(asker->answer, sizeof asker->answer, "%s", out ? out : "");
    q_link_free(out);
    return 0;
}

/* The plain fields are written before the first increment of calls, so a reader that has loaded a
   count of 1 or more sees them complete. */
struct Seen {
    atomic_int calls;
    int nestedAdd, nestedRemove, protocol, id, k2, k3, k4, subCode;
};

static int listenStill(void *context, int protocol, int id, int k2, int k3, int k4, q_link_media_record *record)
{
    struct Seen *seen = context;
    /* Only the first call fills the fields; a later still would otherwise overwrite them while the
       main thread reads them. */
    if (atomic_load(&seen->calls) == 0) {
        /* On the stream thread itself: refused at once instead of waiting for itself. */
        seen->nestedAdd = q_link_md_add_listener("nested", &listen, NULL);
        seen->nestedRemove = q_link_md_remove_listener("still");
        seen->protocol = protocol, seen->id = id, seen->k2 = k2, seen->k3 = k3, seen->k4 = k4;
        seen->subCode = record->media_header[2];
    }
    atomic_fetch_add(&seen->calls, 1);
    return 0;
}

/* A file that cannot be opened gives -1, which matches no body length, so the check in stills
   fails instead of passing by chance. */
static long fileSize(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return -1;
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    fclose(file);
    return size;
}

/* The stored still of (id, 0, 0, 0) once it is there (5000 ms at most). */
static q_link_media_record *waitForStill(int id, q_link_media_record *other)
{
    for (int i = 0; i < 500; ++i) {
        q_link_media_record *record = NULL;
        if (q_link_md_get(id, 0, 0, 0, &record) == 0) {
            /* Comparing pointers is enough to tell a new still from the old one: the caller still
               holds other, so its memory cannot be reused for the new record. The reference taken
               by the get passes to the caller. */
            if (record != other)
                return record;
            /* The old still came back, so the reference this get took is dropped; otherwise each
               round would add one and the holder's last buf_sub would not reach 0. */
            q_link_md_buf_sub(record);
        }
        qlinkCliSleep(10);
    }
    return NULL;
}

static void stills(int id, const char *stillPath)
{
    /* Static because the link keeps its address: the early return below leaves the listener
       registered after this function has ended. */
    static struct Seen seen;
    expect(q_link_md_add_listener("still", &listenStill, &seen), 0, "add the still listener");
    char *out = NULL;
    const char *open = "{\"cmd\":\"open_stream\",\"chnn\":0,\"idx\":64}";
    expect(q_link_request(id, open, &out), 0, "open_stream 64");
    q_link_free(out);
    q_link_media_record *record = waitForStill(id, NULL);
    expect(record != NULL, 1, "a still is stored");
    if (!record)
        return;
    expect(atomic_load(&seen.calls) >= 1, 1, "the listener saw the still");
    expect(seen.nestedAdd, 1, "add on the stream thread");
    expect(seen.nestedRemove, 1, "remove on the stream thread");
    expect(seen.protocol, 20, "listener protocol key");
    expect(seen.id, id, "listener login id");
    /* The OR is 0 only when all three keys are 0, so one check covers them. */
    expect(seen.k2 | seen.k3 | seen.k4, 0, "listener stream keys");
    expect(seen.subCode, 65, "still sub-code");
    expect(record->end - record->body_start, (int)fileSize(stillPath), "still body length");
    /* With one reference each for the store, the get in waitForStill and this add, count is 3 and
       the buf_sub below gives 2. More is accepted, as others may hold the record too. */
    const int count = q_link_md_buf_add(record);
    expect(count >= 3, 1, "store, get and add hold references");
    expect(q_link_md_buf_sub(record), count - 1, "buf_sub gives the count left");

    /* A newer still replaces the stored one; the holder keeps the old one. */
    expect(q_link_request(id, open, &out), 0, "open_stream 64 again");
    q_link_free(out);
    q_link_media_record *newer = waitForStill(id, record);
    expect(newer != NULL, 1, "the newer still is stored");
    expect(record->buffer[record->body_start] == 0xFF && record->buffer[record->body_start + 1] == 0xD8, 1,
           "the held still is intact");
    /* Reaches 0 only if the store let go of its own reference when the newer still came in. The
       record must not be touched after this. */
    expect(q_link_md_buf_sub(record), 0, "the last holder frees the old still");
    if (newer) {
        /* Clearing drops the store's reference only; the one from waitForStill keeps newer
           readable until the buf_sub below. */
        expect(q_link_md_clear(id, 0, 0, 0), 0, "md_clear");
        expect(newer->buffer[newer->body_start] == 0xFF, 1, "a cleared still stays with its holder");
        expect(q_link_md_buf_sub(newer), 0, "the holder frees the cleared still");
    }
    expect(q_link_md_clear(id, 0, 0, 0), 5, "md_clear twice");
    expect(q_link_md_remove_listener("still"), 0, "remove the still listener");
}

static void requestsFromTwoThreads(int id)
{
    struct Asker first = {id, "alpha", -1, ""}, second = {id, "beta", -1, ""};
    thrd_t a, b;
    expect(thrd_create(&a, &ask, &first), thrd_success, "first thread");
    /* Lets alpha go out first while its delayed answer is still pending, so answers matched to the
       wrong request would show up as swapped names. */
    qlinkCliSleep(50);
    expect(thrd_create(&b, &ask, &second), thrd_success, "second thread");
    thrd_join(a, NULL);
    thrd_join(b, NULL);
    expect(first.status, 0, "first request");
    expect(second.status, 0, "second request");
    expect(strstr(first.answer, "alpha") != NULL, 1, "the first answer goes to the first request");
    expect(strstr(second.answer, "beta") != NULL, 1, "the second answer goes to the second request");
}

/* A request waiting when quit comes ends at once with 2. */
static void quitEndsWaits(void)
{
    /* No login has the id 4242, so this request has nothing to answer it and stays waiting until
       quit or its time limit. */
    struct Asker waiting = {4242, "hello", -1, ""};
    thrd_t t;
    const unsigned start = qlinkCliTicks();
    expect(thrd_create(&t, &ask, &waiting), thrd_success, "waiting thread");
    /* Gives the thread time to enter its wait; if quit came first, the request would find no
       context and answer 1 instead of 2. */
    qlinkCliSleep(100);
    q_link_quit();
    thrd_join(t, NULL);
    expect(waiting.status, 2, "the wait ends with 2");
    /* A wait that runs out also answers 2, so only the elapsed time shows that quit ended it. The
       unsigned difference stays right when the tick count wraps. */
    expect(qlinkCliTicks() - start < 5000, 1, "quit ends the wait before its 6000 ms");
}

/* Everything but free and the reference counts answers 1 without a context. */
static void withoutContext(const char *when)
{
    char what[128];
    int id = 77;
    /* Serves as a marker that is only compared, not written through or freed: out must still point
       at when after all the refused calls. */
    char *out = (char *)when;
    q_link_media_record *record = NULL;
    q_link_picture *picture = NULL;
/* Builds the message from the text of the call before making it, for example "before init:
   q_link_logout(1000)". */
#define NONE(call) (snprintf(what, sizeof what, "%s: %s", when, #call), expect(call, 1, what))
    NONE(q_link_login(&id, "{}"));
    NONE(q_link_logout(1000));
    NONE(q_link_request(1000, "{}", &out));
    NONE(q_link_discover_open("{}"));
    NONE(q_link_discover_close());
    NONE(q_link_discover_run(1));
    NONE(q_link_discover_get_devs(&out));
    NONE(q_link_discover_request("{}", &out));
    NONE(q_link_md_add_listener("x", &listen, NULL));
    NONE(q_link_md_remove_listener("x"));
    NONE(q_link_md_clear(1, 2, 3, 4));
    NONE(q_link_md_get(1, 2, 3, 4, &record));
    NONE(q_link_dec_open(1, NULL));
    NONE(q_link_dec_close(1));
    NONE(q_link_dec_bind(1, 1000, 0, 0, 0));
    NONE(q_link_dec_unbind(1));
    NONE(q_link_dec_get_md_data(1, &picture));
#undef NONE
    expect(out == (char *)when, 1, "out text untouched without a context");
    expect(q_link_md_buf_add(NULL), 0, "q_link_md_buf_add(NULL)");
    expect(q_link_md_buf_sub(NULL), 0, "q_link_md_buf_sub(NULL)");
    expect(q_link_dec_free_md_data(NULL), 3, "q_link_dec_free_md_data(NULL)");
    q_link_free(NULL);
}

int main(int argc, char **argv)
{
    /* Wrong usage exits with 2, apart from the 1 that stands for failed checks. */
    if (argc != 3)
        return 2;
    q_link_quit(); /* no context: nothing */
    withoutContext("before init");

    expect(q_link_init(NULL), 0, "init");
    expect(q_link_init("again"), 1, "second init");

    char login[256];
    /* The port goes into the JSON as given, without quotes, so PORT must be a plain number. */
    snprintf(login, sizeof login,
             "{\"ip\":\"127.0.0.1\",\"port\":%s,\"login\":{\"username\":\"vesko\",\"passwd\":\"807391\"}}", argv[1]);
    int id = -1;
    expect(q_link_login(&id, login), 0, "login");
    expect(id, 1000, "first login id");

    char *out = NULL;
    expect(q_link_request(id, "{\"cmd\":\"hello\"}", &out), 0, "request hello");
    expect(out && strstr(out, "\"hello\"") != NULL, 1, "hello answer text");
    q_link_free(out);

    char status[128];
    snprintf(status, sizeof status, "{\"cmd\":\"status_connect\",\"status_connect\":[\"%d\",\"4242\"]}", id);
    out = NULL;
    expect(q_link_request(0, status, &out), 0, "status_connect");
    char doing[64];
    snprintf(doing, sizeof doing, "\"%d\":\"doing\"", id);
    expect(out && strstr(out, doing) && strstr(out, "\"4242\":\"none\""), 1, "status_connect text");
    q_link_free(out);

    /* Points out at a known buffer so that the check after the failed request can tell whether the
       link wrote to it. */
    out = (char *)status;
    const unsigned start = qlinkCliTicks();
    expect(q_link_request(4242, "{\"cmd\":\"hello\"}", &out), 2, "request to an id never logged in");
    const unsigned waited = qlinkCliTicks() - start;
    /* 6000 ms of the command thread's clock, which trails the tick count by
     * up to one of its passes (longer on a loaded machine). */
    expect(waited >= 5000 && waited < 60000, 1, "waited 6000 ms");
    expect(out == (char *)status, 1, "out text untouched on 2");

    out = NULL;
    expect(q_link_request(0, "{\"cmd\":\"upgrade\"}", &out), 1, "upgrade without a path");
    q_link_free(out);

    /* Discovery without opening its socket (that runs in the test namespace). */
    expect(q_link_discover_run(256), 0, "discover_run");
    out = NULL;
    expect(q_link_discover_get_devs(&out), 0, "discover_get_devs");
    expect(out && strcmp(out, "{}") == 0, 1, "no device heard");
    q_link_free(out);
    out = NULL;
    expect(q_link_discover_request("{}", &out), 4097, "discover_request unsupported");
    q_link_free(out);
    expect(q_link_discover_close(), 0, "discover_close");

    expect(q_link_md_add_listener("mine", &listen, NULL), 0, "add listener");
    expect(q_link_md_add_listener("mine", &listen, NULL), 1, "add listener twice");
    expect(q_link_md_remove_listener("mine"), 0, "remove listener");
    expect(q_link_md_remove_listener("mine"), 1, "remove unknown listener");
    /* Names that agree in their first 64 characters are one name. */
    const char *long1 = "listener-0123456789012345678901234567890123456789012345678901234-one";
    /* "listener-" has 9 characters and the digits after it 55, so the two names first differ after
       character 64. */
    const char *long2 = "listener-0123456789012345678901234567890123456789012345678901234-two";
    expect(q_link_md_add_listener(long1, &listen, NULL), 0, "add a long name");
    expect(q_link_md_add_listener(long2, &listen, NULL), 1, "the same first 64 characters");
    expect(q_link_md_remove_listener(long2), 0, "removed by its first 64 characters");
    q_link_media_record *record = NULL;
    expect(q_link_md_get(id, 0, 0, 0, &record), 5, "md_get without a still");
    expect(q_link_md_clear(id, 0, 0, 0), 5, "md_clear without a still");
    expect(q_link_md_buf_add(NULL), 0, "md_buf_add(NULL)");

    q_link_picture *picture = NULL;
    expect(q_link_dec_open(5, "{\"pix_fmt\":\"rgb888\"}"), 0, "dec_open");
    expect(q_link_dec_open(5, NULL), 4, "dec_open twice");
    expect(q_link_dec_open(6, "not json"), 0, "dec_open with bad options");
    expect(q_link_dec_bind(5, 1000, 0, 0, 0), 0, "dec_bind");
    /* Decoder 5 already holds the listener name made of login id 1000 and the keys 0, 0, 0. A
       second decoder on that stream is refused with 1, as is a plain listener of that name, while
       decoder 5 may bind again. */
    expect(q_link_dec_bind(6, 1000, 0, 0, 0), 1, "second decoder on _q_link_1000000");
    expect(q_link_md_add_listener("_q_link_1000000", &listen, NULL), 1, "the binding's listener name");
    expect(q_link_dec_bind(5, 1000, 0, 0, 0), 0, "re-binding");
    expect(q_link_dec_unbind(6), 0, "dec_unbind unbound");
    expect(q_link_dec_unbind(77), 4, "dec_unbind not open");
    expect(q_link_dec_bind(77, 1, 0, 0, 0), 4, "dec_bind not open");
    expect(q_link_dec_get_md_data(5, &picture), 5, "no picture yet");
    expect(q_link_dec_get_md_data(77, &picture), 4, "get from a key not open");
    expect(q_link_dec_close(5), 0, "dec_close");
    /* Decoder 5 was closed while still bound; the name can be taken again only if closing also
       undid the binding. */
    expect(q_link_md_add_listener("_q_link_1000000", &listen, NULL), 0, "closing removed the listener");
    expect(q_link_dec_close(6), 0, "dec_close 6");
    expect(q_link_dec_close(77), 0, "dec_close not open");

    requestsFromTwoThreads(id);
    stills(id, argv[2]);

    expect(q_link_logout(id), 0, "logout");
    int second = -1;
    expect(q_link_login(&second, login), 0, "second login");
    /* Ids are not reused: 1000 was logged out just before, yet the next login gets 1001. */
    expect(second, 1001, "second login id");
    quitEndsWaits();
    withoutContext("after quit");
    q_link_quit();
    printf("done %d\n", g_checks);
    return g_failed ? 1 : 0;
}
