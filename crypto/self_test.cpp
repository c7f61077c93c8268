// Self-test event records and the per-context self-test and indicator
// callbacks.  Reports go to the application's callback, which may be 68k
// code, through the callback dispatch.

#include "dravik/self_test.h"

#include "internal/context.h"
#include "internal/frame.h"
#include "internal/self_test.h"
#include "internal/mem.h"

// Carries progress reports of a self-test to an application callback and keeps the callbacks
// registered per library context. A record is made with a callback and its argument, then begin,
// corrupt_byte and end each set the phase, rebuild the parameter array and call out. Without a
// callback those three do nothing. The setters and getters work on separate context parts and do
// not touch existing records.
struct vnr_self_test_st {
    const char *phase;
    const char *type;
    const char *desc;
    VNR_CALLBACK *cb;
    VNR_PARAM params[4];
    void *cb_arg;
};

namespace {

// The key texts are passed as the records' keys and never written.
void set_params(VNR_SELF_TEST *st) {
    // Three strings and the end marker fill all four slots, so another string needs a larger
    // array. With no callback n stays 0 and the marker lands in slot 0.
    size_t n = 0;
    if (st->cb) {
        st->params[n++] = VNR_PARAM_make_utf8_string("st-phase", const_cast<char *>(st->phase), 0);
        st->params[n++] = VNR_PARAM_make_utf8_string("st-type", const_cast<char *>(st->type), 0);
        st->params[n++] = VNR_PARAM_make_utf8_string("st-desc", const_cast<char *>(st->desc), 0);
    }
    st->params[n] = VNR_PARAM_make_end();
}

int report(VNR_SELF_TEST *st, const char *phase) {
    st->phase = phase;
    // The array must be rebuilt before each call, since it was filled from the earlier phase, type
    // and desc.
    set_params(st);
    return vnr_call(st->cb, static_cast<const VNR_PARAM *>(st->params), st->cb_arg);
}

VNR_SELF_TEST_CB *self_test_part(VNR_LIB_CTX *libctx) {
    return static_cast<VNR_SELF_TEST_CB *>(vnr_lib_ctx_get_data(libctx, VNR_LIB_CTX_PART_SELF_TEST_CALLBACK));
}

VNR_INDICATOR_CB *indicator_part(VNR_LIB_CTX *libctx) {
    return static_cast<VNR_INDICATOR_CB *>(vnr_lib_ctx_get_data(libctx, VNR_LIB_CTX_PART_INDICATOR_CALLBACK));
}

}  // namespace

// Zeroed memory means a new part starts with no callback set.
void *vnr_self_test_cb_new(VNR_LIB_CTX *) { return VNR_zalloc(sizeof(VNR_SELF_TEST_CB)); }
void vnr_self_test_cb_free(void *part) { VNR_free(part); }
void *vnr_indicator_cb_new(VNR_LIB_CTX *) { return VNR_zalloc(sizeof(VNR_INDICATOR_CB)); }
void vnr_indicator_cb_free(void *part) { VNR_free(part); }

extern "C" {

void VNR_SELF_TEST_set_callback(VNR_LIB_CTX *libctx, VNR_CALLBACK *cb, void *cbarg) {
    VNR_SELF_TEST_CB *part = self_test_part(libctx);
    if (!part) return;
    part->cb = cb;
    part->cbarg = cbarg;
}

void VNR_SELF_TEST_get_callback(VNR_LIB_CTX *libctx, VNR_CALLBACK **cb, void **cbarg) {
    VNR_SELF_TEST_CB *part = self_test_part(libctx);
    // A missing part reads as no callback, and either output pointer may be null to skip it.
    if (cb) *cb = part ? part->cb : nullptr;
    if (cbarg) *cbarg = part ? part->cbarg : nullptr;
}

void VNR_INDICATOR_set_callback(VNR_LIB_CTX *libctx, VNR_INDICATOR_CALLBACK *cb) {
    VNR_INDICATOR_CB *part = indicator_part(libctx);
    if (part) part->cb = cb;
}

void VNR_INDICATOR_get_callback(VNR_LIB_CTX *libctx, VNR_INDICATOR_CALLBACK **cb) {
    VNR_INDICATOR_CB *part = indicator_part(libctx);
    if (cb) *cb = part ? part->cb : nullptr;
}

VNR_SELF_TEST *VNR_SELF_TEST_new(VNR_CALLBACK *cb, void *cbarg) {
    auto *st = static_cast<VNR_SELF_TEST *>(VNR_zalloc(sizeof(VNR_SELF_TEST)));
    if (!st) return nullptr;
    st->cb = cb;
    st->cb_arg = cbarg;
    st->phase = "";
    st->type = "";
    st->desc = "";
    set_params(st);
    return st;
}

void VNR_SELF_TEST_free(VNR_SELF_TEST *st) {
    VNR_free(st);
}

void VNR_SELF_TEST_begin(VNR_SELF_TEST *st, const char *type, const char *desc) {
    if (!st || !st->cb) return;
    // Only the pointers are kept, so both strings must stay valid until the end report, which
    // passes them again.
    st->type = type;
    st->desc = desc;
    (void)report(st, VNR_SELF_TEST_PHASE_START);
}

int VNR_SELF_TEST_corrupt_byte(VNR_SELF_TEST *st, unsigned char *bytes) {
    if (!st || !st->cb) return 0;
    // A callback result of 0 asks for the corruption; any other leaves the bytes untouched.
    if (report(st, VNR_SELF_TEST_PHASE_CORRUPT) != 0) return 0;
    // Flips the lowest bit of the first byte, so 0x3c becomes 0x3d; bytes must hold at least one.
    bytes[0] ^= 1;
    return 1;
}

void VNR_SELF_TEST_end(VNR_SELF_TEST *st, int ret) {
    if (!st || !st->cb) return;
    (void)report(st, ret == 1 ? VNR_SELF_TEST_PHASE_PASS : VNR_SELF_TEST_PHASE_FAIL);
    st->phase = VNR_SELF_TEST_PHASE_NONE;
    st->type = VNR_SELF_TEST_PHASE_NONE;
    st->desc = VNR_SELF_TEST_PHASE_NONE;
}

}  // extern "C"
