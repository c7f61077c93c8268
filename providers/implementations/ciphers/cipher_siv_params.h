// The context parameters that AES-SIV and AES-GCM-SIV share: both report
// "keylen", "taglen" and the 16-byte "tag", and take "keylen", "speed" and
// "tag".
#pragma once

#include "ciphercommon.h"

// Writes "tag" (when asked for as an octet string: the tag, provided that
// tag_ready and the record holds exactly taglen bytes), "taglen" and
// "keylen"; 0 with the reason "failed to set parameter" otherwise.
int vnr_siv_get_ctx_params(VNR_PARAM params[], bool tag_ready, const unsigned char *tag, size_t taglen,
                           size_t keylen);

// Reads "speed" into *speed when present; 0 with "failed to get parameter"
// when it is unreadable, 1 otherwise (also when absent).
int vnr_siv_get_speed(const VNR_PARAM params[], unsigned int *speed, bool *present);

// Reads "keylen" when present: 0 with "failed to get parameter" when it is
// unreadable, 0 (with "invalid key length" when raise_mismatch) when it
// differs from keylen, 1 otherwise.
int vnr_siv_check_keylen(const VNR_PARAM params[], size_t keylen, bool raise_mismatch);

const VNR_PARAM *vnr_siv_gettable_ctx_params(void *, void *);
const VNR_PARAM *vnr_siv_settable_ctx_params(void *, void *);
