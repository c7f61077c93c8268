// SRP-6a computations of RFC 5054 section 2 (u, k, x, A, B and the premaster
// secret S of both sides) and the table of the groups of RFC 5054 appendix A.
//
// Constant time in the exponents a, b, x and a + u x (each is used through a
// constant-time view); variable time in the values the general arithmetic
// combines around them (k v + g^b, k g^x, B - k g^x, u x, a + u x, A v^u,
// chosen by the formulas of RFC 5054) and in the public A, B, u, N and g.

#include "dravik/evp.h"
#include "dravik/sha.h"
#include "dravik/srp.h"
#include "internal/bn.h"
#include "internal/srp.h"
#include "srp_local.h"

#include <cstring>

using namespace vnr_srp;

namespace {

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-const-variable"  // the RFC 2409 texts
#endif
#include "../bn/bn_modp.inc"
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#include "srp_groups.inc"

// Computes the SRP-6a numbers for both sides and holds the known groups as compile-time BIGNUMs.
// The prime texts are turned into word arrays, wrapped as static numbers and listed in
// kKnownGroups, which the two lookup functions search. Both u and k come from srp_Calc_xy, which
// hashes two padded numbers. The client forms A, x and its key, the server B and its key, and the
// two keys agree when x matches the verifier v = g^x. Functions that compute a number return a new
// one the caller must free, or null on failure.
constexpr BN_ULONG hex_digit(char c) {
    return static_cast<BN_ULONG>(c >= '0' && c <= '9' ? c - '0' : c - 'A' + 10);
}

template <size_t Digits>
struct Words {
    // Rounds up to whole words: with 64-bit words of 16 hex digits, 256 digits take 16 words and
    // 257 would take 17.
    static constexpr int n = static_cast<int>((Digits + BN_BITS2 / 4 - 1) / (BN_BITS2 / 4));
    BN_ULONG w[n];
};

// The words (least significant first) of an upper-case hexadecimal text.
template <size_t L>
constexpr Words<L - 1> words_of(const char (&s)[L]) {
    Words<L - 1> r{};
    for (size_t i = 0; i + 1 < L; i++) {
        // L counts the closing NUL, so the last digit is at L - 2 and gets bit 0. In "1F3" the 1
        // lands at bit 8, F at bit 4 and 3 at bit 0. Digits must be upper case, since a lower-case
        // letter would give a value above 15 and spill into its neighbours.
        size_t bit = (L - 2 - i) * 4;
        r.w[bit / BN_BITS2] |= hex_digit(s[i]) << (bit % BN_BITS2);
    }
    return r;
}

template <size_t D>
constexpr BIGNUM constant(const Words<D> &w) {
    // The BIGNUM points at w's words without copying them, so w must have static storage. The
    // const_cast only satisfies the field type: nothing may write through it. The full word count
    // is also given as the used length, so the top word must not be zero.
    return BIGNUM{const_cast<BN_ULONG *>(w.w), Words<D>::n, Words<D>::n, 0, BN_FLG_STATIC_DATA};
}

constexpr auto kW1024 = words_of(k_rfc5054_1024);
constexpr auto kW1536 = words_of(k_rfc5054_1536);
constexpr auto kW2048 = words_of(k_rfc5054_2048);
constexpr auto kW3072 = words_of(k_rfc3526_3072);
constexpr auto kW4096 = words_of(k_rfc3526_4096);
constexpr auto kW6144 = words_of(k_rfc3526_6144);
constexpr auto kW8192 = words_of(k_rfc3526_8192);
static_assert(kW1024.w[kW1024.n - 1] >> (BN_BITS2 - 1) == 1 && kW8192.w[kW8192.n - 1] >> (BN_BITS2 - 1) == 1,
              "the primes fill their top words");

constexpr BN_ULONG kG2[1] = {2}, kG5[1] = {5}, kG19[1] = {19};

constexpr BIGNUM word(const BN_ULONG (&w)[1]) {
    return BIGNUM{const_cast<BN_ULONG *>(w), 1, 1, 0, BN_FLG_STATIC_DATA};
}

constexpr BIGNUM kN1024 = constant(kW1024), kN1536 = constant(kW1536), kN2048 = constant(kW2048),
                 kN3072 = constant(kW3072), kN4096 = constant(kW4096), kN6144 = constant(kW6144),
                 kN8192 = constant(kW8192);
constexpr BIGNUM kBnG2 = word(kG2), kBnG5 = word(kG5), kBnG19 = word(kG19);

// RFC 5054 appendix A, searched in this order; the first row is the default.
constexpr SRP_gN kKnownGroups[] = {
    {const_cast<char *>("8192"), &kBnG19, &kN8192}, {const_cast<char *>("6144"), &kBnG5, &kN6144},
    {const_cast<char *>("4096"), &kBnG5, &kN4096},  {const_cast<char *>("3072"), &kBnG5, &kN3072},
    {const_cast<char *>("2048"), &kBnG2, &kN2048},  {const_cast<char *>("1536"), &kBnG2, &kN1536},
    {const_cast<char *>("1024"), &kBnG2, &kN1024},
};
static_assert(sizeof(kKnownGroups) / sizeof(kKnownGroups[0]) == 7, "RFC 5054 defines seven groups");

// k = SHA1(N | PAD(g)) (RFC 5054 section 2.5.3).
BIGNUM *srp_Calc_k(const BIGNUM *N, const BIGNUM *g, VNR_LIB_CTX *libctx, const char *propq) {
    return srp_Calc_xy(N, g, N, libctx, propq);
}

// A view of a secret number that takes the constant-time paths.
struct ct_view {
    // BN_with_flags shares the secret's words instead of copying them. The view must therefore not
    // outlive the secret, and it has nothing to free.
    explicit ct_view(const BIGNUM *secret) { BN_with_flags(&bn, secret, BN_FLG_CONSTTIME); }
    BIGNUM bn{};
};

}  // namespace

// Returns SHA1(PAD(x) | PAD(y)) as a number, with both inputs padded on the left to the byte
// length of N. For a 1024-bit N that hashes 256 bytes, however small x and y are.
BIGNUM *srp_Calc_xy(const BIGNUM *x, const BIGNUM *y, const BIGNUM *N, VNR_LIB_CTX *libctx, const char *propq) {
    if (x == nullptr || y == nullptr || N == nullptr) return nullptr;
    // Inputs must be below N in magnitude. N itself is let through by pointer, not by value,
    // because srp_Calc_k passes it as x; an equal copy of N would be refused.
    if ((x != N && BN_ucmp(x, N) >= 0) || (y != N && BN_ucmp(y, N) >= 0)) return nullptr;
    const int n = BN_num_bytes(N);
    if (n <= 0) return nullptr;
    const size_t len = 2 * static_cast<size_t>(n);
    unsigned char *tmp = static_cast<unsigned char *>(VNR_alloc(len));
    if (tmp == nullptr) return nullptr;
    byte_owner tmp_owner(tmp);
    if (BN_bn2binpad(x, tmp, n) < 0 || BN_bn2binpad(y, tmp + n, n) < 0) return nullptr;
    md_owner sha1(EVP_MD_fetch(libctx, "SHA1", propq));
    if (!sha1) return nullptr;
    unsigned char digest[SHA_DIGEST_LENGTH];
    if (!EVP_Digest(tmp, len, digest, nullptr, sha1.get(), nullptr)) return nullptr;
    return BN_bin2bn(digest, sizeof(digest), nullptr);
}

extern "C" {

BIGNUM *SRP_Calc_u_ex(const BIGNUM *A, const BIGNUM *B, const BIGNUM *N, VNR_LIB_CTX *libctx,
                      const char *propq) {
    // This is u = SHA1(PAD(A) | PAD(B)), so the order of A and B matters, and either one being N
    // or more gives null.
    return srp_Calc_xy(A, B, N, libctx, propq);
}

BIGNUM *SRP_Calc_u(const BIGNUM *A, const BIGNUM *B, const BIGNUM *N) {
    return SRP_Calc_u_ex(A, B, N, nullptr, nullptr);
}

// S = (A v^u)^b mod N (RFC 5054 section 2.6).
BIGNUM *SRP_Calc_server_key(const BIGNUM *A, const BIGNUM *v, const BIGNUM *u, const BIGNUM *b,
                            const BIGNUM *N) {
    if (A == nullptr || v == nullptr || u == nullptr || b == nullptr || N == nullptr) return nullptr;
    bn_ctx_owner bn_ctx(BN_CTX_new());
    bn_owner tmp(BN_new());
    if (!bn_ctx || !tmp) return nullptr;
    // The base A v^u is built from v and u without a constant-time view; only the exponentiation
    // by b below uses one.
    if (!BN_mod_exp(tmp.get(), v, u, N, bn_ctx.get()) || !BN_mod_mul(tmp.get(), A, tmp.get(), N, bn_ctx.get()))
        return nullptr;
    bn_owner S(BN_new());
    ct_view bv(b);
    if (!S || !BN_mod_exp(S.get(), tmp.get(), &bv.bn, N, bn_ctx.get())) return nullptr;
    return S.release();
}

// B = (k v + g^b) mod N (RFC 5054 section 2.5.3).
BIGNUM *SRP_Calc_B_ex(const BIGNUM *b, const BIGNUM *N, const BIGNUM *g, const BIGNUM *v, VNR_LIB_CTX *libctx,
                      const char *propq) {
    if (b == nullptr || N == nullptr || g == nullptr || v == nullptr) return nullptr;
    bn_ctx_owner bn_ctx(BN_CTX_new_ex(libctx));
    if (!bn_ctx) return nullptr;
    bn_owner gb(BN_new()), kv(BN_new()), B(BN_new());
    if (!gb || !kv || !B) return nullptr;
    ct_view bv(b);
    // g^b goes through the view because b is the server's secret exponent.
    if (!BN_mod_exp(gb.get(), g, &bv.bn, N, bn_ctx.get())) return nullptr;
    bn_owner k(srp_Calc_k(N, g, libctx, propq));
    // k is computed from the same N and g as on the client, which has to subtract exactly this k v
    // again.
    if (!k || !BN_mod_mul(kv.get(), v, k.get(), N, bn_ctx.get()) ||
        !BN_mod_add(B.get(), gb.get(), kv.get(), N, bn_ctx.get()))
        return nullptr;
    return B.release();
}

BIGNUM *SRP_Calc_B(const BIGNUM *b, const BIGNUM *N, const BIGNUM *g, const BIGNUM *v) {
    return SRP_Calc_B_ex(b, N, g, v, nullptr, nullptr);
}

// x = SHA1(s | SHA1(I | ":" | P)) (RFC 5054 section 2.4).
BIGNUM *SRP_Calc_x_ex(const BIGNUM *s, const char *user, const char *pass, VNR_LIB_CTX *libctx,
                      const char *propq) {
    if (s == nullptr || user == nullptr || pass == nullptr) return nullptr;
    const int slen = BN_num_bytes(s);
    // A zero salt has no bytes, so one byte is requested to avoid an allocation of size zero.
    unsigned char *cs = static_cast<unsigned char *>(VNR_alloc(slen > 0 ? static_cast<size_t>(slen) : 1));
    if (cs == nullptr) return nullptr;
    byte_owner cs_owner(cs);
    md_owner sha1(EVP_MD_fetch(libctx, "SHA1", propq));
    md_ctx_owner ctxt(EVP_MD_CTX_new());
    if (!sha1 || !ctxt) return nullptr;
    unsigned char dig[SHA_DIGEST_LENGTH];
    // dig holds first the inner hash of name and password and then x itself, so it is wiped on
    // every return from here on.
    vnr_wipe_guard dig_wipe(dig, sizeof(dig));
    // The inner hash covers the name, one colon and the password, without their closing NULs. The
    // last call restarts the same context for the outer hash.
    if (!EVP_DigestInit_ex(ctxt.get(), sha1.get(), nullptr) || !EVP_DigestUpdate(ctxt.get(), user, std::strlen(user)) ||
        !EVP_DigestUpdate(ctxt.get(), ":", 1) || !EVP_DigestUpdate(ctxt.get(), pass, std::strlen(pass)) ||
        !EVP_DigestFinal_ex(ctxt.get(), dig, nullptr) || !EVP_DigestInit_ex(ctxt.get(), sha1.get(), nullptr))
        return nullptr;
    // The salt is hashed in its shortest form, so leading zero bytes do not count: a salt of 00 12
    // is hashed as the single byte 12. Both sides must derive x from the salt as a number to
    // agree.
    if (BN_bn2bin(s, cs) < 0 || !EVP_DigestUpdate(ctxt.get(), cs, static_cast<size_t>(slen)) ||
        !EVP_DigestUpdate(ctxt.get(), dig, sizeof(dig)) || !EVP_DigestFinal_ex(ctxt.get(), dig, nullptr))
        return nullptr;
    return BN_bin2bn(dig, sizeof(dig), nullptr);
}

BIGNUM *SRP_Calc_x(const BIGNUM *s, const char *user, const char *pass) {
    return SRP_Calc_x_ex(s, user, pass, nullptr, nullptr);
}

// A = g^a mod N.
BIGNUM *SRP_Calc_A(const BIGNUM *a, const BIGNUM *N, const BIGNUM *g) {
    if (a == nullptr || N == nullptr || g == nullptr) return nullptr;
    bn_ctx_owner bn_ctx(BN_CTX_new());
    bn_owner A(BN_new());
    if (!bn_ctx || !A) return nullptr;
    ct_view av(a);
    if (!BN_mod_exp(A.get(), g, &av.bn, N, bn_ctx.get())) return nullptr;
    return A.release();
}

// S = (B - k g^x)^(a + u x) mod N (RFC 5054 section 2.6).
BIGNUM *SRP_Calc_client_key_ex(const BIGNUM *N, const BIGNUM *B, const BIGNUM *g, const BIGNUM *x,
                               const BIGNUM *a, const BIGNUM *u, VNR_LIB_CTX *libctx, const char *propq) {
    if (N == nullptr || B == nullptr || g == nullptr || x == nullptr || a == nullptr || u == nullptr)
        return nullptr;
    bn_ctx_owner bn_ctx(BN_CTX_new_ex(libctx));
    if (!bn_ctx) return nullptr;
    bn_owner tmp(BN_new()), tmp2(BN_new()), tmp3(BN_new()), K(BN_new());
    if (!tmp || !tmp2 || !tmp3 || !K) return nullptr;
    ct_view xv(x);
    if (!BN_mod_exp(tmp.get(), g, &xv.bn, N, bn_ctx.get())) return nullptr;
    // tmp now holds g^x, which is the verifier and as sensitive as x, so it is flagged before it
    // is used further.
    BN_set_flags(tmp.get(), BN_FLG_CONSTTIME);
    bn_owner k(srp_Calc_k(N, g, libctx, propq));
    // tmp becomes B - k g^x, which equals g^b, before tmp2 is reused for the exponent. The
    // exponent a + u x is a plain integer, because reducing it mod N would change the power. With
    // N = 23, g = 5, x = 3, b = 4, a = 6, u = 2 and k taken as 2, g^x is 10 and B is 1. The base
    // is then 1 - 20 = 4 mod 23, the exponent 12 and S = 4. The server gets the same from A = 8:
    // (8 * 10^2)^4 = 18^4 = 4 mod 23.
    if (!k || !BN_mod_mul(tmp2.get(), tmp.get(), k.get(), N, bn_ctx.get()) ||
        !BN_mod_sub(tmp.get(), B, tmp2.get(), N, bn_ctx.get()) || !BN_mul(tmp3.get(), u, &xv.bn, bn_ctx.get()) ||
        !BN_add(tmp2.get(), a, tmp3.get()))
        return nullptr;
    // The sum contains both a and x, so it too must take the constant-time path as an exponent.
    BN_set_flags(tmp2.get(), BN_FLG_CONSTTIME);
    if (!BN_mod_exp(K.get(), tmp.get(), tmp2.get(), N, bn_ctx.get())) return nullptr;
    return K.release();
}

BIGNUM *SRP_Calc_client_key(const BIGNUM *N, const BIGNUM *B, const BIGNUM *g, const BIGNUM *x,
                            const BIGNUM *a, const BIGNUM *u) {
    return SRP_Calc_client_key_ex(N, B, g, x, a, u, nullptr, nullptr);
}

// RFC 5054 section 2.5.4: a peer value that is 0 mod N is refused.
int SRP_Verify_B_mod_N(const BIGNUM *B, const BIGNUM *N) {
    if (B == nullptr || N == nullptr) return 0;
    bn_ctx_owner bn_ctx(BN_CTX_new());
    bn_owner r(BN_new());
    // A failure here also returns 0, so the caller cannot tell it from a refused value and must
    // stop in both cases.
    if (!bn_ctx || !r || !BN_nnmod(r.get(), B, N, bn_ctx.get())) return 0;
    // The test is on the remainder, so N and 2N are refused as well as 0. An A of 0 mod N would
    // make the server's S zero whatever b and v are.
    return !BN_is_zero(r.get());
}

int SRP_Verify_A_mod_N(const BIGNUM *A, const BIGNUM *N) { return SRP_Verify_B_mod_N(A, N); }

char *SRP_check_known_gN_param(const BIGNUM *g, const BIGNUM *N) {
    if (g == nullptr || N == nullptr) return nullptr;
    for (const SRP_gN &row : kKnownGroups)
        if (BN_cmp(row.g, g) == 0 && BN_cmp(row.N, N) == 0) return row.id;
    return nullptr;
}

SRP_gN *SRP_get_default_gN(const char *id) {
    // A null id selects the 8192-bit group, while an unknown id gives null. The row is constant
    // data despite its type, so callers must neither change nor free it.
    if (id == nullptr) return const_cast<SRP_gN *>(&kKnownGroups[0]);
    for (const SRP_gN &row : kKnownGroups)
        if (std::strcmp(row.id, id) == 0) return const_cast<SRP_gN *>(&row);
    return nullptr;
}

}  // extern "C"
