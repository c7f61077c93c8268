// The AES-GCM and AES-CCM contexts: the generic layer's context followed
// by the AES key record its mode state points at.
#pragma once

#include "ciphercommon_ccm.h"
#include "ciphercommon_gcm.h"
#include "dravik/aes.h"

struct vnr_gcm_bulk;

struct PROV_AES_GCM_CTX {
    PROV_GCM_CTX base;
    AES_KEY ks;
    const vnr_gcm_bulk *bulk;  // the key's path's whole-block GCM step, or none
};

struct PROV_AES_CCM_CTX {
    PROV_CCM_CTX base;
    AES_KEY ks;
};

// The AES hardware tables of the two layers (the key bits are ignored).
const PROV_GCM_HW *vnr_prov_aes_hw_gcm(size_t keybits);
const PROV_CCM_HW *vnr_prov_aes_hw_ccm(size_t keybits);
