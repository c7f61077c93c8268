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

// The context parameters of both, readable (list 1) and settable (list 2);
// AES-GCM-SIV also takes "ivlen", only to compare it with its nonce length.
namespace vnr_siv {
constexpr unsigned int kGet = 1, kSet = 2;
enum class siv_p { keylen, taglen, speed, tag, ivlen };
inline constexpr vnr::param_desc<siv_p> kSivDesc[] = {
    vnr::pd(siv_p::keylen, "keylen", VNR_PARAM_UNSIGNED_INTEGER, kGet | kSet),
    vnr::pd(siv_p::taglen, "taglen", VNR_PARAM_UNSIGNED_INTEGER, kGet),
    vnr::pd(siv_p::speed, "speed", VNR_PARAM_UNSIGNED_INTEGER, kSet),
    vnr::pd(siv_p::tag, "tag", VNR_PARAM_OCTET_STRING, kGet | kSet),
    vnr::pd(siv_p::ivlen, "ivlen", VNR_PARAM_UNSIGNED_INTEGER, 0),
};
static_assert(vnr::param_table_ok(kSivDesc));
}  // namespace vnr_siv

// Reads the "speed" record p (or null) into *speed; 0 with "failed to get
// parameter" when it is unreadable, 1 otherwise (also when absent).
int vnr_siv_get_speed(const VNR_PARAM *p, unsigned int *speed, bool *present);

// Reads the "keylen" record p (or null): 0 with "failed to get parameter"
// when it is unreadable, 0 (with "invalid key length" when raise_mismatch)
// when it differs from keylen, 1 otherwise.
int vnr_siv_check_keylen(const VNR_PARAM *p, size_t keylen, bool raise_mismatch);

const VNR_PARAM *vnr_siv_gettable_ctx_params(void *, void *);
const VNR_PARAM *vnr_siv_settable_ctx_params(void *, void *);
