// The SSL 3.0 master secret of the SHA1 and MD5-SHA1 provider digests: the
// octet-string parameter "ssl3-ms" goes to the core's control 29, at init
// and as a context parameter.
#pragma once

#include "implementations/digests/digestcommon.h"
#include "internal/sha.h"

#include <climits>

namespace vnr::prov {

enum class ssl3_ms_p { ms };
inline constexpr vnr::param_desc<ssl3_ms_p> kSsl3MsDesc[] = {
    vnr::pd(ssl3_ms_p::ms, "ssl3-ms", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kSsl3MsDesc));
inline constexpr auto kSsl3MsSettable = vnr::param_list<kSsl3MsDesc>();

template <class S, auto Init, auto Ctrl>
struct ssl3_ms {
    // 1 unless "ssl3-ms" is an octet string whose control fails.
    static int apply(S *c, const VNR_PARAM params[]) {
        if (params == nullptr || params->key == nullptr) return 1;
        const VNR_PARAM *p = vnr::pick(params, kSsl3MsDesc)[ssl3_ms_p::ms];
        if (p == nullptr || p->data_type != VNR_PARAM_OCTET_STRING) return 1;
        const int len = p->data_size > INT_MAX ? -1 : static_cast<int>(p->data_size);
        return Ctrl(c, VNR_CTRL_SSL3_MASTER_SECRET, len, p->data) == 1;
    }
    static int set_ctx_params(void *c, const VNR_PARAM params[]) {
        return c != nullptr && apply(static_cast<S *>(c), params);
    }
    static int init(void *c, const VNR_PARAM params[]) {
        if (!vnr_prov_is_running(nullptr) || c == nullptr || !Init(static_cast<S *>(c))) return 0;
        return apply(static_cast<S *>(c), params);
    }
    static const VNR_PARAM *settable_ctx_params(void *, void *) { return kSsl3MsSettable.data(); }
};

}  // namespace vnr::prov
