// Runs one of the built-in encoders directly through its dispatch table, as
// the encoding chain would: a context from its newctx, its settings, one
// encode call to a core transport over a memory transport (or over the
// caller's transport), freectx.
#pragma once

#include "decoder_harness.h"

#include "dravik/bio_transport.h"
#include "dravik/core.h"
#include "dravik/params.h"
#include "internal/bio_core.h"
#include "internal/dispatch.h"

#include <vector>

namespace e2k {

// What one encode call gave: its result (-2 when it never ran: no context,
// or the settings were refused) and what it wrote to the memory transport.
struct encoded {
    int ret = -2;
    std::vector<unsigned char> out;
};

struct call {
    const VNR_DISPATCH *fns;
    const void *key;
    int selection;
    const VNR_PARAM *settings = nullptr;
    vnr::func::decoder_pw_cb pw_cb = nullptr;
    void *pw_cbarg = nullptr;
    const VNR_PARAM *abstract = nullptr;
    BIO *sink = nullptr;  // null: a memory transport, read into out
};

inline encoded run(void *provctx, const call &c) {
    using namespace vnr::func;
    encoded e;
    auto newctx = d2k::fn_of<ENCODER_NEWCTX::pointer>(c.fns, VNR_FUNC_ENCODER_NEWCTX);
    auto freectx = d2k::fn_of<ENCODER_FREECTX::pointer>(c.fns, VNR_FUNC_ENCODER_FREECTX);
    auto set = d2k::fn_of<ENCODER_SET_CTX_PARAMS::pointer>(c.fns, VNR_FUNC_ENCODER_SET_CTX_PARAMS);
    auto encode = d2k::fn_of<ENCODER_ENCODE::pointer>(c.fns, VNR_FUNC_ENCODER_ENCODE);
    void *ctx = newctx(provctx);
    if (ctx == nullptr) return e;
    if (c.settings == nullptr || (set != nullptr && set(ctx, c.settings))) {
        BIO *out = c.sink ? c.sink : BIO_new(BIO_mem_method());
        VNR_CORE_BIO *cb = vnr_core_bio_new_from_bio(out);
        e.ret = encode(ctx, cb, c.key, c.abstract, c.selection, c.pw_cb, c.pw_cbarg);
        vnr_core_bio_free(cb);
        if (c.sink == nullptr) {
            char buf[512];
            int n;
            while ((n = BIO_read(out, buf, sizeof buf)) > 0) e.out.insert(e.out.end(), buf, buf + n);
            BIO_free(out);
        }
    }
    freectx(ctx);
    return e;
}

}  // namespace e2k
