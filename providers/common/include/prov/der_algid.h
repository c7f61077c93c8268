// DER AlgorithmIdentifier writers for the signatures and keys of the
// built-in providers.
//
// Every writer emits one complete AlgorithmIdentifier (RFC 5280 4.1.1.2)
// onto an end-first DER packet writer (internal/der_writer.h): it opens the
// SEQUENCE, writes the parameters, then the object identifier, and closes
// it.  The tag argument: -1 writes the value bare, 0 to 30 wraps it in an
// explicit context tag.  Object identifiers are ready-made DER, held in one
// constexpr table (vnr_der_oid_table()) that the tests check against the
// object table.  Results are 1 on success and 0 on failure unless a writer
// says otherwise; only vnr_DER_w_RSASSA_PSS_params puts errors on the queue.
#pragma once

#include "internal/der_writer.h"
#include "internal/ml_dsa.h"
#include "internal/rsa.h"
#include "internal/slh_dsa.h"

#include <stddef.h>

typedef struct dsa_st DSA;
typedef struct ec_key_st EC_KEY;
typedef struct ecx_key_st ECX_KEY;

// Signature algorithms.  The key is not consulted; md_nid selects the OID.
int vnr_DER_w_sigalg_DSA(PACKET_WRITER *pkt, int tag, DSA *dsa, int md_nid);
int vnr_DER_w_sigalg_ECDSA(PACKET_WRITER *pkt, int tag, EC_KEY *ec, int md_nid);
// PKCS#1 v1.5 with the digest, parameters NULL.  -1 (not 0) when the digest
// has no identifier, 0 when writing fails.
int vnr_DER_w_sigalg_RSA(PACKET_WRITER *pkt, int tag, int md_nid);
int vnr_DER_w_sigalg_SM2(PACKET_WRITER *pkt, int tag, EC_KEY *ec, int md_nid);

// Key algorithms (also the signature identifiers of EdDSA, ML-DSA and
// SLH-DSA, whose parameters are absent).
int vnr_DER_w_keyalg_ED25519(PACKET_WRITER *pkt, int tag, ECX_KEY *ec);
int vnr_DER_w_keyalg_ED448(PACKET_WRITER *pkt, int tag, ECX_KEY *ec);
int vnr_DER_w_keyalg_X25519(PACKET_WRITER *pkt, int tag, ECX_KEY *ec);
int vnr_DER_w_keyalg_X448(PACKET_WRITER *pkt, int tag, ECX_KEY *ec);
int vnr_DER_w_keyalg_ML_DSA(PACKET_WRITER *pkt, int tag, ML_DSA_KEY *key);
int vnr_DER_w_keyalg_SLH_DSA(PACKET_WRITER *pkt, int tag, SLH_DSA_KEY *key);
// rsa_type 0 (RSA_FLAG_TYPE_RSA) or 0x1000 (RSA_FLAG_TYPE_RSASSAPSS); a
// restricted PSS record adds the RSASSA-PSS-params.
int vnr_DER_w_keyalg_RSA_type(PACKET_WRITER *pkt, int tag, int rsa_type, const RSA_PSS_SETTINGS *pss);
int vnr_DER_w_keyalg_RSA(PACKET_WRITER *pkt, int tag, RSA *rsa);
// RSASSA-PSS-params (RFC 8017 A.2.3), members equal to their default left
// out.  0 without an error for an absent or unrestricted record.
int vnr_DER_w_RSASSA_PSS_params(PACKET_WRITER *pkt, int tag, const RSA_PSS_SETTINGS *pss);

// Runs write(pkt) over buf (cap bytes) and moves what it wrote to the start
// of buf, its length in *len: the shape of every "algorithm-id" query.
// Returns write's result (1, 0 or -1), or 0 when the writer fails around it.
template <typename Fn>
inline int vnr_der_algid_to_buf(unsigned char *buf, size_t cap, size_t *len, Fn &&write) {
    PACKET_WRITER w;
    size_t n = 0;
    *len = 0;
    if (!PACKET_WRITER_init_der(&w, buf, cap)) return 0;
    int r = write(&w);
    if (r != 1 || !PACKET_WRITER_total_written(&w, &n)) {
        PACKET_WRITER_discard(&w);
        return r == 1 ? 0 : r;
    }
    unsigned char *start = PACKET_WRITER_cursor(&w);
    if (!PACKET_WRITER_complete(&w)) return 0;
    if (start != buf) __builtin_memmove(buf, start, n);
    *len = n;
    return 1;
}

// The ready-made object identifiers, for the tests.
struct vnr_der_oid_entry {
    const char *oid_text;          // dotted form
    const unsigned char *der;      // tag 0x06, one length byte, content
    size_t der_len;
};
// The whole table; its length in *count.
const vnr_der_oid_entry *vnr_der_oid_table(size_t *count);

