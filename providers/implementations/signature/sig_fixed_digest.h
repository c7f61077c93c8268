// What the signatures with a digest share when the digest may no longer
// change (a preset algorithm, or a digest mode already running).
#pragma once

#include "dravik/evp.h"
#include "internal/err.h"
#include "prov/proverr.h"

// The fixed digest stays: 1 when md is it, else 0 with PROV "digest not
// allowed" ("digest <asked> != <fixed>").  md is released either way.
inline int vnr_sig_keep_fixed_digest(EVP_MD *md, const char *mdname, const char *fixed) {
    const bool same = EVP_MD_is_a(md, fixed) != 0;
    if (!same) VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, "digest %s != %s", mdname, fixed);
    EVP_MD_free(md);
    return same ? 1 : 0;
}
