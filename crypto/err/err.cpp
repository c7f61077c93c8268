// Raising and reading errors: a small per-opener ring of the most recent
// entries.

#include "internal/err.h"
#include "internal/area.h"

namespace {

constexpr int kRing = 16;

vnr_err_seam_entry &newest() {
    vnr_err_block &e = vnr_g().err;
    return e.ring[e.top];
}

}  // namespace

extern "C" {

void ERR_start_entry(void) {
    vnr_err_block &e = vnr_g().err;
    e.top = (e.top + 1) % kRing;
    if (e.top == e.bottom) e.bottom = (e.bottom + 1) % kRing;
    e.ring[e.top] = {};
}

void ERR_set_location(const char *file, int line, const char *func) {
    vnr_err_seam_entry &n = newest();
    n.file = file;
    n.line = line;
    n.func = func;
}

void ERR_set_reason(int lib, int reason, const char *, ...) { newest().code = vnr_err_pack(lib, reason); }

uint32_t ERR_peek_oldest_code(void) {
    vnr_err_block &e = vnr_g().err;
    if (e.top == e.bottom) return 0;
    return e.ring[(e.bottom + 1) % kRing].code;
}

uint32_t ERR_take_oldest_code(void) {
    vnr_err_block &e = vnr_g().err;
    if (e.top == e.bottom) return 0;
    e.bottom = (e.bottom + 1) % kRing;
    return e.ring[e.bottom].code;
}

void ERR_clear_queue(void) {
    vnr_err_block &e = vnr_g().err;
    e.top = e.bottom = 0;
}

}  // extern "C"
