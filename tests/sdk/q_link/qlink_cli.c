/* qlink-cli: the link's exports from the command line, through q_link.h
 * alone (C11).
 *
 *   qlink-cli [--clock-scale S] login HOST PORT USER PASSWD [COUNT [LINGER]]
 *       COUNT logins (1 by default), each printing "status=S id=N" and the
 *       time it took ("ms=T", platform clock); the sessions are logged out,
 *       and the link stays up LINGER ms (0) before it quits.
 *   qlink-cli [--clock-scale S] request HOST PORT USER PASSWD JSON...
 *       one login, then each request: "status=S text=T"; id 0 when JSON
 *       starts with "0:".
 *   qlink-cli decode HOST PORT USER PASSWD [--pix_fmt F] [--frames N] [--idle MS]
 *                    [--set-stream WxH] OUT
 *       binds a decoder to (id, 0, 0, 0), sets the stream size when asked,
 *       opens the live stream and writes
 *       up to N pictures' pixel rows to OUT (planes Y, U, V for
 *       YUV420P_SEPARATE), polling every 15 ms until MS (10000) pass without
 *       a picture; "pictures=N size=WxH" (the last picture's size).
 *   qlink-cli store HOST PORT USER PASSWD OUT
 *       opens the still stream, waits up to 5000 ms for the still of
 *       (id, 0, 0, 0) and writes its body to OUT; "status=S bytes=N".
 *   qlink-cli [--clock-scale S] discover [--seconds N] STEP...
 *       discovery through its exports, one line per step: "open", "close",
 *       "run:N" (q_link_discover_run(N)), "wait:MS", "list" (the device
 *       list), "request:JSON"; each prints "STEP status=S[ text=T]".
 *       --seconds N stands for open run:1 wait:N*1000 list run:0 close.
 *   qlink-cli [--clock-scale S] upgrade [--twice] HOST PORT FILE [POLL_MS [LIMIT_MS]]
 *       starts an upload ("upgrade status=S text=T"; with --twice the same
 *       request once more, "again status=S"), then asks "status_upgrade"
 *       every POLL_MS (5) until "done" or LIMIT_MS (120000) and prints
 *       "progress=P status=X" whenever either changes.
 *   qlink-cli [--clock-scale S] upgrade-status
 *       "status_upgrade" once: "status=S text=T".
 * Exit status 0 when every step answered as printed, 2 on bad arguments. */

#include "q_link.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

void qlinkCliSetClockScale(double scale);
unsigned qlinkCliTicks(void);
void qlinkCliSleep(unsigned ms);

static int usage(void)
{
    fprintf(stderr, "usage: qlink-cli [--clock-scale S] login|request|decode|store HOST PORT USER PASSWD ...\n");
    return 2;
}

static void loginText(char *out, size_t size, const char *host, const char *port, const char *user,
                      const char *password)
{
    /* A port that is not a number goes as a text, so the link refuses it. */
    char *end = NULL;
    strtol(port, &end, 10);
    const int numeric = *port && end && !*end;
    snprintf(out, size, "{\"ip\":\"%s\",\"port\":%s%s%s,\"cmd\":\"login\",\"login\":{\"username\":\"%s\",\"passwd\":\"%s\"}}",
             host, numeric ? "" : "\"", port, numeric ? "" : "\"", user, password);
}

static int doLogin(const char *text, int *id)
{
    const unsigned start = qlinkCliTicks();
    const int status = q_link_login(id, text);
    printf("status=%d id=%d ms=%u\n", status, *id, qlinkCliTicks() - start);
    fflush(stdout);
    return status;
}

static int writePicture(FILE *out, const q_link_picture *picture)
{
    if (picture->format == 6) {
        const int widths[3] = {picture->width, picture->width / 2, picture->width / 2};
        const int heights[3] = {picture->height, picture->height / 2, picture->height / 2};
        for (int plane = 0; plane < 3; ++plane)
            for (int row = 0; row < heights[plane]; ++row)
                if (fwrite(picture->planes[plane].data + (size_t)row * (size_t)picture->planes[plane].stride, 1,
                           (size_t)widths[plane], out) != (size_t)widths[plane])
                    return -1;
        return 0;
    }
    const int bytes = picture->format == 3 || picture->format == 43 ? 3 : 4;
    for (int row = 0; row < picture->height; ++row)
        if (fwrite(picture->planes[0].data + (size_t)row * (size_t)picture->planes[0].stride, 1,
                   (size_t)(picture->width * bytes), out) != (size_t)(picture->width * bytes))
            return -1;
    return 0;
}

static int openStream(int id, int idx)
{
    char request[96];
    snprintf(request, sizeof request, "{\"cmd\":\"open_stream\",\"chnn\":0,\"idx\":%d}", idx);
    char *answer = NULL;
    const int status = q_link_request(id, request, &answer);
    q_link_free(answer);
    return status;
}

static int decode(int id, const char *pixFmt, int frames, unsigned idleMs, const char *size, const char *path)
{
    char options[128];
    snprintf(options, sizeof options, "{\"pix_fmt\":\"%s\"}", pixFmt);
    FILE *out = fopen(path, "wb");
    if (!out)
        return 1;
    int status = q_link_dec_open(1, options);
    if (status == 0)
        status = q_link_dec_bind(1, id, 0, 0, 0);
    if (status == 0 && size) {
        char request[128];
        snprintf(request, sizeof request,
                 "{\"cmd\":\"set_stream\",\"chnn\":0,\"idx\":0,\"fmt\":\"h264\",\"wh\":\"%s\",\"bitrate\":1000000}",
                 size);
        char *answer = NULL;
        status = q_link_request(id, request, &answer);
        q_link_free(answer);
    }
    if (status == 0)
        status = openStream(id, 0);
    int got = 0, width = 0, height = 0;
    unsigned idle = 0;
    while (status == 0 && got < frames && idle < idleMs) {
        q_link_picture *picture = NULL;
        if (q_link_dec_get_md_data(1, &picture) == 0) {
            if (writePicture(out, picture) != 0)
                status = 1;
            width = picture->width;
            height = picture->height;
            q_link_dec_free_md_data(picture);
            ++got;
            idle = 0;
            continue;
        }
        qlinkCliSleep(15);
        idle += 15;
    }
    q_link_dec_close(1);
    fclose(out);
    printf("pictures=%d size=%dx%d\n", got, width, height);
    return status;
}

static int store(int id, const char *path)
{
    q_link_media_record *record = NULL;
    int status = openStream(id, 64);
    if (status == 0)
        status = 5;
    for (unsigned waited = 0; waited < 5000 && status == 5; waited += 10) {
        status = q_link_md_get(id, 0, 0, 0, &record);
        if (status == 5)
            qlinkCliSleep(10);
    }
    long bytes = 0;
    if (status == 0) {
        FILE *out = fopen(path, "wb");
        bytes = record->end - record->body_start;
        if (!out || fwrite(record->buffer + record->body_start, 1, (size_t)bytes, out) != (size_t)bytes)
            status = 1;
        if (out)
            fclose(out);
        q_link_md_buf_sub(record);
    }
    printf("status=%d bytes=%ld\n", status, bytes);
    return status;
}

static void printAnswer(const char *step, int status, const char *text)
{
    printf("%s status=%d", step, status);
    if (text)
        printf(" text=%s", text);
    printf("\n");
    fflush(stdout);
}

static int discoverStep(const char *step)
{
    char *text = NULL;
    int status = 0;
    if (strcmp(step, "open") == 0) {
        status = q_link_discover_open("{}");
    } else if (strcmp(step, "close") == 0) {
        status = q_link_discover_close();
    } else if (strncmp(step, "run:", 4) == 0) {
        status = q_link_discover_run(atoi(step + 4));
    } else if (strncmp(step, "wait:", 5) == 0) {
        qlinkCliSleep((unsigned)atoi(step + 5));
        return 0;
    } else if (strcmp(step, "list") == 0) {
        status = q_link_discover_get_devs(&text);
    } else if (strncmp(step, "request:", 8) == 0) {
        status = q_link_discover_request(step + 8, &text);
    } else {
        return usage();
    }
    printAnswer(step, status, text);
    q_link_free(text);
    return 0;
}

static int discover(int argc, char **argv, int i)
{
    if (q_link_init(NULL) != 0)
        return 1;
    int failed = 0;
    for (; i < argc && !failed; ++i) {
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            char wait[32];
            snprintf(wait, sizeof wait, "wait:%d", atoi(argv[++i]) * 1000);
            const char *steps[] = {"open", "run:1", wait, "list", "run:0", "close"};
            for (size_t n = 0; n < sizeof steps / sizeof steps[0] && !failed; ++n)
                failed = discoverStep(steps[n]);
        } else {
            failed = discoverStep(argv[i]);
        }
    }
    q_link_quit();
    return failed;
}

/* The member's value as a string or number, copied into out. */
static void jsonMember(const char *text, const char *name, char *out, size_t size)
{
    char key[64];
    snprintf(key, sizeof key, "\"%s\":", name);
    const char *at = text ? strstr(text, key) : NULL;
    out[0] = 0;
    if (!at)
        return;
    at += strlen(key);
    if (*at == '"')
        ++at;
    size_t n = 0;
    while (at[n] && at[n] != '"' && at[n] != ',' && at[n] != '}' && n + 1 < size)
        ++n;
    memcpy(out, at, n);
    out[n] = 0;
}

static int upgrade(const char *host, const char *port, const char *path, unsigned pollMs, unsigned limitMs,
                   int twice)
{
    if (q_link_init(NULL) != 0)
        return 1;
    char request[4096];
    snprintf(request, sizeof request, "{\"cmd\":\"upgrade\",\"path\":\"%s\",\"ip\":\"%s\",\"port\":%s}", path, host,
             port);
    char *text = NULL;
    const int status = q_link_request(0, request, &text);
    printAnswer("upgrade", status, text);
    q_link_free(text);
    if (twice) {
        text = NULL;
        printAnswer("again", q_link_request(0, request, &text), NULL);
        q_link_free(text);
    }
    char last[128] = "";
    const unsigned start = qlinkCliTicks();
    while (qlinkCliTicks() - start < limitMs) {
        text = NULL;
        if (q_link_request(0, "{\"cmd\":\"status_upgrade\"}", &text) == 0) {
            char percentage[32], state[32], line[128];
            jsonMember(text, "percentage", percentage, sizeof percentage);
            jsonMember(text, "status", state, sizeof state);
            snprintf(line, sizeof line, "progress=%s status=%s", percentage, state);
            if (strcmp(line, last) != 0) {
                printf("%s\n", line);
                fflush(stdout);
                snprintf(last, sizeof last, "%s", line);
            }
            if (strcmp(state, "done") == 0) {
                q_link_free(text);
                break;
            }
        }
        q_link_free(text);
        qlinkCliSleep(pollMs);
    }
    q_link_quit();
    return status;
}

static int upgradeStatus(void)
{
    if (q_link_init(NULL) != 0)
        return 1;
    char *text = NULL;
    const int status = q_link_request(0, "{\"cmd\":\"status_upgrade\"}", &text);
    printf("status=%d text=%s\n", status, text ? text : "(none)");
    q_link_free(text);
    q_link_quit();
    return status;
}

int main(int argc, char **argv)
{
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "--clock-scale") == 0) {
        const double scale = atof(argv[i + 1]);
        if (scale < 0.001 || scale > 1)
            return usage();
        qlinkCliSetClockScale(scale);
        i += 2;
    }
    if (i < argc && strcmp(argv[i], "discover") == 0)
        return discover(argc, argv, i + 1);
    if (i < argc && strcmp(argv[i], "upgrade-status") == 0)
        return upgradeStatus();
    if (i < argc && strcmp(argv[i], "upgrade") == 0) {
        const int twice = i + 1 < argc && strcmp(argv[i + 1], "--twice") == 0;
        i += twice;
        if (argc - i < 4)
            return usage();
        return upgrade(argv[i + 1], argv[i + 2], argv[i + 3], argc - i > 4 ? (unsigned)atoi(argv[i + 4]) : 5,
                       argc - i > 5 ? (unsigned)atoi(argv[i + 5]) : 120000, twice);
    }
    if (argc - i < 5)
        return usage();
    const char *step = argv[i];
    char text[1024];
    loginText(text, sizeof text, argv[i + 1], argv[i + 2], argv[i + 3], argv[i + 4]);
    i += 5;
    if (q_link_init(NULL) != 0)
        return 1;
    int failed = 0;
    if (strcmp(step, "login") == 0) {
        const int count = i < argc ? atoi(argv[i]) : 1;
        const int linger = i + 1 < argc ? atoi(argv[i + 1]) : 0;
        for (int n = 0; n < count; ++n) {
            int id = 0;
            if (doLogin(text, &id) == 0)
                q_link_logout(id);
        }
        if (linger > 0)
            qlinkCliSleep((unsigned)linger);
    } else {
        int id = 0;
        if (doLogin(text, &id) != 0) {
            failed = 1;
        } else if (strcmp(step, "request") == 0) {
            for (; i < argc; ++i) {
                const char *json = argv[i];
                int target = id;
                if (strncmp(json, "0:", 2) == 0) {
                    target = 0;
                    json += 2;
                }
                char *answer = NULL;
                const int status = q_link_request(target, json, &answer);
                printf("status=%d text=%s\n", status, answer ? answer : "(none)");
                fflush(stdout);
                q_link_free(answer);
            }
        } else if (strcmp(step, "decode") == 0) {
            const char *pixFmt = "YUV420P_SEPARATE";
            int frames = 1;
            unsigned idleMs = 10000;
            const char *size = NULL;
            const char *path = NULL;
            for (; i < argc; ++i) {
                if (strcmp(argv[i], "--pix_fmt") == 0 && i + 1 < argc)
                    pixFmt = argv[++i];
                else if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
                    frames = atoi(argv[++i]);
                else if (strcmp(argv[i], "--set-stream") == 0 && i + 1 < argc)
                    size = argv[++i];
                else if (strcmp(argv[i], "--idle") == 0 && i + 1 < argc)
                    idleMs = (unsigned)atoi(argv[++i]);
                else
                    path = argv[i];
            }
            failed = path ? decode(id, pixFmt, frames, idleMs, size, path) != 0 : 1;
        } else if (strcmp(step, "store") == 0 && i < argc) {
            failed = store(id, argv[i]) != 0;
        } else {
            failed = 1;
        }
        q_link_logout(id);
    }
    q_link_quit();
    return failed;
}
