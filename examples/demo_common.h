/* What the demos share: opening the library and registering the task,
 * printing bytes in hexadecimal, and reporting a failure with the error
 * queue's text. */
#ifndef DRAVIK_DEMO_COMMON_H
#define DRAVIK_DEMO_COMMON_H

#include <stdio.h>

#include "dravik/interface.h"
#include "platform/sim.h"

static struct DravikIFace *I;

static int demo_print_line(const char *line, size_t length, void *user) {
    (void)user;
    fprintf(stderr, "  %.*s\n", (int)length, line);
    return 1;
}

/* Prints what went wrong and, when the error queue holds something, its
 * text; returns 0. */
static int fail(const char *what) {
    fprintf(stderr, "%s failed%s\n", what, DRAVIK_CALL(I, ERR_peek_oldest_code) ? ":" : "");
    DRAVIK_CALL(I, ERR_print_queue_cb, demo_print_line, NULL);
    return 0;
}

static void hex(const char *label, const unsigned char *p, size_t n) {
    printf("%-26s ", label);
    for (size_t i = 0; i < n; i++) printf("%02x", p[i]);
    printf("\n");
}

struct demo_session {
    struct ExecIFace *exec;
    struct Library *base;
};

/* Opens the library, takes its main interface into I and registers the
 * task; 0 (with the reason printed) when any step fails. */
static int demo_open(struct demo_session *s, int *err) {
    /* Lines in order with the failure reports of standard error, also
     * through a pipe. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    s->exec = sim_exec();
    s->base = s->exec->OpenLibrary(s->exec, DRAVIK_LIBRARY_NAME, 5);
    if (!s->base) {
        fprintf(stderr, "cannot open %s (set DRAVIK_LIBS to its directory)\n", DRAVIK_LIBRARY_NAME);
        return 0;
    }
    I = (struct DravikIFace *)s->exec->GetInterface(s->exec, s->base, "main", 1, NULL);
    struct TagItem tags[] = {{TASKTAG_ErrnoLocation, (uintptr_t)err}, {TAG_DONE, 0}};
    if (!I || DRAVIK_CALL(I, RegisterTaskTagList, tags) != 0) {
        fprintf(stderr, "cannot register with %s\n", DRAVIK_LIBRARY_NAME);
        return 0;
    }
    return 1;
}

static void demo_close(struct demo_session *s) {
    DRAVIK_CALL(I, UnregisterTaskTagList, NULL);
    s->exec->DropInterface(s->exec, (struct Interface *)I);
    s->exec->CloseLibrary(s->exec, s->base);
}

#endif
