// Compiled, never run: the typed ends of a dispatch table refuse a function
// of another type.  Built once as is (it must compile) and once with each
// VNR_CHECK_* macro (it must fail, on the named number); see CMakeLists.txt.
#include "internal/dispatch.h"

namespace {

void *mac_new(void *) { return nullptr; }
void *mac_dup(void *ctx) { return ctx; }
void mac_free(void *) {}
int mac_update(void *, const unsigned char *, size_t) { return 1; }
int mac_final(void *, unsigned char *, size_t *, size_t) { return 1; }
// A function template, as the cipher tables use them.
template <int N>
const VNR_PARAM *mac_gettable(void *) {
    return nullptr;
}

const VNR_DISPATCH kMac[] = {
    VNR_FN(MAC_NEWCTX, mac_new),
    VNR_FN(MAC_DUPCTX, mac_dup),
    VNR_FN(MAC_FREECTX, mac_free),
    VNR_FN(MAC_UPDATE, mac_update),
    VNR_FN(MAC_FINAL, mac_final),
    VNR_FN(MAC_GETTABLE_PARAMS, mac_gettable<1>),
#if defined(VNR_CHECK_WRONG_RESULT)
    // newctx returns the context, not an int.
    VNR_FN(MAC_NEWCTX, mac_final),
#elif defined(VNR_CHECK_WRONG_PARAMETERS)
    // The same result, the parameters of update.
    VNR_FN(MAC_FINAL, mac_update),
#elif defined(VNR_CHECK_CONST_PARAMETER)
    // A digest's dupctx takes a const context; a MAC's does not.
    VNR_FN(DIGEST_DUPCTX, mac_dup),
#endif
    {0, nullptr},
};

}  // namespace

// A reader's slots, as a method record keeps them.
struct dispatch_check_record {
    vnr::callback<void *(*)(void *)> newctx;
    vnr::callback<void (*)(void *)> freectx;
};

int dispatch_check_read(dispatch_check_record *r) {
    for (const VNR_DISPATCH *fns = kMac; fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_MAC_NEWCTX: vnr::adopt(r->newctx, vnr::dispatch_fn<vnr::func::MAC_NEWCTX>(fns)); break;
#if defined(VNR_CHECK_WRONG_SLOT)
        // freectx read into the newctx slot.
        case VNR_FUNC_MAC_FREECTX: vnr::adopt(r->newctx, vnr::dispatch_fn<vnr::func::MAC_FREECTX>(fns)); break;
#else
        case VNR_FUNC_MAC_FREECTX: vnr::adopt(r->freectx, vnr::dispatch_fn<vnr::func::MAC_FREECTX>(fns)); break;
#endif
        default: break;
        }
    }
    return r->newctx && r->freectx;
}
