// DSA-style signatures (r, s): the pair, its DER form (X.690: a SEQUENCE
// of two non-negative INTEGERs, lengths up to 65535), and the
// deterministic nonce of RFC 6979 section 3.2 over HMAC-DRBG-KDF.
//
// Variable time: the DER form and its values are public.  Constant time
// (for the private key): the nonce derivation handles x and k as
// fixed-width numbers; its retry test reveals only whether a candidate was
// rejected.

#include <string.h>

#include "dravik/evp_mac.h"
#include "dravik/params.h"
#include "internal/bn.h"
#include "internal/ct.h"
#include "internal/dsa.h"
#include "internal/dsa_records.h"
#include "internal/mem.h"

namespace {

constexpr unsigned int kSequence = 0x30;
constexpr unsigned int kInteger = 0x02;

size_t der_length_size(size_t n) { return n < 0x80 ? 1 : n < 0x100 ? 2 : 3; }

size_t der_integer_content(const BIGNUM *n) { return static_cast<size_t>(BN_num_bits(n)) / 8 + 1; }

size_t der_integer_size(const BIGNUM *n) {
    const size_t c = der_integer_content(n);
    return 1 + der_length_size(c) + c;
}

}  // namespace

int vnr_encode_der_length(PACKET_WRITER *pkt, size_t cont_len) {
    if (cont_len > 0xFFFF) return 0;
    if (cont_len > 0xFF) return PACKET_WRITER_put_int(pkt, 0x82, 1) && PACKET_WRITER_put_int(pkt, cont_len, 2);
    if (cont_len > 0x7F) return PACKET_WRITER_put_int(pkt, 0x81, 1) && PACKET_WRITER_put_int(pkt, cont_len, 1);
    return PACKET_WRITER_put_int(pkt, cont_len, 1);
}

int vnr_decode_der_length(PACKET_READER *pkt, PACKET_READER *subpkt) {
    unsigned int byte;
    if (!PACKET_READER_get_u8(pkt, &byte)) return 0;
    if (byte < 0x80) return PACKET_READER_get_sub(pkt, subpkt, byte);
    if (byte == 0x81) return PACKET_READER_get_prefixed_1(pkt, subpkt);
    if (byte == 0x82) return PACKET_READER_get_prefixed_2(pkt, subpkt);
    return 0;
}

int vnr_encode_der_integer(PACKET_WRITER *pkt, const BIGNUM *n) {
    if (BN_is_negative(n)) return 0;
    const size_t cont_len = der_integer_content(n);
    unsigned char *bytes = nullptr;
    if (!PACKET_WRITER_put_int(pkt, kInteger, 1) || !vnr_encode_der_length(pkt, cont_len) ||
        !PACKET_WRITER_alloc(pkt, cont_len, &bytes))
        return 0;
    // The number left-padded to its length: a leading zero keeps a value
    // with the top bit set positive.
    return !bytes || BN_bn2binpad(n, bytes, static_cast<int>(cont_len)) == static_cast<int>(cont_len);
}

int vnr_decode_der_integer(PACKET_READER *pkt, BIGNUM *n) {
    PACKET_READER contpkt;
    unsigned int tag;
    if (!PACKET_READER_get_u8(pkt, &tag) || tag != kInteger || !vnr_decode_der_length(pkt, &contpkt)) return 0;
    const size_t len = PACKET_READER_remaining(&contpkt);
    if (len == 0) return 0;
    const unsigned char *b = PACKET_READER_data(&contpkt);
    // No negative numbers, and no superfluous leading zero.
    if (b[0] & 0x80) return 0;
    if (len > 1 && b[0] == 0 && !(b[1] & 0x80)) return 0;
    return BN_bin2bn(b, static_cast<int>(len), n) != nullptr;
}

int vnr_encode_der_dsa_sig(PACKET_WRITER *pkt, const BIGNUM *r, const BIGNUM *s) {
    if (BN_is_negative(r) || BN_is_negative(s)) return 0;
    const size_t cont_len = der_integer_size(r) + der_integer_size(s);
    return PACKET_WRITER_put_int(pkt, kSequence, 1) && vnr_encode_der_length(pkt, cont_len) &&
           vnr_encode_der_integer(pkt, r) && vnr_encode_der_integer(pkt, s);
}

size_t vnr_decode_der_dsa_sig(BIGNUM *r, BIGNUM *s, const unsigned char **ppin, size_t len) {
    if (len == 0) return 0;
    PACKET_READER pkt, contpkt;
    unsigned int tag;
    if (!PACKET_READER_init(&pkt, *ppin, len) || !PACKET_READER_get_u8(&pkt, &tag) || tag != kSequence ||
        !vnr_decode_der_length(&pkt, &contpkt) || !vnr_decode_der_integer(&contpkt, r) ||
        !vnr_decode_der_integer(&contpkt, s) || PACKET_READER_remaining(&contpkt) != 0)
        return 0;
    const size_t consumed = len - PACKET_READER_remaining(&pkt);
    *ppin += consumed;
    return consumed;
}

extern "C" DSA_SIG *DSA_SIG_new(void) { return static_cast<DSA_SIG *>(VNR_zalloc(sizeof(DSA_SIG))); }

extern "C" void DSA_SIG_free(DSA_SIG *sig) {
    if (!sig) return;
    BN_clear_free(sig->r);
    BN_clear_free(sig->s);
    VNR_free(sig);
}

extern "C" void DSA_SIG_get0(const DSA_SIG *sig, const BIGNUM **pr, const BIGNUM **ps) {
    if (pr) *pr = sig->r;
    if (ps) *ps = sig->s;
}

extern "C" int DSA_SIG_set0(DSA_SIG *sig, BIGNUM *r, BIGNUM *s) { return vnr_sig_pair::set0(sig, r, s); }

int vnr_i2d_der_sig_pair(const BIGNUM *r, const BIGNUM *s, unsigned char **ppout) {
    if (!r || !s) return -1;
    PACKET_WRITER w;
    size_t len = 0;
    // The length first (a counting writer), then the bytes.
    if (!PACKET_WRITER_init_counting(&w, 0)) return -1;
    const int counted = vnr_encode_der_dsa_sig(&w, r, s) && PACKET_WRITER_total_written(&w, &len);
    if (!counted || !PACKET_WRITER_complete(&w)) {
        PACKET_WRITER_discard(&w);
        return -1;
    }
    if (len > 0x7FFFFFFF) return -1;
    if (!ppout) return static_cast<int>(len);
    unsigned char *own = nullptr;
    unsigned char *out = *ppout;
    if (!out) {
        out = own = static_cast<unsigned char *>(VNR_alloc(len));
        if (!own) return -1;
    }
    if (!PACKET_WRITER_init_static(&w, out, len, 0) || !vnr_encode_der_dsa_sig(&w, r, s) ||
        !PACKET_WRITER_complete(&w)) {
        PACKET_WRITER_discard(&w);
        VNR_free(own);
        return -1;
    }
    *ppout = own ? own : out + len;
    return static_cast<int>(len);
}

int vnr_d2i_der_sig_pair(BIGNUM **r, BIGNUM **s, const unsigned char **ppin, long len) {
    if (len < 0) return 0;
    if (!*r) *r = BN_new();
    if (!*s) *s = BN_new();
    return *r && *s && vnr_decode_der_dsa_sig(*r, *s, ppin, static_cast<size_t>(len)) != 0;
}

extern "C" int i2d_DSA_SIG(const DSA_SIG *sig, unsigned char **ppout) {
    return sig ? vnr_i2d_der_sig_pair(sig->r, sig->s, ppout) : -1;
}

extern "C" DSA_SIG *d2i_DSA_SIG(DSA_SIG **psig, const unsigned char **ppin, long len) {
    return vnr_sig_pair::d2i(psig, ppin, len, DSA_SIG_new, DSA_SIG_free);
}

int vnr_gen_deterministic_nonce_rfc6979(BIGNUM *out, const BIGNUM *q, const BIGNUM *priv, const unsigned char *hm,
                                        size_t hmlen, const char *mdname, VNR_LIB_CTX *libctx, const char *propq) {
    const int qlen = BN_num_bits(q);
    if (qlen == 0 || !priv || !mdname) return 0;
    const size_t rlen = (static_cast<size_t>(qlen) + 7) / 8;
    const size_t total = 3 * rlen + 4;
    auto *area = static_cast<unsigned char *>(VNR_zalloc(total));
    if (!area) return 0;
    unsigned char *prefix = area, *T = area + 4, *nonce = T + rlen, *entropy = nonce + rlen;
    memset(prefix, 0xFF, 4);
    int ok = 0;
    BIGNUM *z = BN_new();
    EVP_KDF_CTX *kctx = nullptr;
    // int2octets(x), then bits2octets(h) (RFC 6979 sections 2.3.3, 2.3.4).
    // The padded write fails for an x longer than rlen bytes, revealing
    // only that verdict (x's own length is secret).
    if (z && BN_bn2binpad(priv, entropy, static_cast<int>(rlen)) == static_cast<int>(rlen) &&
        BN_bin2bn(hm, static_cast<int>(hmlen), z)) {
        const long shift = static_cast<long>(8 * hmlen) - qlen;
        if ((shift <= 0 || BN_rshift(z, z, static_cast<int>(shift))) && (BN_cmp(z, q) < 0 || BN_sub(z, z, q)) &&
            BN_bn2binpad(z, nonce, static_cast<int>(rlen)) == static_cast<int>(rlen)) {
            EVP_KDF *kdf = EVP_KDF_fetch(libctx, "HMAC-DRBG-KDF", propq);
            kctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
            EVP_KDF_free(kdf);
            VNR_PARAM params[5];
            VNR_PARAM *p = params;
            *p++ = VNR_PARAM_make_utf8_string("digest", const_cast<char *>(mdname), 0);
            if (propq) *p++ = VNR_PARAM_make_utf8_string("properties", const_cast<char *>(propq), 0);
            *p++ = VNR_PARAM_make_octet_string("entropy", entropy, rlen);
            *p++ = VNR_PARAM_make_octet_string("nonce", nonce, rlen);
            *p = VNR_PARAM_make_end();
            if (kctx && EVP_KDF_CTX_set_params(kctx, params) > 0) {
                // Candidates of step h.3 until 1 < k < q; the prefix keeps
                // the word count of k independent of leading zero bytes.
                const int excess = static_cast<int>(8 * rlen) - qlen;
                for (;;) {
                    if (EVP_KDF_derive(kctx, T, rlen, nullptr) <= 0 ||
                        !BN_bin2bn(area, static_cast<int>(rlen + 4), out))
                        break;
                    BN_set_flags(out, BN_FLG_CONSTTIME);
                    if (!vnr_bn_mask_bits_fixed_top(out, static_cast<int>(8 * rlen)) ||
                        (excess > 0 && !bn_rshift_fixed_top(out, out, excess)))
                        break;
                    // The verdict alone is public: a rejected candidate
                    // is only ever replaced.  Each test is constant time
                    // (BN_ucmp on the flagged k of q's word count).
                    const int small = vnr_bn_is_word_fixed_top(out, 0) | vnr_bn_is_word_fixed_top(out, 1);
                    const int good = (small ^ 1) & static_cast<int>(BN_ucmp(out, q) < 0);
                    if (vnr::ct::declassify(good)) {
                        ok = 1;
                        break;
                    }
                }
            }
        }
    }
    EVP_KDF_CTX_free(kctx);
    BN_clear_free(z);
    VNR_clear_free(area, total);
    return ok;
}
