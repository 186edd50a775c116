/* Drives liborvikcam.so through its C header only, one command per run:
 *   flags              prints DllgetPrivateFlag() in hex
 *   put VALUE MASK     DllputPrivateFlag, then prints the result and the flag word
 *   appname null|empty|long|TEXT   DllAppName, prints its result
 *   models             prints the number of records before Orvikcam_all_Model's null
 *   model VID PID      Orvikcam_get_Model: "null", or the record's index in
 *                      Orvikcam_all_Model and the 64-bit word at byte offset 8 in hex
 *   names PUTID NAME GETID   DllputName, then DllgetName: both results in hex
 *                      and the name read
 *   st4 OP...          the guide port: c1 / c0 (DllST4Connect), g:DIR:MS
 *                      (DllST4PlusGuide), s (DllST4PlusGuideState); one
 *                      result per operation, space-separated
 *   getname PUTID NAME GETID   DllputName, then Orvikcam_get_Name ("null": a null
 *                      name buffer): both results in hex and the name read
 *   texts              the library-wide texts, one a line (UTF-16 as ASCII)
 *   defae              DllGetDefAE with both, then with null pointers
 *   level N...         Orvikcam_log_Level for each N: the results, then the flag word
 *   logfile PATH...    Orvikcam_log_File for each PATH ("null": a null path), then
 *                      log level 2 and one call line through DllputName
 *   modelname PID      the display name of the model of product id PID (hex)
 *   enum               Orvikcam_EnumV2 without a list (the count), then one
 *                      "name|id" line per entry; then "v1 N ok|bad" for
 *                      Orvikcam_Enum (same ids, first-generation pointers)
 *   stack ID           DllDumpStack into 16 buffers of 512 characters: one
 *                      line per text written, "untouched" when none
 *   replug ID [LOG]    Orvikcam_Replug: its result in hex; with LOG the SDK's
 *                      log at debug level goes to that file */
#include "orvikcam.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void printWide(const char16_t *text)
{
    if (!text) {
        printf("(null)\n");
        return;
    }
    while (*text)
        putchar(*text < 128 ? (int)*text : '?'), ++text;
    putchar('\n');
}

static void toWide(const char *text, char16_t *wide, size_t size)
{
    size_t i;
    for (i = 0; text[i] && i + 1 < size; ++i)
        wide[i] = (char16_t)(unsigned char)text[i];
    wide[i] = 0;
}

int main(int argc, char **argv)
{
    if (argc >= 5 && strcmp(argv[1], "getname") == 0) {
        char16_t put[64], get[64];
        char name[64];
        toWide(argv[2], put, 64);
        toWide(argv[4], get, 64);
        memset(name, 0, sizeof name);
        HRESULT a = DllputName(put, argv[3]);
        HRESULT b = Orvikcam_get_Name(get, strcmp(argv[3], "null") == 0 ? NULL : name);
        printf("%x %x %s\n", (unsigned)a, (unsigned)b, name);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "texts") == 0) {
        printWide(Orvikcam_Version());
        printf("%s\n", DllVersion());
        printWide(DllCompany());
        printWide(DllCamName());
        printf("%s\n", DllMmgrName() == DllCamName() ? "same" : "differs");
        printf("%s\n", DllPrefix());
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "defae") == 0) {
        unsigned time = 1;
        unsigned short gain = 1;
        HRESULT a = DllGetDefAE(&time, &gain);
        HRESULT b = DllGetDefAE(NULL, NULL);
        printf("%x %u %u %x\n", (unsigned)a, time, (unsigned)gain, (unsigned)b);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "level") == 0) {
        int i;
        for (i = 2; i < argc; ++i)
            printf("%x ", (unsigned)Orvikcam_log_Level((unsigned)strtoul(argv[i], NULL, 0)));
        printf("%x\n", DllgetPrivateFlag());
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "logfile") == 0) {
        char16_t path[4096];
        int i;
        for (i = 2; i < argc; ++i) {
            toWide(argv[i], path, sizeof path / sizeof path[0]);
            printf("%x ", (unsigned)Orvikcam_log_File(strcmp(argv[i], "null") == 0 ? NULL : path));
        }
        Orvikcam_log_Level(2);
        DllputName(u"9-ffff", "x");
        printf("%x\n", DllgetPrivateFlag());
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "flags") == 0) {
        printf("%x\n", DllgetPrivateFlag());
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "put") == 0) {
        HRESULT hr = DllputPrivateFlag((unsigned)strtoul(argv[2], NULL, 0),
                                       (unsigned)strtoul(argv[3], NULL, 0));
        printf("%x %x\n", (unsigned)hr, DllgetPrivateFlag());
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "appname") == 0) {
        HRESULT hr;
        if (strcmp(argv[2], "null") == 0) {
            hr = DllAppName(NULL);
        } else if (strcmp(argv[2], "empty") == 0) {
            hr = DllAppName("");
        } else if (strcmp(argv[2], "long") == 0) {
            char *text = malloc(301);
            if (!text)
                return 1;
            memset(text, 'a', 300);
            text[300] = '\0';
            hr = DllAppName(text);
            free(text);
        } else {
            hr = DllAppName(argv[2]);
        }
        printf("%x\n", (unsigned)hr);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "models") == 0) {
        const OrvikcamModel *const *all = Orvikcam_all_Model();
        int n = 0;
        while (all[n])
            ++n;
        printf("%d\n", n);
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "model") == 0) {
        const OrvikcamModel *m = Orvikcam_get_Model((unsigned short)strtoul(argv[2], NULL, 0),
                                                    (unsigned short)strtoul(argv[3], NULL, 0));
        if (!m) {
            printf("null\n");
            return 0;
        }
        const OrvikcamModel *const *all = Orvikcam_all_Model();
        int index = 0;
        while (all[index] && all[index] != m)
            ++index;
        uint64_t flags;
        memcpy(&flags, (const char *)m + 8, sizeof flags);
        printf("%d %llx\n", all[index] ? index : -1, (unsigned long long)flags);
        return offsetof(OrvikcamModel, flags) == 8 && flags == m->flags ? 0 : 1;
    }
    if (argc >= 5 && strcmp(argv[1], "names") == 0) {
        char16_t put[64], get[64];
        size_t i;
        for (i = 0; argv[2][i] && i < 63; ++i)
            put[i] = (char16_t)(unsigned char)argv[2][i];
        put[i] = 0;
        for (i = 0; argv[4][i] && i < 63; ++i)
            get[i] = (char16_t)(unsigned char)argv[4][i];
        get[i] = 0;
        char name[64];
        memset(name, 0, sizeof name);
        HRESULT a = DllputName(put, argv[3]);
        HRESULT b = DllgetName(get, name);
        printf("%x %x %s\n", (unsigned)a, (unsigned)b, name);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "st4") == 0) {
        int i;
        for (i = 2; i < argc; ++i) {
            const char *op = argv[i];
            unsigned dir = 0, ms = 0;
            if (strcmp(op, "c1") == 0 || strcmp(op, "c0") == 0)
                printf(i > 2 ? " %d" : "%d", DllST4Connect(op[1] == '1'));
            else if (strcmp(op, "s") == 0)
                printf(i > 2 ? " %d" : "%d", DllST4PlusGuideState());
            else if (sscanf(op, "g:%u:%u", &dir, &ms) == 2)
                printf(i > 2 ? " %d" : "%d", DllST4PlusGuide(dir, ms));
            else
                return 2;
        }
        printf("\n");
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "modelname") == 0) {
        const OrvikcamModel *m = Orvikcam_get_Model(0x0547, (unsigned short)strtoul(argv[2], NULL, 16));
        printWide(m ? m->displayName : NULL);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "enum") == 0) {
        static OrvikcamDevice list[128];
        static OrvikcamDeviceV1 first[128];
        const OrvikcamModel *const *all = Orvikcam_all_Model();
        int i, n, ok = 1;
        printf("%d\n", Orvikcam_EnumV2(NULL));
        n = Orvikcam_EnumV2(list);
        for (i = 0; i < n; ++i) {
            const char16_t *c;
            for (c = list[i].displayName; *c; ++c)
                putchar(*c < 128 ? (int)*c : '?');
            putchar('|');
            printWide(list[i].id);
        }
        if (Orvikcam_Enum(first) != n)
            ok = 0;
        for (i = 0; i < n && ok; ++i) {
            int k = 0;
            while (all[k] && all[k] != list[i].model)
                ++k;
            ok = memcmp(first[i].id, list[i].id, sizeof first[i].id) == 0 &&
                 first[i].model == (all[k] ? &all[k]->compact : NULL);
        }
        printf("v1 %d %s\n", n, ok ? "ok" : "bad");
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "stack") == 0) {
        static char16_t buffers[ORVIKCAM_STACK_LEVELS][ORVIKCAM_STACK_TEXT];
        char16_t *texts[ORVIKCAM_STACK_LEVELS];
        char16_t id[256];
        int i, any = 0;
        for (i = 0; i < ORVIKCAM_STACK_LEVELS; ++i) {
            buffers[i][0] = '?';
            buffers[i][1] = 0;
            texts[i] = buffers[i];
        }
        toWide(argv[2], id, 256);
        DllDumpStack(id, texts);
        for (i = 0; i < ORVIKCAM_STACK_LEVELS; ++i) {
            if (buffers[i][0] == '?' && buffers[i][1] == 0)
                continue;
            any = 1;
            printWide(buffers[i]);
        }
        if (!any)
            printf("untouched\n");
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "replug") == 0) {
        char16_t id[256];
        toWide(argv[2], id, 256);
        if (argc >= 4) {
            char16_t path[4096];
            toWide(argv[3], path, sizeof path / sizeof path[0]);
            Orvikcam_log_Level(2);
            Orvikcam_log_File(path);
        }
        printf("%x\n", (unsigned)Orvikcam_Replug(id));
        return 0;
    }
    fprintf(stderr, "usage: orvikcam-cli flags|put VALUE MASK|appname null|empty|long|TEXT|models|model VID PID|names PUTID NAME GETID|st4 OP...|getname PUTID NAME GETID|texts|defae|level N...|logfile PATH...|enum|stack ID|replug ID [LOG]\n");
    return 2;
}
