// Parameter helpers of the AEAD cipher tests, over a context driven through
// its dispatch table.
#pragma once

#include "cipher_test_util.h"
#include "tls_record.h"

namespace vnrtest::ciphers {

using vnrtest::tls_header;

inline bool set_octets(Ctx &c, const char *name, const void *data, size_t len) {
    VNR_PARAM p[] = {VNR_PARAM_make_octet_string(name, const_cast<void *>(data), len), VNR_PARAM_make_end()};
    return c.f().set_ctx_params(c.get(), p) != 0;
}
inline bool set_size(Ctx &c, const char *name, size_t v) {
    VNR_PARAM p[] = {VNR_PARAM_make_size_t(name, &v), VNR_PARAM_make_end()};
    return c.f().set_ctx_params(c.get(), p) != 0;
}
// Reads an octet string into out, which is cut to the size returned.
inline bool get_octets(Ctx &c, const char *name, bytes &out) {
    VNR_PARAM p[] = {VNR_PARAM_make_octet_string(name, out.data(), out.size()), VNR_PARAM_make_end()};
    if (!c.f().get_ctx_params(c.get(), p)) return false;
    out.resize(p[0].return_size);
    return true;
}

}  // namespace vnrtest::ciphers
