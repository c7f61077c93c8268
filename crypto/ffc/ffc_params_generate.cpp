// Generation and verification of finite-field domain parameters: p and q
// from a seed by FIPS 186-4 appendix A.1.1.2 (verification A.1.1.3) and by
// FIPS 186-2 appendix 2, g by A.2.1 (unverifiable, from h) or A.2.3
// (canonical, from the seed and an index), and the simple and full
// validations built on them.  One routine per standard serves both modes.
//
// Variable time: domain parameters are public.

#include <string.h>

#include <initializer_list>

#include "dravik/dsa.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/rand.h"
#include "internal/err.h"
#include "internal/ffc.h"
#include "internal/mem.h"

namespace {

// The DH reasons the checks raise (library 5, "dh routines").
constexpr int kDhBadFfcParameters = 127;
constexpr int kDhNotSuitableGenerator = 120;

struct md_holder {
    EVP_MD *md = nullptr;
    ~md_holder() { EVP_MD_free(md); }
};

struct ctx_holder {
    BN_CTX *ctx = nullptr;
    bool started = false;
    // The frame has to be closed before the context is freed, and only if BN_CTX_start was
    // reached.
    ~ctx_holder() {
        if (started) BN_CTX_end(ctx);
        BN_CTX_free(ctx);
    }
};

// The scratch context of one generation or verification and its numbers.
struct work_numbers {
    // The numbers below belong to this context and vanish with it, so a result that must outlive
    // the call is duplicated, as store_generated does.
    ctx_holder c;
    BIGNUM *p = nullptr, *q = nullptr, *g = nullptr, *e = nullptr, *pm1 = nullptr, *tmp = nullptr;
    bool make(VNR_LIB_CTX *libctx) {
        c.ctx = BN_CTX_new_ex(libctx);
        if (!c.ctx) return false;
        BN_CTX_start(c.ctx);
        c.started = true;
        for (BIGNUM **b : {&p, &q, &g, &e, &pm1, &tmp}) *b = BN_CTX_get(c.ctx);
        // Once BN_CTX_get fails, the later calls fail too, so testing the last number covers all
        // six.
        return tmp != nullptr;
    }
};

struct mont_holder {
    BN_MONT_CTX *mont = nullptr;
    ~mont_holder() { BN_MONT_CTX_free(mont); }
};

struct buf_holder {
    unsigned char *p = nullptr;
    ~buf_holder() { VNR_free(p); }
};

// The digest of generation: the record's, else the one that matches N
// (which is settled here when it is 0).
int choose_digest(VNR_LIB_CTX *libctx, const FFC_PARAMS *params, size_t L, size_t *N, md_holder *out, int *res) {
    const char *name;
    const char *props = nullptr;
    // A digest named in the record wins even when N is given. With N still 0, N then follows from
    // its size: a 32-byte digest gives N = 256.
    if (params->mdname) {
        name = params->mdname;
        props = params->mdprops;
    } else {
        // L = 2048 gives N = 256 and SHA-256; L = 1024 gives N = 160 and SHA1. Any N outside the
        // three cases is refused unless the record names a digest.
        if (*N == 0) *N = L >= 2048 ? 256 : 160;
        switch (*N) {
        case 160: name = "SHA1"; break;
        case 224: name = "SHA-224"; break;
        case 256: name = "SHA-256"; break;
        default: *res = FFC_CHECK_INVALID_Q_VALUE; return 0;
        }
    }
    out->md = EVP_MD_fetch(libctx, name, props);
    if (!out->md) return 0;
    const int size = EVP_MD_get_size(out->md);
    if (size < 1) return 0;
    if (*N == 0) *N = 8 * static_cast<size_t>(size);
    return 1;
}

// The (L, N) pairs FIPS 186-4 section 4.2 allows for each use.
int ffc_validate_LN(size_t L, size_t N, int type) {
    // Refused without raising an error here; the FIPS 186-4 caller reports it as a bad pair
    // through its result flags.
    if (N >= L) return 0;
    if (type == FFC_PARAM_TYPE_DH) {
        if ((L == 1024 && N == 160) || (L == 2048 && (N == 224 || N == 256))) return 1;
        VNR_RAISE(ERR_LIB_DH, kDhBadFfcParameters);
        return 0;
    }
    if (type == FFC_PARAM_TYPE_DSA) {
        // DSA has lower bounds only, while DH above accepts exactly three pairs. So L = 3072 with
        // N = 256 passes for DSA and fails for DH.
        if (L >= 1024 && N >= 160) return 1;
        VNR_RAISE(ERR_LIB_DSA, DSA_R_BAD_FFC_PARAMETERS);
        return 0;
    }
    return 0;
}

int hash(const EVP_MD *md, const unsigned char *in, size_t n, unsigned char *out) {
    return EVP_Digest(in, n, out, nullptr, md, nullptr);
}

// Increments a big-endian byte string by one (the carry wraps).
void increment(unsigned char *buf, size_t n) {
    // Works from the last byte and stops at the first one that does not roll over to zero: 01 FF
    // becomes 02 00, and FF FF becomes 00 00.
    for (size_t i = n; i > 0; i--)
        if (++buf[i - 1] != 0) break;
}

// What each mode needs of the record: generation p and q both or
// neither; verification a seed and counter for p and q, and g for g.
bool inputs_present(const FFC_PARAMS *params, bool verify, unsigned int flags, int *res) {
    // Having both p and q is allowed and means that only g is to be generated.
    if (!verify && ((params->p == nullptr) != (params->q == nullptr))) {
        *res = FFC_CHECK_MISSING_PQ;
        return false;
    }
    // A negative counter is the unset marker. Refusing it here also keeps the p search in
    // verification from getting a negative limit.
    if (verify && (flags & FFC_PARAM_FLAG_VALIDATE_PQ) && (!params->seed || params->pcounter < 0)) {
        *res = FFC_CHECK_INVALID_PQ;
        return false;
    }
    if (verify && (flags & FFC_PARAM_FLAG_VALIDATE_G) && !params->g) {
        *res = FFC_CHECK_INVALID_G;
        return false;
    }
    return true;
}

// The p search of FIPS 186-4 A.1.1.2 steps 11 and following: 1 with p and
// its counter, 0 when none was found within the limit, -1 on a failure.
int ffc_generate_p(BN_CTX *ctx, const EVP_MD *md, int max_counter, int n, unsigned char *buf, size_t buf_len,
                   const BIGNUM *q, BIGNUM *p, int L, BN_GENCB *cb, int *counter, int *res) {
    // Reached before any candidate is tried. The flag is added with |=, so the caller clears it if
    // it goes on with another seed.
    if (max_counter < 0) {
        *res |= FFC_CHECK_P_NOT_PRIME;
        return 0;
    }
    const int mdsize = EVP_MD_get_size(md);
    unsigned char digest[EVP_MAX_MD_SIZE];
    vnr_bn_frame f(ctx);
    BIGNUM *W = BN_CTX_get(ctx), *V = BN_CTX_get(ctx), *X = BN_CTX_get(ctx), *c = BN_CTX_get(ctx);
    BIGNUM *twoq = BN_CTX_get(ctx);
    // As in work_numbers::make, testing the last number obtained covers the earlier ones.
    if (!twoq || !BN_lshift1(twoq, q)) return -1;
    // The limit is inclusive, so max_counter = 8191 allows 8192 candidates. Verification passes
    // the recorded counter and thus tries just the candidates up to it.
    for (int i = 0; i <= max_counter; i++) {
        // A callback that returns 0 aborts the search, reported as -1 so that the caller does not
        // take it for an exhausted seed.
        if (i != 0 && !BN_GENCB_call(cb, 0, i)) return -1;
        BN_zero(W);
        // Builds W from n + 1 digests, the first in the lowest bits. buf is not reset between
        // candidates: with n = 7, candidate 0 hashes start + 1 to start + 8, and candidate 1 goes
        // on at start + 9.
        for (int j = 0; j <= n; j++) {
            increment(buf, buf_len);
            if (!hash(md, buf, buf_len, digest) || !BN_bin2bn(digest, mdsize, V) ||
                !BN_lshift(V, V, 8 * mdsize * j) || !BN_add(W, W, V))
                return -1;
        }
        // X = W mod 2^(L-1) + 2^(L-1); p = X - (X mod 2q - 1).
        if ((BN_num_bits(W) >= L && !BN_mask_bits(W, L - 1)) || !BN_copy(X, W) || !BN_set_bit(X, L - 1) || !BN_mod(c, X, twoq, ctx) ||
            !BN_sub_word(c, 1) || !BN_sub(p, X, c))
            return -1;
        // c was X mod 2q, less 1, so p is 1 modulo 2q and q divides p - 1: X = 37 with 2q = 10
        // gives c = 6 and p = 31. The subtraction can push p below L bits; such a candidate is
        // skipped but still uses up its counter value.
        if (BN_num_bits(p) >= L) {
            const int r = BN_check_prime(p, ctx, cb);
            if (r < 0) return -1;
            if (r > 0) {
                *counter = i;
                // The counter is written only on success, so after a 0 or -1 the caller's variable
                // is unchanged.
                return 1;
            }
        }
    }
    *res |= FFC_CHECK_P_NOT_PRIME;
    return 0;
}

// The canonical g of FIPS 186-4 A.2.3: W = Hash(seed || "ggen" || index ||
// count), g = W^e mod p, the first g > 1.
int ffc_generate_canonical_g(BN_CTX *ctx, BN_MONT_CTX *mont, const EVP_MD *md, BIGNUM *g, BIGNUM *tmp,
                             const BIGNUM *p, const BIGNUM *e, int gindex, const unsigned char *seed,
                             size_t seedlen) {
    const int mdsize = EVP_MD_get_size(md);
    unsigned char digest[EVP_MAX_MD_SIZE];
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    if (!mctx) return 0;
    static constexpr unsigned char kGgen[4] = {'g', 'g', 'e', 'n'};
    int ret = 0;
    // The count is hashed as two bytes, hence the end at 0xFFFF. It starts at 1, so index 1 in the
    // first round gives the tail 01 00 01.
    for (unsigned int count = 1; count <= 0xFFFF && !ret; count++) {
        const unsigned char tail[3] = {static_cast<unsigned char>(gindex & 0xFF),
                                       static_cast<unsigned char>(count >> 8),
                                       static_cast<unsigned char>(count & 0xFF)};
        // Initialising again in each round drops the previous round's state. An error leaves the
        // loop with ret still 0, which the caller cannot tell from running out of counts.
        if (!EVP_DigestInit_ex(mctx, md, nullptr) || !EVP_DigestUpdate(mctx, seed, seedlen) ||
            !EVP_DigestUpdate(mctx, kGgen, sizeof(kGgen)) || !EVP_DigestUpdate(mctx, tail, sizeof(tail)) ||
            !EVP_DigestFinal_ex(mctx, digest, nullptr) || !BN_bin2bn(digest, mdsize, tmp) ||
            !BN_mod_exp_mont(g, tmp, e, p, ctx, mont))
            break;
        // 0 and 1 do not generate the subgroup, so the next count is tried.
        if (!BN_is_zero(g) && !BN_is_one(g)) ret = 1;
    }
    EVP_MD_CTX_free(mctx);
    return ret;
}

// The unverifiable g of FIPS 186-4 A.2.1: g = h^e mod p for h = 2, 3, ...
int ffc_generate_unverifiable_g(BN_CTX *ctx, BN_MONT_CTX *mont, BIGNUM *g, BIGNUM *hbn, const BIGNUM *p,
                                const BIGNUM *e, const BIGNUM *pm1, int *hret) {
    // h follows hbn as a plain integer so that it can be stored in the record.
    int h = 2;
    if (!BN_set_word(hbn, 2)) return 0;
    for (;;) {
        if (!BN_mod_exp_mont(g, hbn, e, p, ctx, mont)) return 0;
        // g = 1 means this h is no use. With p = 31, q = 3 and e = 10, h = 2 gives 1 and is passed
        // over, then h = 3 gives 25, whose cube is 1 modulo 31.
        if (!BN_is_one(g)) break;
        if (!BN_add_word(hbn, 1)) return 0;
        h++;
        // Candidates stay below p - 1, which also ends the loop if none of them works.
        if (BN_cmp(hbn, pm1) >= 0) return 0;
    }
    *hret = h;
    return 1;
}

// q from U = Hash(seed): its last N/8 bytes (or the digest zero-extended),
// top and bottom bits set.
int q_from_digest(const unsigned char *digest, size_t mdsize, size_t qsize, unsigned char *qbuf, BIGNUM *q) {
    // With a 32-byte digest and a 20-byte q, bytes 12 to 31 are used. A shorter digest fills the
    // front, and the zeros set here remain behind it.
    memset(qbuf, 0, qsize);
    if (mdsize > qsize)
        memcpy(qbuf, digest + (mdsize - qsize), qsize);
    else
        memcpy(qbuf, digest, mdsize);
    // The top bit gives q its full length of N bits, and the bottom bit makes it odd.
    qbuf[0] |= 0x80;
    qbuf[qsize - 1] |= 0x01;
    return BN_bin2bn(qbuf, static_cast<int>(qsize), q) != nullptr;
}

// Stores what generation found: p, q and g, the seed and counter, and h.
int store_generated(FFC_PARAMS *params, const BIGNUM *p, const BIGNUM *q, const BIGNUM *g,
                    const unsigned char *seed, size_t seedlen, int counter, int h) {
    // A number the record already holds is kept by pointer. The others live in the scratch context
    // and need a copy that survives it.
    BIGNUM *np = params->p == p ? params->p : BN_dup(p);
    BIGNUM *nq = params->q == q ? params->q : BN_dup(q);
    BIGNUM *ng = params->g == g ? params->g : BN_dup(g);
    // The seed and counter come last in the test, so they are not touched when a duplication
    // fails.
    if (!np || !nq || !ng || !vnr_ffc_params_set_validate_params(params, seed, seedlen, counter)) {
        // Frees only the copies made above; a pointer equal to the record's own still belongs to
        // the record.
        if (np != params->p) BN_free(np);
        if (nq != params->q) BN_free(nq);
        if (ng != params->g) BN_free(ng);
        return 0;
    }
    vnr_ffc_params_set0_pqg(params, np, nq, ng);
    params->h = h;
    return 1;
}

}  // namespace

// Needs mont already set up for p, and uses tmp as scratch. A 0 with no flag added to *ret means
// the arithmetic failed, not that g was found unsuitable.
int vnr_ffc_params_validate_unverifiable_g(BN_CTX *ctx, BN_MONT_CTX *mont, const BIGNUM *p, const BIGNUM *q,
                                           const BIGNUM *g, BIGNUM *tmp, int *ret) {
    // 1 < g < p and g^q = 1 (mod p) (FIPS 186-4 A.2.2).
    if (BN_cmp(g, BN_value_one()) <= 0 || BN_cmp(g, p) >= 0) {
        *ret |= FFC_CHECK_NOT_SUITABLE_GENERATOR;
        return 0;
    }
    if (!BN_mod_exp_mont(tmp, g, q, p, ctx, mont)) return 0;
    // With q prime and g above 1, g^q = 1 means that the order of g is exactly q.
    if (!BN_is_one(tmp)) {
        *ret |= FFC_CHECK_NOT_SUITABLE_GENERATOR;
        return 0;
    }
    return 1;
}

// Returns 0 on failure, 1 on success, and 2 when verification could check g only as a member of
// the subgroup. *res is written at once, so res must not be null.
int vnr_ffc_params_fips186_4_gen_verify(VNR_LIB_CTX *libctx, FFC_PARAMS *params, int mode, int type, size_t L,
                                        size_t N, int *res, BN_GENCB *cb) {
    *res = 0;
    md_holder md;
    // Comes before the pair check because it may settle an N of 0, which ffc_validate_LN would
    // refuse.
    if (!choose_digest(libctx, params, L, &N, &md, res)) return 0;
    if (!ffc_validate_LN(L, N, type)) {
        *res = FFC_CHECK_BAD_LN_PAIR;
        return 0;
    }
    const bool verify = mode == FFC_PARAM_MODE_VERIFY;
    // Generation ignores the validation flags, so the tests on flags below matter to verification
    // alone.
    const unsigned int flags = verify ? params->flags : 0;
    const size_t mdsize = static_cast<size_t>(EVP_MD_get_size(md.md));
    const size_t seedlen = params->seedlen ? params->seedlen : mdsize;
    if (!inputs_present(params, verify, flags, res)) return 0;
    work_numbers w;
    if (!w.make(libctx)) return 0;
    ctx_holder &c = w.c;
    BIGNUM *p = w.p, *q = w.q, *g = w.g, *e = w.e, *pm1 = w.pm1, *tmp = w.tmp;
    const BIGNUM *use_p = params->p, *use_q = params->q;
    buf_holder seed;
    int counter = params->pcounter;
    // Generation searches only when p is missing. Verification repeats the search only when asked
    // to; otherwise the record's p and q go straight to the checks on g.
    const bool compute_pq = !params->p || (verify && (flags & FFC_PARAM_FLAG_VALIDATE_PQ));
    if (compute_pq) {
        // The seed needs at least N bits: for N = 256 that is 32 bytes.
        if (seedlen * 8 < N) {
            *res = FFC_CHECK_INVALID_SEED_SIZE;
            return 0;
        }
        if (verify && !params->seed) {
            *res = FFC_CHECK_INVALID_PQ;
            return 0;
        }
        // A supplied seed gets a single try, since its result is fixed; a random seed is redrawn
        // until both primes are found.
        const bool generated_seed = !params->seed;
        seed.p = static_cast<unsigned char *>(VNR_alloc(seedlen));
        buf_holder work;
        // The p search increments its buffer in place, so it works on a second one. The original
        // is needed for g and for the record.
        work.p = static_cast<unsigned char *>(VNR_alloc(seedlen));
        if (!seed.p || !work.p) return 0;
        if (!generated_seed) memcpy(seed.p, params->seed, seedlen);
        const int L4 = static_cast<int>(4 * L - 1);
        int max_counter = L4;
        if (verify) {
            if (params->pcounter > L4) {
                *res = FFC_CHECK_COUNTER_TOO_LARGE;
                return 0;
            }
            // Searching past the recorded counter would be pointless: a prime found later could
            // not match the record.
            max_counter = params->pcounter;
        }
        // One less than the number of digests that cover L bits: L = 2048 with a 32-byte digest
        // gives 2047 / 256 = 7, so eight digests.
        const int n = static_cast<int>((L - 1) / (8 * mdsize));
        const size_t qsize = N / 8;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned char qbuf[EVP_MAX_MD_SIZE];
        if (qsize > sizeof(qbuf)) return 0;
        for (int attempt = 0;; attempt++) {
            if (!BN_GENCB_call(cb, 0, attempt)) return 0;
            if (generated_seed && RAND_bytes_ex(libctx, seed.p, seedlen, 0) <= 0) return 0;
            if (!hash(md.md, seed.p, seedlen, digest) || !q_from_digest(digest, mdsize, qsize, qbuf, q)) return 0;
            const int r = BN_check_prime(q, c.ctx, cb);
            if (r < 0) return 0;
            if (r == 0) {
                if (generated_seed) continue;
                *res |= FFC_CHECK_Q_NOT_PRIME;
                return 0;
            }
            if (!BN_GENCB_call(cb, 2, 0) || !BN_GENCB_call(cb, 3, 0)) return 0;
            // Compared before the p search, which is by far the longer part.
            if (verify && BN_cmp(q, params->q) != 0) {
                *res = FFC_CHECK_Q_MISMATCH;
                return 0;
            }
            // Each attempt starts again from the seed. As the search increments before hashing,
            // its first input is seed + 1, and the seed itself is hashed only for q.
            memcpy(work.p, seed.p, seedlen);
            const int found = ffc_generate_p(c.ctx, md.md, max_counter, n, work.p, seedlen, q, p,
                                             static_cast<int>(L), cb, &counter, res);
            if (found < 0) return 0;
            if (found > 0) break;
            if (!generated_seed) {
                *res = FFC_CHECK_P_NOT_PRIME;
                return 0;
            }
            *res = 0;
        }
        if (!BN_GENCB_call(cb, 2, 1)) return 0;
        if (verify) {
            // The search returns the first prime it meets, so a prime before the recorded counter
            // shows up here as a different counter.
            if (counter != params->pcounter || BN_cmp(p, params->p) != 0) return 0;
            if (!(flags & FFC_PARAM_FLAG_VALIDATE_G)) return 1;
        }
        // From here on g is worked out from the recomputed primes, which in verification have just
        // been found equal to the record's.
        use_p = p;
        use_q = q;
    }
    // g (FIPS 186-4 A.2).
    mont_holder mont;
    mont.mont = BN_MONT_CTX_new();
    if (!mont.mont || !BN_MONT_CTX_set(mont.mont, use_p, c.ctx)) return 0;
    // The subgroup check runs for a canonical g too, ahead of the recomputation, which reuses tmp
    // and would overwrite it.
    if (verify && (flags & FFC_PARAM_FLAG_VALIDATE_G) &&
        !vnr_ffc_params_validate_unverifiable_g(c.ctx, mont.mont, use_p, use_q, params->g, tmp, res))
        return 0;
    // e = (p - 1) / q is the exponent that carries a number into the subgroup of order q; both
    // ways of making g use it.
    if (!BN_sub(pm1, use_p, BN_value_one()) || !BN_div(e, nullptr, pm1, use_q, c.ctx)) return 0;
    // If p and q were given rather than searched for, seed.p is null and the record's own seed, if
    // there is one, serves for g.
    const unsigned char *gseed = seed.p ? seed.p : params->seed;
    const size_t gseedlen = seed.p ? seedlen : params->seedlen;
    bool canonical = false;
    int h = 0;
    // A canonical g needs both a seed and an index. With an index of -1, generation falls back to
    // the search over h, and verification has just the subgroup check.
    if (gseed && params->gindex != -1) {
        if (!ffc_generate_canonical_g(c.ctx, mont.mont, md.md, g, tmp, use_p, e, params->gindex, gseed,
                                      gseedlen)) {
            *res = FFC_CHECK_INVALID_G;
            return 0;
        }
        if (verify && BN_cmp(g, params->g) != 0) {
            *res = FFC_CHECK_G_MISMATCH;
            return 0;
        }
        canonical = true;
    } else if (!verify) {
        if (!ffc_generate_unverifiable_g(c.ctx, mont.mont, g, tmp, use_p, e, pm1, &h)) return 0;
    }
    if (!BN_GENCB_call(cb, 3, 1)) return 0;
    if (!verify) {
        // h is stored as 0 for a canonical g, which does not come from an h. With p and q given,
        // counter still holds the record's value, so that is stored back.
        if (!store_generated(params, use_p, use_q, g, gseed, gseedlen, counter, canonical ? 0 : h)) return 0;
        return 1;
    }
    // 2 tells the caller that g passed the subgroup check but could not be traced back to a seed
    // and index.
    return (flags & FFC_PARAM_FLAG_VALIDATE_G) && !canonical ? 2 : 1;
}

int vnr_ffc_params_fips186_4_generate(VNR_LIB_CTX *libctx, FFC_PARAMS *params, int type, size_t L, size_t N,
                                      int *res, BN_GENCB *cb) {
    return vnr_ffc_params_fips186_4_gen_verify(libctx, params, FFC_PARAM_MODE_GENERATE, type, L, N, res, cb);
}

int vnr_ffc_params_fips186_4_validate(VNR_LIB_CTX *libctx, const FFC_PARAMS *params, int type, int *res,
                                      BN_GENCB *cb) {
    // Both numbers are needed up front, because L and N are taken from their bit lengths.
    if (!params || !params->p || !params->q) return 0;
    // Verification only reads the record.
    return vnr_ffc_params_fips186_4_gen_verify(libctx, const_cast<FFC_PARAMS *>(params), FFC_PARAM_MODE_VERIFY,
                                               type, static_cast<size_t>(BN_num_bits(params->p)),
                                               static_cast<size_t>(BN_num_bits(params->q)), res, cb);
}

int vnr_ffc_params_simple_validate(VNR_LIB_CTX *libctx, const FFC_PARAMS *params, int paramstype, int *res) {
    int tmpres = 0;
    if (!res) res = &tmpres;
    if (!params) return 0;
    FFC_PARAMS copy;
    // Initialised before the copy so that the cleanup at the end is valid even if the copy fails
    // part way.
    vnr_ffc_params_init(&copy);
    int ret = 0;
    if (vnr_ffc_params_copy(&copy, params)) {
        // Only g is checked, and only as a member of the subgroup.
        copy.flags = FFC_PARAM_FLAG_VALIDATE_G;
        // Without an index the canonical recomputation is skipped, so a good g comes back as 2.
        // The changes are made to the copy because the caller's record is const.
        copy.gindex = -1;
        if (params->flags & FFC_PARAM_FLAG_VALIDATE_LEGACY)
            ret = vnr_ffc_params_fips186_2_validate(libctx, &copy, paramstype, res, nullptr);
        else
            ret = vnr_ffc_params_fips186_4_validate(libctx, &copy, paramstype, res, nullptr);
        if (ret == 0 && (*res & FFC_CHECK_NOT_SUITABLE_GENERATOR))
            VNR_RAISE(ERR_LIB_DH, kDhNotSuitableGenerator);
    }
    vnr_ffc_params_cleanup(&copy);
    // Folds the "g only partly verified" result into plain success.
    return ret == 1 || ret == 2;
}

int vnr_ffc_params_full_validate(VNR_LIB_CTX *libctx, const FFC_PARAMS *params, int paramstype, int *res) {
    int tmpres = 0;
    if (!res) res = &tmpres;
    if (!params) return 0;
    // With a seed the primes can be recomputed, if the record's flags ask for it. The result is
    // passed on as it is, so a caller can see 2 here and should test for non-zero.
    if (params->seed) {
        if (params->flags & FFC_PARAM_FLAG_VALIDATE_LEGACY)
            return vnr_ffc_params_fips186_2_validate(libctx, params, paramstype, res, nullptr);
        return vnr_ffc_params_fips186_4_validate(libctx, params, paramstype, res, nullptr);
    }
    if (!vnr_ffc_params_simple_validate(libctx, params, paramstype, res)) return 0;
    BN_CTX *ctx = BN_CTX_new_ex(libctx);
    if (!ctx) return 0;
    int ret = 0;
    // Without a seed the primes are tested directly, q first as the shorter and cheaper one. A
    // negative result is an error in the test itself and returns 0 without raising a "not prime"
    // reason.
    const int qr = BN_check_prime(params->q, ctx, nullptr);
    if (qr == 0) {
        VNR_RAISE(ERR_LIB_DSA, DSA_R_Q_NOT_PRIME);
    } else if (qr > 0) {
        const int pr = BN_check_prime(params->p, ctx, nullptr);
        if (pr == 0)
            VNR_RAISE(ERR_LIB_DSA, DSA_R_P_NOT_PRIME);
        else if (pr > 0)
            ret = 1;
    }
    BN_CTX_free(ctx);
    return ret;
}

namespace {

// Adds one to a big-endian number of n bytes into out (the carry wraps).
void plus_one(const unsigned char *in, unsigned char *out, size_t n) {
    // The input is left unchanged because the caller still needs the seed itself, both to hash and
    // to store.
    memcpy(out, in, n);
    increment(out, n);
}

}  // namespace

int vnr_ffc_params_fips186_2_gen_verify(VNR_LIB_CTX *libctx, FFC_PARAMS *params, int mode, int type, size_t L,
                                        size_t N, int *res, BN_GENCB *cb) {
    (void)type;
    *res = 0;
    md_holder md;
    if (!choose_digest(libctx, params, L, &N, &md, res)) return 0;
    const size_t mdsize = static_cast<size_t>(EVP_MD_get_size(md.md));
    const size_t qsize = N ? N / 8 : mdsize;
    if (L < 512) {
        *res = FFC_CHECK_BAD_LN_PAIR;
        return 0;
    }
    // Also keeps qsize within the 32-byte seed buffers below.
    if (qsize != 20 && qsize != 28 && qsize != 32) {
        *res = FFC_CHECK_INVALID_Q_VALUE;
        return 0;
    }
    if (params->seed && params->seedlen < qsize) {
        *res = FFC_CHECK_INVALID_SEED_SIZE;
        return 0;
    }
    // FIPS 186-2 works on a length that is a multiple of 64.
    const size_t Lp = (L + 63) / 64 * 64;
    // Rounds up: L = 1000 gives 15 full steps and a part, so Lp = 1024. The p search and its limit
    // use Lp, not L.
    const bool verify = mode == FFC_PARAM_MODE_VERIFY;
    const unsigned int flags = verify ? params->flags : 0;
    if (!inputs_present(params, verify, flags, res)) return 0;
    work_numbers w;
    if (!w.make(libctx)) return 0;
    ctx_holder &c = w.c;
    BIGNUM *p = w.p, *q = w.q, *g = w.g, *e = w.e, *pm1 = w.pm1, *tmp = w.tmp;
    const BIGNUM *use_p = params->p, *use_q = params->q;
    unsigned char seed[32], seed1[32], work[32];
    unsigned char u[EVP_MAX_MD_SIZE], u1[EVP_MAX_MD_SIZE];
    int counter = params->pcounter;
    const bool compute_pq = !params->p || (verify && (flags & FFC_PARAM_FLAG_VALIDATE_PQ));
    if (compute_pq) {
        // The XOR below takes qsize bytes from each digest, so the digest must be at least that
        // long.
        if (mdsize < qsize) return 0;
        const int L4 = static_cast<int>(4 * Lp - 1);
        int max_counter = L4;
        if (verify) {
            if (params->pcounter > L4) {
                *res = FFC_CHECK_COUNTER_TOO_LARGE;
                return 0;
            }
            max_counter = params->pcounter;
        }
        // The divisor is 160 whatever the digest, so Lp = 1024 gives n = 6 and seven blocks. With
        // a longer digest W exceeds Lp bits, and the mask in ffc_generate_p cuts it down.
        const int n = static_cast<int>((Lp - 1) / 160);
        // The caller's seed serves the first attempt only; later attempts draw a random one.
        bool use_given = params->seed != nullptr;
        for (int attempt = 0;; attempt++) {
            // q: U = Hash(seed) XOR Hash(seed + 1), top and bottom bits set.
            if (!BN_GENCB_call(cb, 0, attempt)) return 0;
            // Only the first qsize bytes of a longer seed are used, and that shortened form is
            // what gets stored after generation.
            if (use_given)
                memcpy(seed, params->seed, qsize);
            else if (RAND_bytes_ex(libctx, seed, qsize, 0) <= 0)
                return 0;
            use_given = false;
            plus_one(seed, seed1, qsize);
            if (!hash(md.md, seed, qsize, u) || !hash(md.md, seed1, qsize, u1)) return 0;
            for (size_t i = 0; i < qsize; i++) u[i] ^= u1[i];
            u[0] |= 0x80;
            u[qsize - 1] |= 0x01;
            if (!BN_bin2bn(u, static_cast<int>(qsize), q)) return 0;
            const int r = BN_check_prime(q, c.ctx, cb);
            if (r < 0) return 0;
            if (r == 0) continue;
            if (!BN_GENCB_call(cb, 2, 0) || !BN_GENCB_call(cb, 3, 0)) return 0;
            // p from seed + 2 onwards: the search increments before hashing.
            memcpy(work, seed1, qsize);
            const int found = ffc_generate_p(c.ctx, md.md, max_counter, n, work, qsize, q, p, static_cast<int>(Lp),
                                             cb, &counter, res);
            if (found < 0) return 0;
            // The exhausted search has set a flag in *res; it is cleared so that a later success
            // does not carry it.
            if (found == 0) {
                *res = 0;
                continue;
            }
            break;
        }
        if (!BN_GENCB_call(cb, 2, 1)) return 0;
        if (verify) {
            // The counter is compared before p, so an earlier prime than the recorded one is
            // reported as a counter mismatch.
            if (counter != params->pcounter) {
                *res = FFC_CHECK_COUNTER_MISMATCH;
                return 0;
            }
            if (BN_cmp(p, params->p) != 0) {
                *res = FFC_CHECK_P_MISMATCH;
                return 0;
            }
            if (!(flags & FFC_PARAM_FLAG_VALIDATE_G)) return 1;
        }
        use_p = p;
        use_q = q;
    }
    mont_holder mont;
    mont.mont = BN_MONT_CTX_new();
    if (!mont.mont || !BN_MONT_CTX_set(mont.mont, use_p, c.ctx)) return 0;
    int h = 0;
    // Generation here makes g by the search over h and does not consult gindex, unlike the FIPS
    // 186-4 routine.
    if (!verify) {
        if (!BN_sub(pm1, use_p, BN_value_one()) || !BN_div(e, nullptr, pm1, use_q, c.ctx) ||
            !ffc_generate_unverifiable_g(c.ctx, mont.mont, g, tmp, use_p, e, pm1, &h))
            return 0;
    } else if ((flags & FFC_PARAM_FLAG_VALIDATE_G) &&
               !vnr_ffc_params_validate_unverifiable_g(c.ctx, mont.mont, use_p, use_q, params->g, tmp, res)) {
        return 0;
    }
    if (!BN_GENCB_call(cb, 3, 1)) return 0;
    // When p and q were given, the local seed buffer was never filled, so the record's own seed is
    // passed, and vnr_ffc_params_set_seed recognises it by its pointer.
    if (!verify) return store_generated(params, use_p, use_q, g, compute_pq ? seed : params->seed,
                                        compute_pq ? qsize : params->seedlen, counter, h);
    // A checked g gives 2, as it is tested here only for membership in the subgroup.
    return (flags & FFC_PARAM_FLAG_VALIDATE_G) ? 2 : 1;
}

int vnr_ffc_params_fips186_2_generate(VNR_LIB_CTX *libctx, FFC_PARAMS *params, int type, size_t L, size_t N,
                                      int *res, BN_GENCB *cb) {
    if (!vnr_ffc_params_fips186_2_gen_verify(libctx, params, FFC_PARAM_MODE_GENERATE, type, L, N, res, cb))
        return 0;
    // Marks the record so that the simple and full validations choose the FIPS 186-2 routine,
    // whose q and p derivation differs from that of FIPS 186-4.
    vnr_ffc_params_enable_flags(params, FFC_PARAM_FLAG_VALIDATE_LEGACY, 1);
    return 1;
}

int vnr_ffc_params_fips186_2_validate(VNR_LIB_CTX *libctx, const FFC_PARAMS *params, int type, int *res,
                                      BN_GENCB *cb) {
    // Unlike the FIPS 186-4 counterpart this sets a reason, so res must not be null even for a
    // null record.
    if (!params || !params->p || !params->q) {
        *res = FFC_CHECK_MISSING_PQ;
        return 0;
    }
    // Casting const away holds because store_generated, the one step that changes the record, runs
    // only in generation mode.
    return vnr_ffc_params_fips186_2_gen_verify(libctx, const_cast<FFC_PARAMS *>(params), FFC_PARAM_MODE_VERIFY,
                                               type, static_cast<size_t>(BN_num_bits(params->p)),
                                               static_cast<size_t>(BN_num_bits(params->q)), res, cb);
}
