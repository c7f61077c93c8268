// SRP user verifier records, the server's verifier base and its verifier
// file, the SRP Base64 text form of numbers, and verifier creation
// (RFC 5054 section 2.4: v = g^x mod N).
//
// The verifier file is a text database of six tab-separated fields a row
// (a tab after a backslash stays in the field in place of the backslash;
// lines beginning with "#" are comments):
//   V  verifier  salt  user  group-id  info     a user
//   I  N         g     group-id                 a group the "V" rows name
// Numbers are in the SRP Base64 form.  Rows are put in front of what came
// before, so a user or a group named twice takes its last row.
//
// Constant time in the password and x in verifier creation (x is the
// exponent of a constant-time view); variable time in the file's text, the
// user names and the salts, which are not secret.

#include "dravik/evp.h"
#include "dravik/rand.h"
#include "dravik/sha.h"
#include "dravik/srp.h"
#include "internal/bn.h"
#include "internal/err.h"
#include "internal/evp_encode.h"
#include "internal/scope_exit.h"
#include "internal/srp.h"
#include "srp_local.h"

#include <climits>
#include <cstdint>
#include <cstring>

using namespace vnr_srp;

namespace {

// The largest number a verifier file or a text argument may hold.
constexpr size_t kMaxNumberBytes = 2500;
constexpr int kSaltBytes = 20;
constexpr int kFields = 6;

enum Field { kType = 0, kValue1 = 1, kValue2 = 2, kId = 3, kGroupId = 4, kInfo = 5 };

using encode_ctx_owner = vnr::handle<EVP_ENCODE_CTX, EVP_ENCODE_CTX_free>;
using bio_owner = vnr::handle<BIO, BIO_free>;

void free_gN(SRP_gN *gN) {
    if (gN == nullptr) return;
    VNR_free(gN->id);
    VNR_free(gN);
}

void free_gN_cache(SRP_gN_cache *c) {
    if (c == nullptr) return;
    VNR_free(c->b64_bn);
    BN_free(c->bn);
    VNR_free(c);
}

void free_user(void *p) { SRP_user_pwd_free(static_cast<SRP_user_pwd *>(p)); }
void free_cache_entry(void *p) { free_gN_cache(static_cast<SRP_gN_cache *>(p)); }
void free_gN_entry(void *p) { free_gN(static_cast<SRP_gN *>(p)); }

void free_gN_tab(VELNOR_SK *tab) { VELNOR_sk_destroy_all(tab, free_gN_entry); }

using user_owner = vnr::handle<SRP_user_pwd, SRP_user_pwd_free>;
using gN_owner = vnr::handle<SRP_gN, free_gN>;
using gN_tab_owner = vnr::handle<VELNOR_SK, free_gN_tab>;

// A number from SRP Base64 text, or NULL (the decoding failed or gave no
// byte).
BIGNUM *number_from_b64(const char *text) {
    unsigned char tmp[kMaxNumberBytes];
    vnr_wipe_guard wipe(tmp, sizeof(tmp));
    int len = t_fromb64(tmp, sizeof(tmp), text);
    if (len <= 0) return nullptr;
    return BN_bin2bn(tmp, len, nullptr);
}

// A new text of the SRP Base64 form of n bytes, or NULL.
char *b64_text(const unsigned char *bytes, int n, size_t room) {
    char *text = static_cast<char *>(VNR_zalloc(room));
    if (text == nullptr) return nullptr;
    if (!t_tob64(text, bytes, n)) {
        VNR_clear_free(text, room);
        return nullptr;
    }
    return text;
}

enum class place_fault { none, memory, decode };

// SRP_gN_place_bn, saying which way it failed.
BIGNUM *place_bn(VELNOR_SK *gN_cache, const char *bn_b64, place_fault *fault) {
    *fault = place_fault::memory;
    if (gN_cache == nullptr || bn_b64 == nullptr) return nullptr;
    for (int i = 0; i < VELNOR_sk_count(gN_cache); i++) {
        auto *c = static_cast<SRP_gN_cache *>(VELNOR_sk_get(gN_cache, i));
        if (std::strcmp(c->b64_bn, bn_b64) == 0) return c->bn;
    }
    vnr::handle<SRP_gN_cache, free_gN_cache> c(static_cast<SRP_gN_cache *>(VNR_zalloc(sizeof(SRP_gN_cache))));
    if (!c) return nullptr;
    c->bn = number_from_b64(bn_b64);
    if (c->bn == nullptr) {
        *fault = place_fault::decode;
        return nullptr;
    }
    c->b64_bn = VNR_strdup(bn_b64);
    if (c->b64_bn == nullptr || VELNOR_sk_insert(gN_cache, c.get(), 0) <= 0) return nullptr;
    *fault = place_fault::none;
    return c.release()->bn;
}

// The rows of a verifier file's text, split in place: every line but the
// comments gives one row of kFields field texts.
class text_db {
public:
    ~text_db() {
        VNR_free(rows_);
        if (text_ != nullptr) VNR_clear_free(text_, cap_);  // verifiers stand for passwords
    }
    // Reads the whole text; 0 when memory runs out or the transport fails.
    bool read(BIO *in) {
        size_t len = 0;
        for (;;) {
            if (cap_ - len < 4096 + 1) {
                if (cap_ > static_cast<size_t>(INT_MAX) / 2) return false;
                size_t ncap = cap_ == 0 ? 8192 : 2 * cap_;
                char *n = static_cast<char *>(VNR_clear_realloc(text_, cap_, ncap));
                if (n == nullptr) return false;
                text_ = n;
                cap_ = ncap;
            }
            int got = BIO_read(in, text_ + len, static_cast<int>(cap_ - len - 1));
            if (got < 0) return false;
            if (got == 0) break;
            len += static_cast<size_t>(got);
        }
        text_[len] = '\0';
        len_ = len;
        return true;
    }
    // Splits the text into rows; false when a row has another number of
    // fields than kFields, or memory runs out.
    bool split() {
        size_t lines = 1;
        for (size_t i = 0; i < len_; i++) lines += text_[i] == '\n';
        if (lines > SIZE_MAX / (kFields * sizeof(char *))) return false;  // a 32-bit size_t
        rows_ = static_cast<char **>(VNR_alloc(lines * kFields * sizeof(char *)));
        if (rows_ == nullptr) return false;
        char *p = text_, *end = text_ + len_;
        while (p < end) {
            char *eol = static_cast<char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (eol == nullptr) eol = end;  // a last line without its line end is a row too
            *eol = '\0';
            if (*p != '#') {
                if (!split_row(p, eol, &rows_[count_ * kFields])) return false;
                count_++;
            }
            p = eol + 1;
        }
        return true;
    }
    size_t count() const { return count_; }
    char *const *row(size_t i) const { return &rows_[i * kFields]; }

private:
    // Splits [p, end) at the tabs into f[0..kFields-1], in place.
    static bool split_row(char *p, char *end, char **f) {
        int n = 0;
        f[n++] = p;
        char *w = p;
        bool escaped = false;
        for (char *r = p; r < end; r++) {
            char c = *r;
            if (c == '\t' && !escaped) {
                *w++ = '\0';
                if (n == kFields) return false;
                f[n++] = w;
                continue;
            }
            if (c == '\t') --w;  // the tab takes the backslash's place
            escaped = c == '\\';
            *w++ = c;
        }
        *w = '\0';
        return n == kFields;
    }

    char *text_ = nullptr;
    size_t cap_ = 0, len_ = 0;
    char **rows_ = nullptr;
    size_t count_ = 0;
};

// The copy of a user record, or NULL.
SRP_user_pwd *user_dup(const SRP_user_pwd *src) {
    user_owner ret(SRP_user_pwd_new());
    if (!ret) return nullptr;
    SRP_user_pwd_set_gN(ret.get(), src->g, src->N);
    if (!SRP_user_pwd_set1_ids(ret.get(), src->id, src->info)) return nullptr;
    BIGNUM *s = src->s ? BN_dup(src->s) : nullptr;
    BIGNUM *v = src->v ? BN_dup(src->v) : nullptr;
    if (!SRP_user_pwd_set0_sv(ret.get(), s, v)) return nullptr;  // the record frees what it took
    return ret.release();
}

}  // namespace

int t_fromb64(unsigned char *a, size_t alen, const char *src) {
    if (a == nullptr || src == nullptr) return -1;
    while (*src == ' ' || *src == '\t' || *src == '\n') ++src;
    size_t m = std::strlen(src);
    if (m > static_cast<size_t>(INT_MAX) - 3) return -1;
    size_t p = (4 - m % 4) % 4;
    if (p == 3) return -1;
    if ((m + p) / 4 * 3 > alen) return -1;
    encode_ctx_owner ctx(EVP_ENCODE_CTX_new());
    if (!ctx) return -1;
    EVP_DecodeInit(ctx.get());
    evp_encode_ctx_set_flags(ctx.get(), EVP_ENCODE_CTX_USE_SRP_ALPHABET);
    static constexpr unsigned char kZeros[2] = {'0', '0'};
    int n = 0, k = 0;
    if (p > 0 && EVP_DecodeUpdate(ctx.get(), a, &k, kZeros, static_cast<int>(p)) < 0) return -1;
    n += k;
    if (EVP_DecodeUpdate(ctx.get(), a + n, &k, reinterpret_cast<const unsigned char *>(src), static_cast<int>(m)) < 0)
        return -1;
    n += k;
    if (EVP_DecodeFinal(ctx.get(), a + n, &k) < 0) return -1;
    n += k;
    if (n <= static_cast<int>(p)) return -1;
    std::memmove(a, a + p, static_cast<size_t>(n) - p);
    return n - static_cast<int>(p);
}

int t_tob64(char *dst, const unsigned char *src, int size) {
    if (dst == nullptr || size < 0 || (size > 0 && src == nullptr)) return 0;
    encode_ctx_owner ctx(EVP_ENCODE_CTX_new());
    if (!ctx) return 0;
    EVP_EncodeInit(ctx.get());
    evp_encode_ctx_set_flags(ctx.get(), EVP_ENCODE_CTX_NO_NEWLINES | EVP_ENCODE_CTX_USE_SRP_ALPHABET);
    // Zero bytes in front make the length a multiple of 3, so that no "="
    // is written; their characters are taken off again.
    static constexpr unsigned char kZeros[2] = {0, 0};
    const int pad = size % 3 == 0 ? 0 : 3 - size % 3;
    auto *out = reinterpret_cast<unsigned char *>(dst);
    int n = 0, k = 0;
    if (pad > 0 && !EVP_EncodeUpdate(ctx.get(), out, &k, kZeros, pad)) return 0;
    n += k;
    if (size > 0 && !EVP_EncodeUpdate(ctx.get(), out + n, &k, src, size)) return 0;
    n += k;
    EVP_EncodeFinal(ctx.get(), out + n, &k);
    n += k;
    std::memmove(dst, dst + pad, static_cast<size_t>(n - pad));
    dst[n - pad] = '\0';
    return 1;
}

BIGNUM *SRP_gN_place_bn(VELNOR_SK *gN_cache, char *bn_b64) {
    place_fault fault;
    return place_bn(gN_cache, bn_b64, &fault);
}

SRP_gN *SRP_get_gN_by_id(const char *id, VELNOR_SK *gN_tab) {
    if (id != nullptr && gN_tab != nullptr)
        for (int i = 0; i < VELNOR_sk_count(gN_tab); i++) {
            auto *gN = static_cast<SRP_gN *>(VELNOR_sk_get(gN_tab, i));
            if (gN->id != nullptr && std::strcmp(gN->id, id) == 0) return gN;
        }
    return SRP_get_default_gN(id);
}

int vnr_srp_vbase_init_bio(SRP_VBASE *vb, BIO *in) {
    if (vb == nullptr || in == nullptr) return SRP_ERR_OPEN_FILE;
    gN_tab_owner tab(VELNOR_sk_create_empty());
    if (!tab) return SRP_ERR_MEMORY;
    text_db db;
    if (!db.read(in) || !db.split()) return SRP_ERR_VBASE_INCOMPLETE_FILE;
    const char *last_index = vb->seed_key != nullptr ? SRP_get_default_gN(nullptr)->id : nullptr;
    for (size_t i = 0; i < db.count(); i++) {
        char *const *pp = db.row(i);
        if (pp[kType][0] == 'I') {
            gN_owner gN(static_cast<SRP_gN *>(VNR_zalloc(sizeof(SRP_gN))));
            if (!gN || (gN->id = VNR_strdup(pp[kId])) == nullptr) return SRP_ERR_MEMORY;
            place_fault fault = place_fault::none;
            if ((gN->N = place_bn(vb->gN_cache, pp[kValue1], &fault)) == nullptr ||
                (gN->g = place_bn(vb->gN_cache, pp[kValue2], &fault)) == nullptr)
                return fault == place_fault::decode ? SRP_ERR_VBASE_BN_LIB : SRP_ERR_MEMORY;
            if (VELNOR_sk_insert(tab.get(), gN.get(), 0) <= 0) return SRP_ERR_MEMORY;
            gN.release();
            if (vb->seed_key != nullptr) last_index = pp[kId];
        } else if (pp[kType][0] == 'V') {
            SRP_gN *lgN = SRP_get_gN_by_id(pp[kGroupId], tab.get());
            if (lgN == nullptr) continue;  // a user of an unknown group is left out
            user_owner user(SRP_user_pwd_new());
            if (!user) return SRP_ERR_MEMORY;
            SRP_user_pwd_set_gN(user.get(), lgN->g, lgN->N);
            if (!SRP_user_pwd_set1_ids(user.get(), pp[kId], pp[kInfo])) return SRP_ERR_MEMORY;
            user->v = number_from_b64(pp[kValue1]);
            user->s = number_from_b64(pp[kValue2]);
            if (user->v == nullptr || user->s == nullptr) return SRP_ERR_VBASE_BN_LIB;
            if (VELNOR_sk_insert(vb->users_pwd, user.get(), 0) <= 0) return SRP_ERR_VBASE_BN_LIB;
            user.release();
        }
    }
    if (vb->seed_key != nullptr) {
        SRP_gN *lgN = SRP_get_gN_by_id(last_index, tab.get());
        if (lgN == nullptr) return SRP_ERR_VBASE_BN_LIB;
        vb->default_g = lgN->g;
        vb->default_N = lgN->N;
    }
    return SRP_NO_ERROR;
}

extern "C" {

SRP_user_pwd *SRP_user_pwd_new(void) {
    return static_cast<SRP_user_pwd *>(VNR_zalloc(sizeof(SRP_user_pwd)));
}

void SRP_user_pwd_free(SRP_user_pwd *user_pwd) {
    if (user_pwd == nullptr) return;
    BN_free(user_pwd->s);
    BN_clear_free(user_pwd->v);
    VNR_free(user_pwd->id);
    VNR_free(user_pwd->info);
    VNR_free(user_pwd);
}

void SRP_user_pwd_set_gN(SRP_user_pwd *user_pwd, const BIGNUM *g, const BIGNUM *N) {
    if (user_pwd == nullptr) return;
    user_pwd->g = g;
    user_pwd->N = N;
}

// The copies are made before the old texts go, so that a record's own text
// may be given again.
int SRP_user_pwd_set1_ids(SRP_user_pwd *user_pwd, const char *id, const char *info) {
    if (user_pwd == nullptr) return 0;
    char *nid = nullptr, *ninfo = nullptr;
    if (id != nullptr && (nid = VNR_strdup(id)) == nullptr) return 0;
    if (info != nullptr && (ninfo = VNR_strdup(info)) == nullptr) {
        VNR_free(nid);
        return 0;
    }
    VNR_free(user_pwd->id);
    VNR_free(user_pwd->info);
    user_pwd->id = nid;
    user_pwd->info = ninfo;
    return 1;
}

int SRP_user_pwd_set0_sv(SRP_user_pwd *user_pwd, BIGNUM *s, BIGNUM *v) {
    if (user_pwd == nullptr) return 0;
    if (user_pwd->s != s) BN_free(user_pwd->s);
    if (user_pwd->v != v) BN_clear_free(user_pwd->v);
    user_pwd->s = s;
    user_pwd->v = v;
    return s != nullptr && v != nullptr;
}

SRP_VBASE *SRP_VBASE_new(char *seed_key) {
    vnr::handle<SRP_VBASE, SRP_VBASE_free> vb(static_cast<SRP_VBASE *>(VNR_zalloc(sizeof(SRP_VBASE))));
    if (!vb) return nullptr;
    vb->users_pwd = VELNOR_sk_create_empty();
    vb->gN_cache = VELNOR_sk_create_empty();
    if (vb->users_pwd == nullptr || vb->gN_cache == nullptr) return nullptr;
    if (seed_key != nullptr && (vb->seed_key = VNR_strdup(seed_key)) == nullptr) return nullptr;
    return vb.release();
}

void SRP_VBASE_free(SRP_VBASE *vb) {
    if (vb == nullptr) return;
    VELNOR_sk_destroy_all(vb->users_pwd, free_user);
    VELNOR_sk_destroy_all(vb->gN_cache, free_cache_entry);
    VNR_free(vb->seed_key);
    VNR_free(vb);
}

int SRP_VBASE_init(SRP_VBASE *vb, char *verifier_file) {
    if (vb == nullptr || verifier_file == nullptr) {
        VNR_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return SRP_ERR_OPEN_FILE;
    }
    bio_owner in(BIO_new(BIO_s_dosfile()));
    if (!in || BIO_ctrl(in.get(), BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_READ, verifier_file) <= 0)
        return SRP_ERR_OPEN_FILE;
    return vnr_srp_vbase_init_bio(vb, in.get());
}

int SRP_VBASE_add0_user(SRP_VBASE *vb, SRP_user_pwd *user_pwd) {
    if (vb == nullptr || user_pwd == nullptr) return 0;
    return VELNOR_sk_append(vb->users_pwd, user_pwd) > 0;
}

SRP_user_pwd *SRP_VBASE_get_by_user(SRP_VBASE *vb, char *username) {
    if (vb == nullptr || username == nullptr) return nullptr;
    for (int i = 0; i < VELNOR_sk_count(vb->users_pwd); i++) {
        auto *user = static_cast<SRP_user_pwd *>(VELNOR_sk_get(vb->users_pwd, i));
        if (user->id != nullptr && std::strcmp(user->id, username) == 0) return user;
    }
    return nullptr;
}

// An unknown user gets an answer that looks like a known user's: a salt
// that depends only on the seed key and the name, and a random verifier.
SRP_user_pwd *SRP_VBASE_get1_by_user(SRP_VBASE *vb, char *username) {
    if (vb == nullptr || username == nullptr) return nullptr;
    if (SRP_user_pwd *user = SRP_VBASE_get_by_user(vb, username)) return user_dup(user);
    if (vb->seed_key == nullptr || vb->default_g == nullptr || vb->default_N == nullptr) return nullptr;
    user_owner user(SRP_user_pwd_new());
    if (!user) return nullptr;
    SRP_user_pwd_set_gN(user.get(), vb->default_g, vb->default_N);
    if (!SRP_user_pwd_set1_ids(user.get(), username, nullptr)) return nullptr;
    unsigned char digv[SHA_DIGEST_LENGTH], digs[SHA_DIGEST_LENGTH];
    vnr_wipe_guard wipe_v(digv, sizeof(digv)), wipe_s(digs, sizeof(digs));
    if (RAND_priv_bytes(digv, sizeof(digv)) <= 0) return nullptr;
    md_owner sha1(EVP_MD_fetch(nullptr, "SHA1", nullptr));
    md_ctx_owner ctxt(EVP_MD_CTX_new());
    if (!sha1 || !ctxt || !EVP_DigestInit_ex(ctxt.get(), sha1.get(), nullptr) ||
        !EVP_DigestUpdate(ctxt.get(), vb->seed_key, std::strlen(vb->seed_key)) ||
        !EVP_DigestUpdate(ctxt.get(), username, std::strlen(username)) ||
        !EVP_DigestFinal_ex(ctxt.get(), digs, nullptr))
        return nullptr;
    if (!SRP_user_pwd_set0_sv(user.get(), BN_bin2bn(digs, sizeof(digs), nullptr),
                              BN_bin2bn(digv, sizeof(digv), nullptr)))
        return nullptr;
    return user.release();
}

int SRP_create_verifier_BN_ex(const char *user, const char *pass, BIGNUM **salt, BIGNUM **verifier,
                              const BIGNUM *N, const BIGNUM *g, VNR_LIB_CTX *libctx, const char *propq) {
    if (user == nullptr || pass == nullptr || salt == nullptr || verifier == nullptr || N == nullptr ||
        g == nullptr)
        return 0;
    bn_ctx_owner bn_ctx(BN_CTX_new_ex(libctx));
    if (!bn_ctx) return 0;
    bn_owner made_salt;  // a salt made here goes on failure
    if (*salt == nullptr) {
        unsigned char tmp[kSaltBytes];
        if (RAND_bytes_ex(libctx, tmp, sizeof(tmp), 0) <= 0) return 0;
        made_salt.reset(BN_bin2bn(tmp, sizeof(tmp), nullptr));
        if (!made_salt) return 0;
    }
    const BIGNUM *s = made_salt ? made_salt.get() : *salt;
    bn_owner x(SRP_Calc_x_ex(s, user, pass, libctx, propq));
    if (!x) return 0;
    BIGNUM xv{};
    BN_with_flags(&xv, x.get(), BN_FLG_CONSTTIME);
    bn_owner v(BN_new());
    if (!v || !BN_mod_exp(v.get(), g, &xv, N, bn_ctx.get())) return 0;
    if (made_salt) *salt = made_salt.release();
    *verifier = v.release();
    return 1;
}

int SRP_create_verifier_BN(const char *user, const char *pass, BIGNUM **salt, BIGNUM **verifier,
                           const BIGNUM *N, const BIGNUM *g) {
    return SRP_create_verifier_BN_ex(user, pass, salt, verifier, N, g, nullptr, nullptr);
}

char *SRP_create_verifier_ex(const char *user, const char *pass, char **salt, char **verifier, const char *N,
                             const char *g, VNR_LIB_CTX *libctx, const char *propq) {
    if (user == nullptr || pass == nullptr || salt == nullptr || verifier == nullptr) return nullptr;
    bn_owner N_bn, g_bn;  // decoded from the arguments
    const BIGNUM *Nv, *gv;
    const char *defgNid;
    if (N != nullptr) {
        N_bn.reset(number_from_b64(N));
        if (!N_bn || g == nullptr) return nullptr;
        g_bn.reset(number_from_b64(g));
        if (!g_bn) return nullptr;
        Nv = N_bn.get();
        gv = g_bn.get();
        defgNid = "*";
    } else {
        SRP_gN *gN = SRP_get_default_gN(g);
        if (gN == nullptr) return nullptr;
        Nv = gN->N;
        gv = gN->g;
        defgNid = gN->id;
    }
    unsigned char new_salt[kSaltBytes];
    bn_owner s;
    if (*salt == nullptr) {
        if (RAND_bytes_ex(libctx, new_salt, sizeof(new_salt), 0) <= 0) return nullptr;
        s.reset(BN_bin2bn(new_salt, sizeof(new_salt), nullptr));
    } else {
        s.reset(number_from_b64(*salt));
    }
    if (!s) return nullptr;
    BIGNUM *sp = s.get(), *vp = nullptr;
    if (!SRP_create_verifier_BN_ex(user, pass, &sp, &vp, Nv, gv, libctx, propq)) return nullptr;
    bn_owner v(vp);
    const int vlen = BN_num_bytes(v.get());
    byte_owner vbytes(static_cast<unsigned char *>(VNR_alloc(vlen > 0 ? static_cast<size_t>(vlen) : 1)));
    if (!vbytes) return nullptr;
    vnr_wipe_guard wipe_vbytes(vbytes.get(), static_cast<size_t>(vlen));
    if (BN_bn2bin(v.get(), vbytes.get()) != vlen) return nullptr;
    const size_t vroom = t_b64_size(static_cast<size_t>(vlen));
    char *vf = b64_text(vbytes.get(), vlen, vroom);
    if (vf == nullptr) return nullptr;
    if (*salt == nullptr) {
        static_assert(t_b64_size(kSaltBytes) <= 40, "a generated salt's text fits its 40 bytes");
        char *salt_text = b64_text(new_salt, sizeof(new_salt), 40);
        if (salt_text == nullptr) {
            VNR_clear_free(vf, vroom);
            return nullptr;
        }
        *salt = salt_text;
    }
    *verifier = vf;
    return const_cast<char *>(defgNid);
}

char *SRP_create_verifier(const char *user, const char *pass, char **salt, char **verifier, const char *N,
                          const char *g) {
    return SRP_create_verifier_ex(user, pass, salt, verifier, N, g, nullptr, nullptr);
}

}  // extern "C"
