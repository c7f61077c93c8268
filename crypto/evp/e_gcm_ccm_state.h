// The per-context states of the legacy AES and ARIA GCM and CCM records
// (crypto/evp/e_gcm_ccm.cpp), whose sizes the records carry.  The two
// ciphers' states differ only in the key schedule.
#pragma once

#include "dravik/aes.h"
#include "dravik/modes.h"
#include "internal/aria.h"

#include <cstdint>

struct vnr_gcm_bulk;

// GCM: the key schedule of the chosen code path, the mode context that
// points at it, and the IV: the context's working IV, or a buffer of its
// own for a nonce longer than 16 bytes.
template <class Key>
struct GCM_STATE_T {
    Key ks;
    int key_set;
    int iv_set;
    GCM128_CONTEXT gcm;
    unsigned char *iv;
    int ivlen;
    int taglen;          // -1 while no tag is known
    int iv_gen;          // a fixed IV part was given: the invocation counter may run
    int tls_aad_len;     // -1 outside TLS mode
    uint64_t tls_enc_records;  // AES only: TLS records sealed under the key
    // AES only: the code path's counter function and whole-block GCM step
    // (internal/gcm.h), or none.
    ctr128_f ctr;
    const vnr_gcm_bulk *bulk;
};
using AES_GCM_STATE = GCM_STATE_T<AES_KEY>;
using ARIA_GCM_STATE = GCM_STATE_T<ARIA_KEY>;

// CCM: the key schedule, the flags of the message under way, L (size of the
// length field; the nonce has 15 - L bytes), M (the tag length) and the
// mode context.
template <class Key>
struct CCM_STATE_T {
    Key ks;
    int key_set;
    int iv_set;
    int tag_set;
    int len_set;
    int L;
    int M;
    int tls_aad_len;
    CCM128_CONTEXT ccm;
    // AES only: the code path's whole-block CCM steps in each direction, or
    // none.
    ccm128_f str;
    ccm128_f str_dec;
};
using AES_CCM_STATE = CCM_STATE_T<AES_KEY>;
using ARIA_CCM_STATE = CCM_STATE_T<ARIA_KEY>;
