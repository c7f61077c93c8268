// The finite-field domain parameter record: p, q, g, the cofactor j, the
// FIPS 186 seed and counter, the generator index and h, the validation
// flags and the digest of generation.  Named-group constants (big numbers
// marked static) are shared by pointer, never duplicated.
//
// Variable time: the parameters are public.

#include <string.h>

#include "internal/evp_pkey.h"
#include "internal/ffc.h"
#include "internal/mem.h"

namespace {

// Both flags are tested: a number whose structure was allocated has an owner and must be
// duplicated, even if its words are static.
bool is_static_constant(const BIGNUM *b) {
    return b && (BN_get_flags(b, BN_FLG_STATIC_DATA) != 0) && (BN_get_flags(b, BN_FLG_MALLOCED) == 0);
}

void replace(BIGNUM **slot, BIGNUM *v) {
    // Storing the pointer already held must not free it, which happens when a shared constant or a
    // number of the record itself is set again.
    if (*slot != v) BN_free(*slot);
    *slot = v;
}

// Copies one number for vnr_ffc_params_copy: constants by pointer, others
// duplicated.
int copy_number(BIGNUM **dst, const BIGNUM *src) {
    BIGNUM *n = nullptr;
    if (src) {
        // Dropping const is acceptable because the copy is only read or freed, and freeing leaves
        // a static constant intact.
        n = is_static_constant(src) ? const_cast<BIGNUM *>(src) : BN_dup(src);
        if (!n) return 0;
    }
    // The duplicate exists before the old number goes, so copying a record onto itself works, and
    // a failed BN_dup leaves the slot as it was.
    if (*dst != n) BN_clear_free(*dst);
    *dst = n;
    return 1;
}

}  // namespace

// Overwrites the pointers without freeing them, so it is for raw memory or a record just emptied;
// use vnr_ffc_params_cleanup on one in use.
void vnr_ffc_params_init(FFC_PARAMS *params) {
    memset(params, 0, sizeof(*params));
    // Zero is a valid counter and index, hence -1 for "not set".
    params->pcounter = -1;
    params->gindex = -1;
    params->flags = FFC_PARAM_FLAG_VALIDATE_PQG;
}

void vnr_ffc_params_cleanup(FFC_PARAMS *params) {
    BN_free(params->p);
    BN_free(params->q);
    BN_free(params->g);
    BN_free(params->j);
    VNR_free(params->seed);
    VNR_free(params->mdname);
    VNR_free(params->mdprops);
    // Resets the freed pointers to null and restores the defaults, so the record can be filled
    // again.
    vnr_ffc_params_init(params);
}

int vnr_ffc_params_legacy_bn(const FFC_PARAMS *params, int part, const BIGNUM **bn) {
    *bn = nullptr;
    if (part == VNR_PKEY_BN_FFC_P)
        *bn = params->p;
    else if (part == VNR_PKEY_BN_FFC_Q)
        *bn = params->q;
    else
        return 0;
    return 1;
}

// Takes ownership of the non-null arguments; a null one keeps the old number, so this call cannot
// clear a field.
void vnr_ffc_params_set0_pqg(FFC_PARAMS *d, BIGNUM *p, BIGNUM *q, BIGNUM *g) {
    if (p) replace(&d->p, p);
    if (q) replace(&d->q, q);
    if (g) replace(&d->g, g);
}

// The numbers stay the record's and must not be freed by the caller.
void vnr_ffc_params_get0_pqg(const FFC_PARAMS *d, const BIGNUM **p, const BIGNUM **q, const BIGNUM **g) {
    if (p) *p = d->p;
    if (q) *q = d->q;
    if (g) *g = d->g;
}

void vnr_ffc_params_set0_j(FFC_PARAMS *d, BIGNUM *j) {
    BN_free(d->j);
    d->j = j;
}

int vnr_ffc_params_set_seed(FFC_PARAMS *params, const unsigned char *seed, size_t seedlen) {
    // store_generated may pass the record's own seed back; without this return it would be freed
    // before being copied.
    if (params->seed && params->seed == seed) return 1;
    VNR_free(params->seed);
    params->seed = nullptr;
    params->seedlen = 0;
    // A null or zero-length seed ends here as "no seed", with success.
    if (seed && seedlen) {
        params->seed = static_cast<unsigned char *>(VNR_alloc(seedlen));
        if (!params->seed) return 0;
        memcpy(params->seed, seed, seedlen);
        params->seedlen = seedlen;
    }
    return 1;
}

int vnr_ffc_params_set_validate_params(FFC_PARAMS *params, const unsigned char *seed, size_t seedlen, int counter) {
    if (!vnr_ffc_params_set_seed(params, seed, seedlen)) return 0;
    params->pcounter = counter;
    return 1;
}

void vnr_ffc_params_get_validate_params(const FFC_PARAMS *params, unsigned char **seed, size_t *seedlen,
                                        int *pcounter) {
    if (seed) *seed = params->seed;
    if (seedlen) *seedlen = params->seedlen;
    if (pcounter) *pcounter = params->pcounter;
}

void vnr_ffc_params_set_gindex(FFC_PARAMS *params, int index) { params->gindex = index; }
void vnr_ffc_params_set_pcounter(FFC_PARAMS *params, int index) { params->pcounter = index; }
void vnr_ffc_params_set_h(FFC_PARAMS *params, int index) { params->h = index; }
void vnr_ffc_params_set_flags(FFC_PARAMS *params, unsigned int flags) { params->flags = flags; }

void vnr_ffc_params_enable_flags(FFC_PARAMS *params, unsigned int flags, int enable) {
    if (enable)
        params->flags |= flags;
    else
        params->flags &= ~flags;
}

int vnr_ffc_set_digest(FFC_PARAMS *params, const char *alg, const char *props) {
    char *a = nullptr, *p = nullptr;
    // Both copies are made before the old strings are freed, so a failure changes nothing. Only a
    // needs freeing then, since p is the last allocation and is null if it failed.
    if ((alg && !(a = VNR_strdup(alg))) || (props && !(p = VNR_strdup(props)))) {
        VNR_free(a);
        return 0;
    }
    VNR_free(params->mdname);
    VNR_free(params->mdprops);
    params->mdname = a;
    params->mdprops = p;
    return 1;
}

// A failure part way leaves dst with a mix of old and new values, each still owned properly, so
// the caller can run vnr_ffc_params_cleanup on it.
int vnr_ffc_params_copy(FFC_PARAMS *dst, const FFC_PARAMS *src) {
    if (!copy_number(&dst->p, src->p) || !copy_number(&dst->g, src->g) || !copy_number(&dst->q, src->q) ||
        !copy_number(&dst->j, src->j))
        return 0;
    if (src != dst && !vnr_ffc_set_digest(dst, src->mdname, src->mdprops)) return 0;
    if (src != dst) {
        VNR_free(dst->seed);
        dst->seed = nullptr;
        dst->seedlen = 0;
        if (src->seed && src->seedlen) {
            dst->seed = static_cast<unsigned char *>(VNR_alloc(src->seedlen));
            if (!dst->seed) return 0;
            memcpy(dst->seed, src->seed, src->seedlen);
            dst->seedlen = src->seedlen;
        }
    }
    dst->nid = src->nid;
    dst->pcounter = src->pcounter;
    dst->h = src->h;
    dst->gindex = src->gindex;
    dst->flags = src->flags;
    dst->keylength = src->keylength;
    return 1;
}

// Seed, counter, cofactor and flags do not count: records with equal numbers match however they
// were generated.
int vnr_ffc_params_cmp(const FFC_PARAMS *a, const FFC_PARAMS *b, int ignore_q) {
    return BN_cmp(a->p, b->p) == 0 && BN_cmp(a->g, b->g) == 0 && (ignore_q || BN_cmp(a->q, b->q) == 0);
}
