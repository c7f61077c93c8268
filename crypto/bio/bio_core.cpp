// The core transport's provider side: the library-context part that keeps
// the core's transport upcalls.

#include "internal/bio_core.h"

#include "internal/context_parts.h"
#include "internal/mem.h"

void *vnr_ctx_core_transport_new(VNR_LIB_CTX *) { return VNR_zalloc(sizeof(vnr_bio_core_globals)); }

void vnr_ctx_core_transport_free(void *part) { VNR_free(part); }

int vnr_bio_init_core(VNR_LIB_CTX *ctx, const VNR_DISPATCH *in) {
    auto *g = static_cast<vnr_bio_core_globals *>(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_CORE_TRANSPORT));
    if (!g) return 0;
    for (; in && in->function_id != 0; ++in) {
        void (**slot)(void) = nullptr;
        switch (in->function_id) {
        case VNR_FUNC_BIO_READ_EX: slot = &g->read_ex; break;
        case VNR_FUNC_BIO_WRITE_EX: slot = &g->write_ex; break;
        case VNR_FUNC_BIO_GETS: slot = &g->gets; break;
        case VNR_FUNC_BIO_PUTS: slot = &g->puts; break;
        case VNR_FUNC_BIO_CTRL: slot = &g->ctrl; break;
        case VNR_FUNC_BIO_UP_REF: slot = &g->up_ref; break;
        case VNR_FUNC_BIO_FREE: slot = &g->free; break;
        default: break;
        }
        if (slot && !*slot) *slot = in->function;
    }
    return 1;
}
