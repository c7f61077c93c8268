// Hash_DRBG of NIST SP 800-90A section 10.1.1, with Hash_df (section
// 10.3.1), over any fetched digest without extendable output.

#include "drbg_local.h"

#include "dravik/evp.h"
#include "internal/err.h"
#include "internal/evp.h"
#include "internal/mem.h"
#include "internal/provider.h"
#include "prov/proverr.h"
#include "prov/provider_util.h"
#include "tables/rands.h"

#include <cstring>

namespace {

// Array size of V, C and vtmp for whichever digest is chosen. Only the first drbg->seedlen bytes
// are in use, so code that hashes or adds must take seedlen and not the size of the array.
constexpr size_t kMaxSeedLen = 111;  // 888 bits, the largest seedlen of table 2
constexpr size_t kSeedLenShort = 55;
// Tells hash_df to leave the prefix byte out. This works as a marker because the real prefixes
// passed to it are 0x00 and 0x01.
constexpr unsigned char kNoPrefix = 0xFF;

// Working state behind drbg->data. V and C are the secret values carried from one call to the
// next. vtmp is scratch space that hash_df, add_hash_to_v and hash_gen all write, so none of them
// may expect its content to outlast a call to another.
struct PROV_DRBG_HASH {
    PROV_DIGEST digest;
    EVP_MD_CTX *ctx;
    // Output size of the digest in bytes, not its internal block size. It is set together with the
    // digest and is the step of the output loops.
    size_t blocklen;
    unsigned char V[kMaxSeedLen];
    unsigned char C[kMaxSeedLen];
    unsigned char vtmp[kMaxSeedLen];
};

PROV_DRBG_HASH *data_of(PROV_DRBG *drbg) { return static_cast<PROV_DRBG_HASH *>(drbg->data); }

// Hash_df: seedlen bytes of digest(counter || bits || [prefix] || in1 || in2 || in3).
int hash_df(PROV_DRBG *drbg, unsigned char *out, unsigned char inbyte, const unsigned char *in, size_t inlen,
            const unsigned char *in2, size_t in2len, const unsigned char *in3, size_t in3len) {
    PROV_DRBG_HASH *hash = data_of(drbg);
    EVP_MD_CTX *ctx = hash->ctx;
    unsigned char *vtmp = hash->vtmp;
    unsigned char tmp[6];
    // Counts the bytes still to write. The length is fixed at seedlen, so out needs that much
    // room, as V and C have.
    size_t outlen = drbg->seedlen;
    size_t num_bits = outlen * 8;
    // The counter byte starts at 1 and rises with each block. The next four bytes are the output
    // length in bits, big-endian: a seedlen of 55 gives 440, stored as 00 00 01 B8.
    tmp[0] = 1;
    tmp[1] = static_cast<unsigned char>(num_bits >> 24);
    tmp[2] = static_cast<unsigned char>(num_bits >> 16);
    tmp[3] = static_cast<unsigned char>(num_bits >> 8);
    tmp[4] = static_cast<unsigned char>(num_bits);
    size_t tmp_sz = 5;
    if (inbyte != kNoPrefix) tmp[tmp_sz++] = inbyte;
    for (;;) {
        // Each block hashes the whole input again and only tmp[0] differs. The inputs must not
        // overlap out, because the first block is written before the second one reads them.
        if (!EVP_DigestInit_ex(ctx, vnr_prov_digest_md(&hash->digest), nullptr) ||
            !EVP_DigestUpdate(ctx, tmp, tmp_sz) || !EVP_DigestUpdate(ctx, in, inlen) ||
            (in2 && !EVP_DigestUpdate(ctx, in2, in2len)) || (in3 && !EVP_DigestUpdate(ctx, in3, in3len)))
            return 0;
        // The digest writes blocklen bytes, more than out has left, so the last part goes through
        // vtmp. With seedlen 55 and a 32-byte digest, 32 bytes go straight to out and 23 are
        // copied here.
        if (outlen < hash->blocklen) {
            if (!EVP_DigestFinal_ex(ctx, vtmp, nullptr)) return 0;
            std::memcpy(out, vtmp, outlen);
            VELNOR_wipe(vtmp, hash->blocklen);
            break;
        }
        if (!EVP_DigestFinal_ex(ctx, out, nullptr)) return 0;
        outlen -= hash->blocklen;
        if (outlen == 0) break;
        out += hash->blocklen;
        tmp[0]++;
    }
    return 1;
}

// dst = dst + in (big-endian, aligned at dst's last byte, modulo 2^(8 dst_len)).
// V is secret: the carry runs through every byte of dst, with no test of its
// value.
void add_bytes(unsigned char *dst, size_t dst_len, const unsigned char *in, size_t inlen) {
    unsigned int carry = 0;
    size_t i = dst_len, j = inlen;
    while (i > 0) {
        --i;
        // The sum is at most 255 + 255 + 1 = 511, so the carry stays 0 or 1. Once `in` is used up,
        // zeros are added: 01 FF plus the single byte 01 gives 02 00. A carry out of dst[0] is
        // dropped, which is the modulo.
        unsigned int sum = dst[i] + carry + (j > 0 ? in[--j] : 0);
        dst[i] = static_cast<unsigned char>(sum);
        carry = sum >> 8;
    }
}

// V = V + digest(prefix || V || in).
int add_hash_to_v(PROV_DRBG *drbg, unsigned char inbyte, const unsigned char *adin, size_t adinlen) {
    PROV_DRBG_HASH *hash = data_of(drbg);
    EVP_MD_CTX *ctx = hash->ctx;
    if (!EVP_DigestInit_ex(ctx, vnr_prov_digest_md(&hash->digest), nullptr) || !EVP_DigestUpdate(ctx, &inbyte, 1) ||
        !EVP_DigestUpdate(ctx, hash->V, drbg->seedlen) || (adin && !EVP_DigestUpdate(ctx, adin, adinlen)) ||
        !EVP_DigestFinal_ex(ctx, hash->vtmp, nullptr))
        return 0;
    // V changes only after the digest is complete, so a failure above leaves it as it was. The
    // digest is shorter than seedlen and is added at the low end of V.
    add_bytes(hash->V, drbg->seedlen, hash->vtmp, hash->blocklen);
    return 1;
}

// Hashgen (SP 800-90A section 10.1.1.4).
int hash_gen(PROV_DRBG *drbg, unsigned char *out, size_t outlen) {
    PROV_DRBG_HASH *hash = data_of(drbg);
    unsigned char one = 1;
    if (outlen == 0) return 1;
    // The counting is done on a copy, so V keeps its value until drbg_hash_generate advances it.
    std::memcpy(hash->vtmp, hash->V, drbg->seedlen);
    for (;;) {
        if (!EVP_DigestInit_ex(hash->ctx, vnr_prov_digest_md(&hash->digest), nullptr) ||
            !EVP_DigestUpdate(hash->ctx, hash->vtmp, drbg->seedlen))
            return 0;
        // The digest may overwrite the counter in vtmp because no block follows. For 80 bytes and
        // a 32-byte digest, the blocks come from V, V + 1 and V + 2, and 16 bytes of the third are
        // copied.
        if (outlen < hash->blocklen) {
            if (!EVP_DigestFinal_ex(hash->ctx, hash->vtmp, nullptr)) return 0;
            std::memcpy(out, hash->vtmp, outlen);
            return 1;
        }
        if (!EVP_DigestFinal_ex(hash->ctx, out, nullptr)) return 0;
        outlen -= hash->blocklen;
        if (outlen == 0) break;
        out += hash->blocklen;
        add_bytes(hash->vtmp, drbg->seedlen, &one, 1);
    }
    return 1;
}

int drbg_hash_instantiate(PROV_DRBG *drbg, const unsigned char *ent, size_t ent_len, const unsigned char *nonce,
                          size_t nonce_len, const unsigned char *pstr, size_t pstr_len) {
    PROV_DRBG_HASH *hash = data_of(drbg);
    EVP_MD_CTX_free(hash->ctx);
    if (!(hash->ctx = EVP_MD_CTX_new())) return 0;
    // C is derived from the finished V, so V must come first; && also keeps C from being computed
    // after a failure.
    return hash_df(drbg, hash->V, kNoPrefix, ent, ent_len, nonce, nonce_len, pstr, pstr_len) &&
           hash_df(drbg, hash->C, 0x00, hash->V, drbg->seedlen, nullptr, 0, nullptr, 0);
}

int drbg_hash_reseed(PROV_DRBG *drbg, const unsigned char *ent, size_t ent_len, const unsigned char *adin,
                     size_t adin_len) {
    PROV_DRBG_HASH *hash = data_of(drbg);
    // The new V depends on the old one, so it is built in C: hash_df reads its input again for
    // each block and could not write over V. C is then replaced by its own derivation from the new
    // V.
    if (!hash_df(drbg, hash->C, 0x01, hash->V, drbg->seedlen, ent, ent_len, adin, adin_len)) return 0;
    std::memcpy(hash->V, hash->C, drbg->seedlen);
    return hash_df(drbg, hash->C, 0x00, hash->V, drbg->seedlen, nullptr, 0, nullptr, 0);
}

int drbg_hash_generate(PROV_DRBG *drbg, unsigned char *out, size_t outlen, const unsigned char *adin,
                       size_t adin_len) {
    PROV_DRBG_HASH *hash = data_of(drbg);
    // The context is created by drbg_hash_instantiate, so generating before that fails here.
    if (!hash->ctx) return 0;
    unsigned char counter[4];
    unsigned int reseed_counter = drbg->generate_counter;
    // Big-endian, as add_bytes expects: a count of 300 becomes 00 00 01 2C.
    counter[0] = static_cast<unsigned char>(reseed_counter >> 24);
    counter[1] = static_cast<unsigned char>(reseed_counter >> 16);
    counter[2] = static_cast<unsigned char>(reseed_counter >> 8);
    counter[3] = static_cast<unsigned char>(reseed_counter);
    if (adin && adin_len > 0 && !add_hash_to_v(drbg, 0x02, adin, adin_len)) return 0;
    // The output and the 0x03 digest must both be taken before C and the counter are added, since
    // both are computed from V as it stands at this point.
    if (!hash_gen(drbg, out, outlen) || !add_hash_to_v(drbg, 0x03, nullptr, 0)) return 0;
    add_bytes(hash->V, drbg->seedlen, hash->C, drbg->seedlen);
    add_bytes(hash->V, drbg->seedlen, counter, 4);
    return 1;
}

int drbg_hash_uninstantiate(PROV_DRBG *drbg) {
    PROV_DRBG_HASH *hash = data_of(drbg);
    // The arrays are wiped whole and not just up to seedlen, which matches the check in
    // drbg_hash_verify_zeroization_locked.
    VELNOR_wipe(hash->V, sizeof hash->V);
    VELNOR_wipe(hash->C, sizeof hash->C);
    VELNOR_wipe(hash->vtmp, sizeof hash->vtmp);
    return vnr_prov_drbg_uninstantiate(drbg);
}

int drbg_hash_verify_zeroization_locked(PROV_DRBG *drbg) {
    PROV_DRBG_HASH *hash = data_of(drbg);
    return vnr_drbg::all_zero(hash->V, hash->C, hash->vtmp);
}

constexpr auto drbg_hash_new = vnr_drbg::new_digest_data<PROV_DRBG_HASH, kMaxSeedLen>;
constexpr auto drbg_hash_free =
    vnr_drbg::free_with<PROV_DRBG_HASH, vnr_drbg::release_digest_data<PROV_DRBG_HASH, EVP_MD_CTX_free>>;

// Hash_DRBG's own parameters, readable (list 1) and settable (list 2): the
// provider to take the digest from is read but not listed.
enum class hash_p { properties, digest, provider_name };
constexpr vnr::param_desc<hash_p> kHashDesc[] = {
    vnr::pd(hash_p::properties, "properties", VNR_PARAM_UTF8_STRING, vnr_drbg::kSet),
    vnr::pd(hash_p::digest, "digest", VNR_PARAM_UTF8_STRING, vnr_drbg::kGet | vnr_drbg::kSet),
    vnr::pd(hash_p::provider_name, "provider-name", VNR_PARAM_UTF8_STRING, 0),
};
static_assert(vnr::param_table_ok(kHashDesc));

int drbg_hash_set_ctx_params_locked(PROV_DRBG *drbg, const VNR_PARAM params[]) {
    PROV_DRBG_HASH *hash = data_of(drbg);
    VNR_LIB_CTX *libctx = vnr_prov_ctx_get0_libctx(drbg->provctx);
    const VNR_PARAM *p;
    bool prov_path = false;
    EVP_MD *md = nullptr;
    // Errors of the attempt through a named provider are provisional. They are kept if it
    // succeeds, and unwound before the general loader is tried.
    ERR_place_mark();
    const char *prov_name = nullptr;
    const auto f = vnr::pick(params, kHashDesc);
    if ((p = f[hash_p::provider_name]) && VNR_PARAM_get_utf8_string_ptr(p, &prov_name)) {
        if (VNR_PROVIDER *prov = vnr_provider_find(libctx, prov_name, 1)) {
            const char *name = nullptr;
            // A provider named without a digest counts as settled: the digest already held stays
            // in place and the general loader is skipped.
            if (!(p = f[hash_p::digest]))
                prov_path = true;
            else if (VNR_PARAM_get_utf8_string_ptr(p, &name))
                prov_path = (md = evp_digest_fetch_from_prov(prov, name, nullptr)) != nullptr;
            vnr_provider_free(prov);
        }
    }
    if (prov_path) {
        ERR_drop_mark();
        if (md) vnr_prov_digest_set_md(&hash->digest, md);
    } else {
        ERR_unwind_to_mark();
        if (!vnr_prov_digest_load_from_params(&hash->digest, params, libctx)) return 0;
    }
    if (const EVP_MD *dmd = vnr_prov_digest_md(&hash->digest)) {
        if (!vnr_drbg_verify_digest(drbg, libctx, dmd)) return 0;
        int s = EVP_MD_get_size(dmd);
        if (s <= 0) return 0;
        hash->blocklen = static_cast<size_t>(s);
        // Rounds down to a multiple of 64 bits: a 20-byte digest has 160 bits and gives 128, a
        // 28-byte one gives 192, and a 64-byte one gives 512, which is capped at 256.
        unsigned int strength = static_cast<unsigned int>(64 * (hash->blocklen * 8 / 64));
        drbg->strength = strength > 256 ? 256 : strength;
        drbg->seedlen = hash->blocklen > 32 ? kMaxSeedLen : kSeedLenShort;
        // Both minimums are in bytes: strength 256 asks for 32 bytes of entropy and 16 of nonce.
        drbg->min_entropylen = drbg->strength / 8;
        drbg->min_noncelen = drbg->strength / 16;
    }
    return vnr_drbg_set_ctx_params(drbg, params);
}

int drbg_hash_get_own(PROV_DRBG *drbg, VNR_PARAM params[]) {
    if (VNR_PARAM *p = vnr::pick(params, kHashDesc)[hash_p::digest]) {
        const EVP_MD *md = vnr_prov_digest_md(&data_of(drbg)->digest);
        // Asking for the digest while none is set is a failure, not an empty answer.
        if (!md || !VNR_PARAM_set_utf8_string(p, EVP_MD_get0_name(md))) return 0;
    }
    return 1;
}

constexpr auto drbg_hash_gettable =
    vnr::param_list_join<kHashDesc, vnr_drbg::kGet, vnr_drbg::kCommonDesc, vnr_drbg::kGet>();
constexpr auto drbg_hash_settable =
    vnr::param_list_join<kHashDesc, vnr_drbg::kSet, vnr_drbg::kCommonDesc, vnr_drbg::kSet>();

}  // namespace

const VNR_DISPATCH vnr_drbg_hash_functions[] = VNR_DRBG_DISPATCH(drbg_hash);
