// The calling task's error queue as the error texts and the initialisation
// read it (see internal/init_rt.h).

#include "internal/init_rt.h"

#include "internal/area.h"
#include "internal/err_block.h"

// ---- the error queue ------------------------------------------------------------

uint32_t vnr_rt_err_take_oldest_all(const char **file, int *line, const char **func,
                                    const char **data, int *flags) {
    vnr_err_block &e = vnr_g().err;
    if (e.top == e.bottom) return 0;
    e.bottom = (e.bottom + 1) % 16;
    const vnr_err_seam_entry &x = e.ring[e.bottom];
    if (file) *file = x.file ? x.file : "";
    if (line) *line = x.line;
    if (func) *func = x.func ? x.func : "";
    if (data) *data = "";
    if (flags) *flags = 0;
    return x.code;
}

int vnr_rt_err_shelve(void **saved) {
    *saved = nullptr;
    return 1;
}

void vnr_rt_err_unshelve(void *) {}
