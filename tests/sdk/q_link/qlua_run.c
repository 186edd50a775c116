/* qlua-run: one Lua host environment from the C header alone. The lookup
 * serves <root>/<module path>.lua by module name ("a.b" is a/b.lua); the
 * entry module is loaded, its setup and init get the argument text, timer
 * passes run at the given ticks (the first is the first pass), then quit.
 *
 *   qlua-run [--root DIR] [--ticks T0,T1,...] [--arg TEXT] [--net]
 *            [--clock-scale S] ENTRY
 *
 * --net also preloads the network modules (l_skdr_x, l_ncm_x, l_net_x), and
 * the discovery modules (l_discover, l_broadcast_cli, l_broadcast_ser).
 * --clock-scale runs the platform clock (sleeps, waits, tick count) with one
 * clock millisecond lasting S real ones (0.001 to 1).
 * ENTRY is a module name, or a path ending in ".lua" whose folder is the
 * root unless --root names one. Exit status 0 when the entry module loaded. */

#include "qlink_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kMaxScripts = 256, kMaxTicks = 1024 };

static const char *g_root = ".";

static struct {
    char *name;
    char *text;
    size_t size;
} g_scripts[kMaxScripts];
static int g_scriptCount;

static int isSafeName(const char *name)
{
    if (!*name || strchr(name, '/') || strchr(name, '\\') || name[0] == '.')
        return 0;
    for (const char *p = name; *p; ++p) {
        if (p[0] == '.' && (p[1] == '.' || p[1] == 0))
            return 0;
    }
    return 1;
}

static char *readWhole(const char *path, size_t *size)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return NULL;
    char *text = NULL;
    size_t length = 0;
    size_t capacity = 0;
    for (;;) {
        if (length == capacity) {
            capacity = capacity ? capacity * 2 : 4096;
            char *grown = realloc(text, capacity);
            if (!grown) {
                free(text);
                fclose(file);
                return NULL;
            }
            text = grown;
        }
        size_t n = fread(text + length, 1, capacity - length, file);
        if (n == 0)
            break;
        length += n;
    }
    fclose(file);
    *size = length;
    return text;
}

static size_t lookup(const char *name, const char **text)
{
    for (int i = 0; i < g_scriptCount; ++i) {
        if (strcmp(g_scripts[i].name, name) == 0) {
            *text = g_scripts[i].text;
            return g_scripts[i].size;
        }
    }
    if (!isSafeName(name) || g_scriptCount == kMaxScripts)
        return 0;
    size_t pathLength = strlen(g_root) + strlen(name) + 6;
    char *path = malloc(pathLength);
    if (!path)
        return 0;
    snprintf(path, pathLength, "%s/%s.lua", g_root, name);
    for (char *p = path + strlen(g_root) + 1; *p; ++p) {
        if (*p == '.' && strcmp(p, ".lua") != 0)
            *p = '/';
    }
    size_t size = 0;
    char *script = readWhole(path, &size);
    free(path);
    if (!script || size == 0) {
        free(script);
        return 0;
    }
    char *copy = malloc(strlen(name) + 1);
    if (!copy) {
        free(script);
        return 0;
    }
    strcpy(copy, name);
    g_scripts[g_scriptCount].name = copy;
    g_scripts[g_scriptCount].text = script;
    g_scripts[g_scriptCount].size = size;
    ++g_scriptCount;
    *text = script;
    return size;
}

static int parseTicks(const char *list, uint32_t *ticks)
{
    int count = 0;
    const char *p = list;
    while (*p && count < kMaxTicks) {
        char *end = NULL;
        unsigned long long value = strtoull(p, &end, 0);
        if (end == p)
            return -1;
        ticks[count++] = (uint32_t)value;
        p = *end == ',' ? end + 1 : end;
        if (*end && *end != ',')
            return -1;
    }
    return count;
}

void qluaRunSetClockScale(double scale);

int main(int argc, char **argv)
{
    static uint32_t ticks[kMaxTicks];
    int tickCount = 0;
    const char *arg = "";
    const char *entry = NULL;
    int rootGiven = 0;
    int withNet = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            g_root = argv[++i];
            rootGiven = 1;
        } else if (strcmp(argv[i], "--ticks") == 0 && i + 1 < argc) {
            tickCount = parseTicks(argv[++i], ticks);
            if (tickCount < 0) {
                fprintf(stderr, "qlua-run: bad tick list\n");
                return 2;
            }
        } else if (strcmp(argv[i], "--net") == 0) {
            withNet = 1;
        } else if (strcmp(argv[i], "--clock-scale") == 0 && i + 1 < argc) {
            char *end = NULL;
            const double scale = strtod(argv[++i], &end);
            if (*end || !(scale >= 0.001 && scale <= 1)) {
                fprintf(stderr, "qlua-run: bad clock scale\n");
                return 2;
            }
            qluaRunSetClockScale(scale);
        } else if (strcmp(argv[i], "--arg") == 0 && i + 1 < argc) {
            arg = argv[++i];
        } else {
            entry = argv[i];
        }
    }
    if (!entry) {
        fprintf(stderr, "usage: qlua-run [--root DIR] [--ticks T0,T1,...] [--arg TEXT] [--net] "
                        "[--clock-scale S] ENTRY\n");
        return 2;
    }

    static char module[1024];
    size_t length = strlen(entry);
    if (length > 4 && strcmp(entry + length - 4, ".lua") == 0) {
        const char *slash = strrchr(entry, '/');
        static char root[1024];
        if (!rootGiven) {
            size_t rootLength = slash ? (size_t)(slash - entry) : 1;
            snprintf(root, sizeof root, "%.*s", (int)rootLength, slash ? entry : ".");
            g_root = root;
        }
        const char *base = slash ? slash + 1 : entry;
        snprintf(module, sizeof module, "%.*s", (int)(strlen(base) - 4), base);
    } else {
        snprintf(module, sizeof module, "%s", entry);
    }

    clua_env *env = qlink_env_create(&lookup);
    if (!env) {
        fprintf(stderr, "qlua-run: no environment\n");
        return 2;
    }
    if (withNet) {
        qlink_env_add_preload_hook(env, &qlink_preload_net);
        qlink_env_add_preload_hook(env, &qlink_preload_discovery);
    }
    qlink_env_set_tick(env, tickCount > 0 ? ticks[0] : 0);
    int status = qlink_env_bootstrap(env, module) == 0 ? 0 : 1;
    if (status == 0) {
        qlink_env_call(env, QLINK_ENTRY_SETUP, arg, NULL);
        qlink_env_call(env, QLINK_ENTRY_INIT, arg, NULL);
        for (int i = 0; i < tickCount; ++i)
            qlink_env_timer_pass(env, ticks[i], i == 0);
        qlink_env_call(env, QLINK_ENTRY_QUIT, NULL, NULL);
    }
    fflush(stdout);
    qlink_env_destroy(env);
    for (int i = 0; i < g_scriptCount; ++i) {
        free(g_scripts[i].name);
        free(g_scripts[i].text);
    }
    return status;
}
