// The ANSI X9.42 key derivation with DER-encoded OtherInfo (RFC 2631
// section 2.1.2): digest(ZZ || OtherInfo) per block, the 4-byte counter
// inside OtherInfo's KeySpecificInfo rewritten for every block.

#include "kdf_common.h"

#include "internal/der_writer.h"
#include "internal/endian.h"
#include "tables/kdfs.h"

namespace {

using namespace vnr_kdf;

// Derives a key by hashing a shared secret together with a DER-encoded OtherInfo whose counter
// changes per block. x942kdf_set_ctx_params stores the inputs in the context and resolves the KEK
// algorithm to an entry of a static table; x942kdf_derive then checks the combination, encodes
// OtherInfo and hands it to x942kdf_hash_kdm. A secret, a digest and a KEK algorithm must be set
// before deriving, in one call or several. Between blocks only the four counter bytes of the
// encoding are rewritten.
constexpr size_t kMaxInLen = size_t{1} << 30;

struct KekAlg {
    const char *name;
    // Handed to vnr_der_w_preencoded as it stands, so a table entry has to be a complete encoding.
    const unsigned char *oid;
    size_t oid_len;
    // Key length in bytes; find_alg_id copies it to dkm_len, from which the key bits in OtherInfo
    // are computed.
    size_t keklen;
};
constexpr unsigned char kAes128Wrap[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x05};
constexpr unsigned char kAes192Wrap[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x19};
constexpr unsigned char kAes256Wrap[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2D};
constexpr unsigned char kDes3Wrap[] = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x03, 0x06};
// find_alg_id takes the first entry the fetched cipher answers to. An algorithm missing here is
// refused even when it can be fetched.
constexpr KekAlg kKekAlgs[] = {
    {"AES-128-WRAP", kAes128Wrap, sizeof kAes128Wrap, 16},
    {"AES-192-WRAP", kAes192Wrap, sizeof kAes192Wrap, 24},
    {"AES-256-WRAP", kAes256Wrap, sizeof kAes256Wrap, 32},
    {"DES3-WRAP", kDes3Wrap, sizeof kDes3Wrap, 24},
};

// In the byte fields a null p means not set, which is what the checks in x942kdf_derive and the
// optional fields of the encoding test. The context owns those buffers and its digest; cek_oid
// points into the static tables instead, so it is not freed.
struct PROV_X942KDF_CTX {
    void *provctx;
    PROV_DIGEST digest;
    bytes secret;
    // Written into OtherInfo as given, with no tag added; x942kdf_derive refuses it together with
    // party or supplementary information.
    bytes acvpinfo;
    bytes partyuinfo;
    bytes partyvinfo;
    bytes supp_pubinfo;
    bytes supp_privinfo;
    // Set from the KEK algorithm, not from the length a caller asks x942kdf_derive for.
    size_t dkm_len;
    const unsigned char *cek_oid;
    size_t cek_oid_len;
    // Nonzero puts the key length in bits into field [2]. supp_pubinfo uses the same field, so the
    // two cannot be active together.
    int use_keybits;
};

void *x942kdf_new(void *provctx) {
    auto *ctx = new_ctx<PROV_X942KDF_CTX>(provctx);
    if (ctx) ctx->use_keybits = 1;
    return ctx;
}

// Returns the context to the state x942kdf_new leaves it in. The owned values are released first,
// because the memset wipes the pointers to them; provctx is carried across it, and use_keybits
// goes back to 1, since zero would turn the key length field off.
void x942kdf_reset(void *vctx) {
    auto *ctx = static_cast<PROV_X942KDF_CTX *>(vctx);
    void *provctx = ctx->provctx;
    vnr_prov_digest_reset(&ctx->digest);
    clear(ctx->secret);
    clear(ctx->acvpinfo);
    clear(ctx->partyuinfo);
    clear(ctx->partyvinfo);
    clear(ctx->supp_pubinfo);
    clear(ctx->supp_privinfo);
    std::memset(ctx, 0, sizeof *ctx);
    ctx->provctx = provctx;
    ctx->use_keybits = 1;
}

void x942kdf_free(void *vctx) {
    auto *ctx = static_cast<PROV_X942KDF_CTX *>(vctx);
    if (!ctx) return;
    x942kdf_reset(ctx);
    free_ctx(ctx);
}

void *x942kdf_dup(void *vsrc) {
    auto *src = static_cast<PROV_X942KDF_CTX *>(vsrc);
    auto *dst = static_cast<PROV_X942KDF_CTX *>(x942kdf_new(src->provctx));
    if (!dst) return nullptr;
    // dst is already a complete context of its own, so when a copy fails half way x942kdf_free can
    // release whatever was duplicated so far.
    if (!dup(dst->secret, src->secret) || !dup(dst->acvpinfo, src->acvpinfo) ||
        !dup(dst->partyuinfo, src->partyuinfo) || !dup(dst->partyvinfo, src->partyvinfo) ||
        !dup(dst->supp_pubinfo, src->supp_pubinfo) || !dup(dst->supp_privinfo, src->supp_privinfo) ||
        !vnr_prov_digest_copy(&dst->digest, &src->digest)) {
        x942kdf_free(dst);
        return nullptr;
    }
    dst->dkm_len = src->dkm_len;
    // Sharing the pointer is enough, as it refers to a table with static lifetime.
    dst->cek_oid = src->cek_oid;
    dst->cek_oid_len = src->cek_oid_len;
    dst->use_keybits = src->use_keybits;
    return dst;
}

// An optional field [tag] OCTET STRING, when set.
bool der_w_optional(PACKET_WRITER *w, int tag, const bytes &b) {
    return !b.p || vnr_der_w_octets(w, tag, b.p, b.len);
}

// OtherInfo, end first.  The counter's distance from the end of the
// encoding is stored in *ctr_from_end (it points at the 4 counter bytes).
int encode_other_info(PACKET_WRITER *w, const PROV_X942KDF_CTX *ctx, size_t keylen_bits, size_t *ctr_from_end) {
    static constexpr unsigned char kCounterOne[4] = {0, 0, 0, 1};
    // The fields go in reverse: [3], [2], [1], [0], then the counter and last the OID. Read
    // forwards the result is an outer sequence of an inner sequence (OID, counter) followed by [0]
    // to [3]. Each open call marks where a sequence ends, and the matching close puts its header
    // in front.
    if (!vnr_der_w_seq_open(w, -1) || !der_w_optional(w, 3, ctx->supp_privinfo) ||
        !der_w_optional(w, 2, ctx->supp_pubinfo) ||
        (ctx->use_keybits && !vnr_der_w_octets_uint32(w, 2, static_cast<uint32_t>(keylen_bits))) ||
        !der_w_optional(w, 1, ctx->partyvinfo) || !der_w_optional(w, 0, ctx->partyuinfo) ||
        (ctx->acvpinfo.p && !PACKET_WRITER_put_bytes(w, ctx->acvpinfo.p, ctx->acvpinfo.len)) ||
        !vnr_der_w_seq_open(w, -1) || !vnr_der_w_octets(w, -1, kCounterOne, 4))
        return 0;
    // The counter's tag and length bytes are written after its contents, so subtracting 2 steps
    // back over them. With 8 bytes of fields behind it, the 6-byte octet string brings written to
    // 14, and the counter starts 12 bytes from the end.
    size_t written = 0;
    if (!PACKET_WRITER_total_written(w, &written)) return 0;
    // The octet string's contents are the last 4 of the bytes written so far.
    *ctr_from_end = written - 2;
    return vnr_der_w_preencoded(w, -1, ctx->cek_oid, ctx->cek_oid_len) && vnr_der_w_seq_close(w, -1) &&
           vnr_der_w_seq_close(w, -1);
}

// ctr has to point into other, because the counter reaches the digest only as part of that buffer;
// for the same reason it is stored before the updates. With a 20-byte digest, a 24-byte key needs
// two blocks, so the secret and other are hashed twice with different counters.
int x942kdf_hash_kdm(const EVP_MD *kdf_md, const bytes &z, unsigned char *other, size_t other_len,
                     unsigned char *ctr, unsigned char *derived_key, size_t derived_key_len) {
    // Each length may be at most 2^30 bytes, and a request for zero bytes is an error, not an
    // empty success.
    if (z.len > kMaxInLen || other_len > kMaxInLen || derived_key_len > kMaxInLen || derived_key_len == 0) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_BAD_LENGTH, 0);
    }
    return digest_blocks(kdf_md, derived_key, derived_key_len, [&](EVP_MD_CTX *ctx, uint32_t counter) {
        vnr::store_be32(ctr, counter);
        return EVP_DigestUpdate(ctx, z.p, z.len) && EVP_DigestUpdate(ctx, other, other_len);
    });
}

int x942kdf_derive(PROV_X942KDF_CTX *ctx, unsigned char *key, size_t keylen) {
    // Both would be encoded as field [2]. Setting "supp-pubinfo" switches use_keybits off, so this
    // is reached when a later call switches it on again.
    if (ctx->use_keybits && ctx->supp_pubinfo.p) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_PUBINFO, 0);
    if (ctx->acvpinfo.p && (ctx->partyuinfo.p || ctx->partyvinfo.p || ctx->supp_pubinfo.p || ctx->supp_privinfo.p)) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DATA, 0);
    }
    const EVP_MD *md = vnr_prov_digest_md(&ctx->digest);
    // Only the first missing item is reported, in the order secret, digest, KEK algorithm.
    int reason = !ctx->secret.p ? PROV_R_MISSING_SECRET : !md ? PROV_R_MISSING_MESSAGE_DIGEST
                 : !ctx->cek_oid ? PROV_R_MISSING_CEK_ALG : 0;
    if (reason) VNR_RAISE_RETURN(ERR_LIB_PROV, reason, 0);
    if (ctx->partyuinfo.p && ctx->partyuinfo.len >= kMaxInLen) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_UKM_LENGTH, 0);
    }
    size_t keylen_bits = 0;
    if (ctx->use_keybits) {
        // The bound keeps the product inside the 32 bits it is encoded in: 8 * 0xFFFFFF is
        // 134217720. For AES-128-WRAP dkm_len is 16, giving 128 bits, whatever keylen is.
        if (ctx->dkm_len > 0xFFFFFF) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_BAD_ENCODING, 0);
        keylen_bits = 8 * ctx->dkm_len;
    }
    // Twice: to count, then into a buffer of that size.
    PACKET_WRITER w;
    size_t ctr_from_end = 0, der_len = 0;
    if (!PACKET_WRITER_init_der_counting(&w) || !encode_other_info(&w, ctx, keylen_bits, &ctr_from_end) ||
        !PACKET_WRITER_total_written(&w, &der_len) || !PACKET_WRITER_complete(&w)) {
        PACKET_WRITER_discard(&w);
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_BAD_ENCODING, 0);
    }
    auto *der = static_cast<unsigned char *>(VNR_alloc(der_len));
    if (!der) return 0;
    size_t len2 = 0;
    int ret = 0;
    // The second pass must fill the buffer exactly, leaving the end-first cursor at der. The last
    // two tests look for an octet string tag and a length of 4 just before the computed counter
    // position, so that hashing does not overwrite some other part of the encoding.
    if (!PACKET_WRITER_init_der(&w, der, der_len) || !encode_other_info(&w, ctx, keylen_bits, &ctr_from_end) ||
        !PACKET_WRITER_total_written(&w, &len2) || PACKET_WRITER_cursor(&w) != der || len2 != der_len ||
        !PACKET_WRITER_complete(&w) || ctr_from_end > der_len || ctr_from_end < 6 ||
        der[der_len - ctr_from_end - 2] != 0x04 || der[der_len - ctr_from_end - 1] != 0x04) {
        PACKET_WRITER_discard(&w);
        VNR_RAISE(ERR_LIB_PROV, PROV_R_BAD_ENCODING);
    } else {
        // The distance becomes a pointer only against the real buffer: with der_len 50 and a
        // distance of 12, the counter lies at offset 38.
        ret = x942kdf_hash_kdm(md, ctx->secret, der, der_len, der + der_len - ctr_from_end, key, keylen);
    }
    VNR_free(der);
    return ret;
}

// The KEK algorithm named: fetched, then matched against the table.
int find_alg_id(VNR_LIB_CTX *libctx, const char *algname, const char *propq, PROV_X942KDF_CTX *ctx) {
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(libctx, algname, propq);
    if (cipher) {
        for (const KekAlg &a : kKekAlgs) {
            // Compares by algorithm rather than by the caller's spelling, so a synonym of a listed
            // name matches too.
            if (EVP_CIPHER_is_a(cipher, a.name)) {
                ctx->cek_oid = a.oid;
                ctx->cek_oid_len = a.oid_len;
                ctx->dkm_len = a.keklen;
                EVP_CIPHER_free(cipher);
                return 1;
            }
        }
    }
    // Reached both when nothing was fetched and when the cipher is not in the table; in either
    // case the context keeps its earlier algorithm.
    EVP_CIPHER_free(cipher);
    VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UNSUPPORTED_CEK_ALG, 0);
}

// The digest and its properties are read by the digest holder's loader;
// "secret" and "key", and "partyu-info" and "ukm", are two names of one
// value each (the first given counts).
enum class x942_p {
    properties, digest, secret, key, ukm, acvp_info, partyu_info, partyv_info, supp_pubinfo, supp_privinfo,
    use_keybits, cekalg
};
constexpr vnr::param_desc<x942_p> kX942Desc[] = {
    vnr::pd(x942_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::pd(x942_p::digest, "digest", VNR_PARAM_UTF8_STRING),
    vnr::pd(x942_p::secret, "secret", VNR_PARAM_OCTET_STRING),
    vnr::pd(x942_p::key, "key", VNR_PARAM_OCTET_STRING),
    vnr::pd(x942_p::ukm, "ukm", VNR_PARAM_OCTET_STRING),
    vnr::pd(x942_p::acvp_info, "acvp-info", VNR_PARAM_OCTET_STRING),
    vnr::pd(x942_p::partyu_info, "partyu-info", VNR_PARAM_OCTET_STRING),
    vnr::pd(x942_p::partyv_info, "partyv-info", VNR_PARAM_OCTET_STRING),
    vnr::pd(x942_p::supp_pubinfo, "supp-pubinfo", VNR_PARAM_OCTET_STRING),
    vnr::pd(x942_p::supp_privinfo, "supp-privinfo", VNR_PARAM_OCTET_STRING),
    vnr::sized(vnr::pd(x942_p::use_keybits, "use-keybits", VNR_PARAM_INTEGER), sizeof(int)),
    vnr::pd(x942_p::cekalg, "cekalg", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kX942Desc));

// Stops at the first record that fails, and the values applied before it stay in the context.
int x942kdf_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_X942KDF_CTX *>(vctx);
    if (empty_params(params)) return 1;
    VNR_LIB_CTX *libctx = libctx_of(ctx->provctx);
    const auto f = vnr::pick(params, kX942Desc);
    const VNR_PARAM *p;
    // A "properties" record alone does not reload the digest; it takes effect together with
    // "digest" or "cekalg".
    if (f[x942_p::digest]) {
        if (!vnr_prov_digest_load_from_params(&ctx->digest, params, libctx)) return 0;
        if (xof_refused(ctx->digest)) return 0;
    }
    // A non-empty record replaces the value; an empty one is ignored.
    auto take = [](bytes &b, const VNR_PARAM *q) {
        if (!q || q->data_size == 0 || !q->data) return true;
        return take_octets(b, q) != 0;
    };
    // "secret" wins over "key" whatever their order in the list. An empty "secret" still hides
    // "key", and take then leaves the stored value alone.
    p = f[x942_p::secret] ? f[x942_p::secret] : f[x942_p::key];
    if (!take(ctx->secret, p) || !take(ctx->acvpinfo, f[x942_p::acvp_info])) return 0;
    p = f[x942_p::partyu_info] ? f[x942_p::partyu_info] : f[x942_p::ukm];
    if (!take(ctx->partyuinfo, p) || !take(ctx->partyvinfo, f[x942_p::partyv_info])) return 0;
    if ((p = f[x942_p::use_keybits]) && !VNR_PARAM_get_int(p, &ctx->use_keybits)) return 0;
    // Handled after "use-keybits" so that explicit public information wins when one call carries
    // both.
    if ((p = f[x942_p::supp_pubinfo])) {
        if (!take(ctx->supp_pubinfo, p)) return 0;
        ctx->use_keybits = 0;
    }
    if (!take(ctx->supp_privinfo, f[x942_p::supp_privinfo])) return 0;
    if ((p = f[x942_p::cekalg])) {
        if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
        const char *propq = nullptr;
        if (const VNR_PARAM *pq = f[x942_p::properties]) {
            if (pq->data_type != VNR_PARAM_UTF8_STRING) return 0;
            propq = static_cast<const char *>(pq->data);
        }
        if (!find_alg_id(libctx, static_cast<const char *>(p->data), propq, ctx)) return 0;
    }
    return 1;
}

int x942kdf_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_X942KDF_CTX *>(vctx);
    VNR_PARAM *p = vnr::pick(params, kSizeDesc)[size_p::size];
    if (!p) return 1;
    const EVP_MD *md = vnr_prov_digest_md(&ctx->digest);
    size_t sz = 0;
    if (!md) {
        VNR_RAISE(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
    } else {
        // A negative size is turned into 0 before the cast, which would otherwise make it a huge
        // size_t.
        int s = EVP_MD_get_size(md);
        sz = s < 1 ? 0 : static_cast<size_t>(s);
    }
    return VNR_PARAM_set_size_t(p, sz);
}

constexpr auto x942kdf_settable = vnr::param_list<kX942Desc>();
constexpr const auto &x942kdf_gettable = kSizeGettable;

}  // namespace

// The macro gets only the prefix x942kdf, so the functions and lists above that carry it have to
// keep it.
const VNR_DISPATCH vnr_kdf_x942_kdf_functions[] = VNR_KDF_TABLE(x942kdf);
