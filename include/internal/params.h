// Octet-string parameters for the provider implementations, and the record
// makers as constant expressions for the hot paths.
#pragma once

#include "dravik/params.h"

#include <stddef.h>

// Replaces *out (wiped and freed over *out_len) with a copy of the octet
// string under key; an empty record gives NULL and 0.  1 on success, 0 on
// failure, -1 when no record has the key.
int vnr_param_copy_octets(const VNR_PARAM *params, const char *key, unsigned char **out, size_t *out_len);

// The same for the concatenation of every octet-string record under key, in
// array order; a non-zero cap limits the total.  An empty total gives a
// one-byte zeroed buffer and length 0.
int vnr_param_join_octets(const VNR_PARAM *params, const char *key, unsigned char **out, size_t *out_len,
                          size_t cap);

#ifdef __cplusplus
namespace vnr {

// VNR_PARAM_make_octet_string and its kin without a call, for a path that
// builds records on every call (a tag get or set).
constexpr VNR_PARAM param_of(const char *key, unsigned int type, void *data, size_t size) {
    return VNR_PARAM{key, type, data, size, VNR_PARAM_UNSET};
}
// VNR_PARAM_make_end.
constexpr VNR_PARAM param_end() { return VNR_PARAM{nullptr, 0, nullptr, 0, 0}; }

}  // namespace vnr
#endif
