// The recording and counting providers (see recording_provider.h).

#include "recording_provider.h"

#include "dravik/bn.h"
#include "dravik/evp.h"
#include "dravik/objects.h"
#include "dravik/rand.h"
#include "dravik/rsa.h"
#include "dravik/rsa_padding.h"
#include "internal/dispatch.h"
#include "internal/provider.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace recprov {

// ---- the log ----------------------------------------------------------------------------

int64_t Param::as_int() const {
    // Data of 1 to 8 bytes goes through the library's own parameter readers. Text, empty data,
    // wider data and a refused read all give 0, which a caller cannot tell from a stored 0. An
    // unsigned value above INT64_MAX comes out negative: eight 0xff bytes give -1.
    if (!is_int() || data.empty() || data.size() > 8) return 0;
    VNR_PARAM p = {key.c_str(), type, const_cast<unsigned char *>(data.data()), data.size(), VNR_PARAM_UNSET};
    int64_t v = 0;
    if (type == VNR_PARAM_UNSIGNED_INTEGER) {
        uint64_t u = 0;
        if (!VNR_PARAM_get_uint64(&p, &u)) return 0;
        return static_cast<int64_t>(u);
    }
    return VNR_PARAM_get_int64(&p, &v) ? v : 0;
}

// Cutting at the first zero byte makes text with and without a terminator read the same. Both
// occur, because op_get_params appends a zero byte to the text it answers with.
std::string Param::as_text() const {
    std::string s(data.begin(), data.end());
    size_t z = s.find('\0');
    return z == std::string::npos ? s : s.substr(0, z);
}

// Copies the value, so a log entry outlives the caller's array. For the two pointer types data
// holds the address of a pointer, hence the extra dereference, and data_size is the length of what
// that pointer leads to. A null or zero-length value leaves data empty while key and type are
// kept.
Param Param::of(const VNR_PARAM &p) {
    Param r;
    r.key = p.key ? p.key : "";
    r.type = p.data_type;
    const unsigned char *src = nullptr;
    size_t n = 0;
    if (p.data_type == VNR_PARAM_UTF8_PTR || p.data_type == VNR_PARAM_OCTET_PTR) {
        if (p.data) {
            src = *static_cast<const unsigned char *const *>(p.data);
            n = p.data_size;
        }
    } else {
        src = static_cast<const unsigned char *>(p.data);
        n = p.data_size;
    }
    if (src && n) r.data.assign(src, src + n);
    return r;
}

// Stored without a terminating zero; op_get_params adds one to the context's copy before it hands
// the text out.
Param Param::text(const std::string &key, const std::string &value) {
    Param r;
    r.key = key;
    r.type = VNR_PARAM_UTF8_STRING;
    r.data.assign(value.begin(), value.end());
    return r;
}

// Takes 8 bytes in the machine's own byte order, the form an integer parameter has, so as_int
// reads the same value back, negative ones included.
Param Param::integer(const std::string &key, int64_t value) {
    Param r;
    r.key = key;
    r.type = VNR_PARAM_INTEGER;
    r.data.resize(sizeof value);
    std::memcpy(r.data.data(), &value, sizeof value);
    return r;
}

Param Param::octets(const std::string &key, const std::vector<unsigned char> &value) {
    Param r;
    r.key = key;
    r.type = VNR_PARAM_OCTET_STRING;
    r.data = value;
    return r;
}

// The copy is made under the lock, so a test can walk it while other threads go on logging.
std::vector<Call> Recorder::calls() const {
    std::lock_guard<std::mutex> g(mu_);
    return log_;
}

std::vector<Call> Recorder::calls_of(const std::string &what) const {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<Call> out;
    for (const Call &c : log_)
        if (c.what == what) out.push_back(c);
    return out;
}

// Takes no lock itself, because calls_of does: a std::mutex already held by this thread must not
// be locked again. A call that carried the key twice contributes two values, in the order of the
// log.
std::vector<Param> Recorder::params_of(const std::string &what, const std::string &key) const {
    std::vector<Param> out;
    for (const Call &c : calls_of(what))
        for (const Param &p : c.params)
            if (p.key == key) out.push_back(p);
    return out;
}

// Empties the log alone. The counters such as newdata and imports, and the preloaded answers, keep
// their values.
void Recorder::clear() {
    std::lock_guard<std::mutex> g(mu_);
    log_.clear();
}

// Keeps one answer per key, the latest. km_get_params looks here for "default-digest", and
// op_get_params for a key its context has no value for.
void Recorder::preload(const Param &answer) {
    std::lock_guard<std::mutex> g(mu_);
    preloads_[answer.key] = answer;
}

void Recorder::clear_preloads() {
    std::lock_guard<std::mutex> g(mu_);
    preloads_.clear();
}

// The answer is copied out under the lock, so a later clear_preloads does not touch it. Without an
// answer, out is left as it was.
bool Recorder::preloaded(const std::string &key, Param *out) const {
    std::lock_guard<std::mutex> g(mu_);
    auto it = preloads_.find(key);
    if (it == preloads_.end()) return false;
    *out = it->second;
    return true;
}

// Tests the switch before building the entry, so no parameter is copied while logging is off.
// params may be null; otherwise it must end with an entry whose key is null. With keep_params_
// off, the name and the selection are still recorded.
void Recorder::log(const char *what, const VNR_PARAM *params, int selection) {
    if (!logging_.load()) return;
    Call c;
    c.what = what;
    c.selection = selection;
    if (keep_params_)
        for (const VNR_PARAM *p = params; p && p->key; ++p) c.params.push_back(Param::of(*p));
    log_call(std::move(c));
}

// Tests the switch again because functions that build their own Call, such as op_newctx and
// km_validate, come here without passing through log.
void Recorder::log_call(Call call) {
    if (!logging_.load()) return;
    std::lock_guard<std::mutex> g(mu_);
    log_.push_back(std::move(call));
}

namespace {

// Bits of a selection: 1 asks for the private part, 2 for the public part, 3 for a key pair. A
// selection with neither bit concerns nothing an RSA key holds, so the key functions answer it
// with success or with empty key data.
constexpr int kPrivate = 0x01;
constexpr int kPublic = 0x02;

// ---- key data: an RSA record of the core ----------------------------------------------------

struct KeyData {
    // Borrowed from the provider context. teardown deletes it, so key data has to be freed before
    // its provider goes.
    Recorder *rec;
    // Owned, and present from key_new on, but without numbers until an import, a copy or a
    // generation fills it.
    RSA *rsa;
};

// Every key data made (new and dup) counts as made; every free as freed.
KeyData *key_new(Recorder *rec) {
    // When the allocation yields null the initialiser does not run, so no RSA record is left
    // behind. Key data whose record could not be made is undone before the count, so newdata
    // counts just what a caller receives and has to free.
    auto *k = new (std::nothrow) KeyData{rec, RSA_new()};
    if (k && !k->rsa) {
        delete k;
        return nullptr;
    }
    if (k) rec->newdata++;
    return k;
}

void *km_new(void *provctx) {
    auto *rec = static_cast<Recorder *>(provctx);
    rec->log("keymgmt.new");
    return key_new(rec);
}

void km_free(void *kd) {
    auto *k = static_cast<KeyData *>(kd);
    if (!k) return;
    // Counting and logging come first, as the recorder is reached through k and k is gone after
    // the delete.
    k->rec->freedata++;
    k->rec->log("keymgmt.free");
    RSA_free(k->rsa);
    delete k;
}

// The key parts of RFC 8017 A.1 under the parameter keys of the RSA backend.
constexpr const char *kFactors[] = {"rsa-factor1", "rsa-factor2"};
// The index ties the arrays together: 0 is p with its exponent, 1 is q with its exponent.
// km_import and km_export both rely on this.
constexpr const char *kExponents[] = {"rsa-exponent1", "rsa-exponent2"};
constexpr const char *kCoefficient = "rsa-coefficient1";

// b starts as null so that the reader makes a new number, which the caller then owns. A missing
// parameter and an unreadable one both give null.
BIGNUM *take_bn(const VNR_PARAM *params, const char *key) {
    const VNR_PARAM *p = VNR_PARAM_find_const(params, key);
    BIGNUM *b = nullptr;
    if (p && !VNR_PARAM_get_BN(p, &b)) return nullptr;
    return b;
}

// Fills the key in steps: n, e and d, then the factors, then the three CRT values. n and e are
// required whichever key bit is set. Selection 2 does not look at d; with selection 1 or 3 and no
// d among the parameters, the public half is imported and the answer is still 1.
int km_import(void *kd, int selection, const VNR_PARAM params[]) {
    auto *k = static_cast<KeyData *>(kd);
    k->rec->imports++;
    k->rec->log("keymgmt.import", params, selection);
    if (!(selection & (kPrivate | kPublic))) return 1;  // RSA keys have no domain parameters
    BIGNUM *n = take_bn(params, "n"), *e = take_bn(params, "e");
    BIGNUM *d = (selection & kPrivate) ? take_bn(params, "d") : nullptr;
    // The set0 functions take their arguments over on success alone, so after a refusal the
    // numbers still belong to this function.
    if (!n || !e || !RSA_set0_key(k->rsa, n, e, d)) {
        BN_free(n);
        BN_free(e);
        BN_clear_free(d);
        return 0;
    }
    if (!d) return 1;
    BIGNUM *p = take_bn(params, kFactors[0]), *q = take_bn(params, kFactors[1]);
    BIGNUM *dp = take_bn(params, kExponents[0]), *dq = take_bn(params, kExponents[1]);
    BIGNUM *qi = take_bn(params, kCoefficient);
    bool ok = true;
    // The factors count as a pair. With one of them missing the step is skipped, which is no
    // failure.
    if (p && q) {
        ok = RSA_set0_factors(k->rsa, p, q);
        if (!ok) {
            BN_clear_free(p);
            BN_clear_free(q);
        }
        // By now the key owns both or the branch above has freed them. Clearing the pointers keeps
        // the frees at the end from reaching them again.
        p = q = nullptr;
    }
    if (ok && dp && dq && qi) {
        ok = RSA_set0_crt_params(k->rsa, dp, dq, qi);
        if (!ok) {
            BN_clear_free(dp);
            BN_clear_free(dq);
            BN_clear_free(qi);
        }
        dp = dq = qi = nullptr;
    }
    // What is left here was not offered to the key: a p without its q, an incomplete CRT set, or a
    // complete one that was passed over because the factors were refused.
    BN_clear_free(p);
    BN_clear_free(q);
    BN_clear_free(dp);
    BN_clear_free(dq);
    BN_clear_free(qi);
    return ok ? 1 : 0;
}

// Names and types without values, closed by the entry with a null key. The same list answers for
// import and export, whatever the selection, so a part added to one side needs adding to the
// other.
constexpr VNR_PARAM kKeyTypes[] = {
    {"n", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"e", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"d", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"rsa-factor1", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"rsa-factor2", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"rsa-exponent1", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"rsa-exponent2", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"rsa-coefficient1", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const VNR_PARAM *km_key_types(int) { return kKeyTypes; }

// Builds an array of the selected parts and lends it to cb. The array is released as soon as cb
// returns, so a callback has to copy what it wants to keep. The result is the callback's own, or 0
// when the array could not be built and cb was not called.
int km_export(void *kd, int selection, VNR_CALLBACK *cb, void *cbarg) {
    auto *k = static_cast<KeyData *>(kd);
    k->rec->exports++;
    k->rec->log("keymgmt.export", nullptr, selection);
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    if (!bld) return 0;
    bool ok = true;
    // A null number is left out without failing, as with the d of a public key. After the first
    // failed push the later ones do nothing, so one test of ok at the end is enough.
    auto push = [&](const char *key, const BIGNUM *v) {
        if (ok && v) ok = VNR_PARAM_BLD_push_BN(bld, key, v) != 0;
    };
    // Selection 1 exports n and e as well, since km_import refuses a key that lacks them.
    if (selection & (kPrivate | kPublic)) {
        push("n", RSA_get0_n(k->rsa));
        push("e", RSA_get0_e(k->rsa));
    }
    if (selection & kPrivate) {
        push("d", RSA_get0_d(k->rsa));
        push(kFactors[0], RSA_get0_p(k->rsa));
        push(kFactors[1], RSA_get0_q(k->rsa));
        push(kExponents[0], RSA_get0_dmp1(k->rsa));
        push(kExponents[1], RSA_get0_dmq1(k->rsa));
        push(kCoefficient, RSA_get0_iqmp(k->rsa));
    }
    VNR_PARAM *params = ok ? VNR_PARAM_BLD_to_param(bld) : nullptr;
    VNR_PARAM_BLD_destroy(bld);
    int r = params ? cb(params, cbarg) : 0;
    VNR_PARAM_release(params);
    return r;
}

// Tests presence, not correctness. Selection 2 needs n and e, selection 1 or 3 needs d too, and a
// selection with neither bit is met even by empty key data. Missing factors do not matter.
int km_has(const void *kd, int selection) {
    const auto *k = static_cast<const KeyData *>(kd);
    if (!k) return 0;
    k->rec->log("keymgmt.has", nullptr, selection);
    if ((selection & (kPrivate | kPublic)) && (!RSA_get0_n(k->rsa) || !RSA_get0_e(k->rsa))) return 0;
    if ((selection & kPrivate) && !RSA_get0_d(k->rsa)) return 0;
    return 1;
}

// For selections 2 and 3 equal n and e are enough, and d is not compared. Selection 1 also
// compares d, so two public keys with the same modulus match under 2 but not under 1. Key data
// without n or e does not match even itself. The count and the log entry go to the first key's
// recorder.
int km_match(const void *a, const void *b, int selection) {
    const auto *x = static_cast<const KeyData *>(a);
    const auto *y = static_cast<const KeyData *>(b);
    x->rec->matches++;
    x->rec->log("keymgmt.match", nullptr, selection);
    if (!(selection & (kPrivate | kPublic))) return 1;
    const BIGNUM *xn = RSA_get0_n(x->rsa), *yn = RSA_get0_n(y->rsa);
    const BIGNUM *xe = RSA_get0_e(x->rsa), *ye = RSA_get0_e(y->rsa);
    if (!xn || !yn || !xe || !ye) return 0;
    if (BN_cmp(xn, yn) || BN_cmp(xe, ye)) return 0;
    // A private-only comparison also needs the private exponents to agree.
    if ((selection & kPrivate) && !(selection & kPublic)) {
        const BIGNUM *xd = RSA_get0_d(x->rsa), *yd = RSA_get0_d(y->rsa);
        return xd && yd && !BN_cmp(xd, yd);
    }
    return 1;
}

// Answers the keys it knows and leaves other entries alone, which is not a failure. The first
// setter that refuses ends the call with 0. For a 2048-bit modulus "bits" is 2048 and "max-size"
// is 256, the size in bytes.
int km_get_params(void *kd, VNR_PARAM params[]) {
    auto *k = static_cast<KeyData *>(kd);
    k->rec->log("keymgmt.get_params", params);
    VNR_PARAM *p;
    if (!RSA_get0_n(k->rsa)) return 1;  // no key yet (parameter generation): nothing to answer
    if ((p = VNR_PARAM_find(params, "bits")) && !VNR_PARAM_set_int(p, RSA_bits(k->rsa))) return 0;
    if ((p = VNR_PARAM_find(params, "security-bits")) && !VNR_PARAM_set_int(p, RSA_security_bits(k->rsa)))
        return 0;
    if ((p = VNR_PARAM_find(params, "max-size")) && !VNR_PARAM_set_int(p, RSA_size(k->rsa))) return 0;
    // The default digest is SHA256 unless a test preloads another answer.
    Param deflt;
    // Looked up at each call, so a preload takes effect on keys that already exist.
    const std::string md = k->rec->preloaded("default-digest", &deflt) ? deflt.as_text() : "SHA256";
    if ((p = VNR_PARAM_find(params, "default-digest")) && !VNR_PARAM_set_utf8_string(p, md.c_str())) return 0;
    return 1;
}

constexpr VNR_PARAM kKeyGettable[] = {
    {"bits", VNR_PARAM_INTEGER, nullptr, 0, 0},
    {"security-bits", VNR_PARAM_INTEGER, nullptr, 0, 0},
    {"max-size", VNR_PARAM_INTEGER, nullptr, 0, 0},
    {"default-digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VNR_PARAM *km_gettable_params(void *) { return kKeyGettable; }

// Copies number by number, because each RSA record frees its own numbers and two records must not
// share any. The selection sets the depth: 2 turns a key pair into a public key, 3 takes the
// private parts along. A source without n gives empty key data and counts as success.
void *km_dup(const void *kd, int selection) {
    const auto *k = static_cast<const KeyData *>(kd);
    k->rec->dups++;
    k->rec->log("keymgmt.dup", nullptr, selection);
    KeyData *c = key_new(k->rec);
    if (!c) return nullptr;
    // Null stays null, so a missing d is carried over as missing. For n and e the test below then
    // turns a null, whether missing or a failed copy, into a failure.
    auto dup = [](const BIGNUM *b) { return b ? BN_dup(b) : nullptr; };
    bool ok = true;
    if ((selection & (kPrivate | kPublic)) && RSA_get0_n(k->rsa)) {
        BIGNUM *n = dup(RSA_get0_n(k->rsa)), *e = dup(RSA_get0_e(k->rsa));
        BIGNUM *d = (selection & kPrivate) ? dup(RSA_get0_d(k->rsa)) : nullptr;
        ok = n && e && RSA_set0_key(c->rsa, n, e, d);
        if (!ok) {
            BN_free(n);
            BN_free(e);
            BN_clear_free(d);
        }
        // The factors are copied when the source has both, and the CRT values below when it has
        // all three. A source that holds just n, e and d therefore copies without an error.
        if (ok && (selection & kPrivate) && RSA_get0_p(k->rsa) && RSA_get0_q(k->rsa)) {
            BIGNUM *p = dup(RSA_get0_p(k->rsa)), *q = dup(RSA_get0_q(k->rsa));
            ok = p && q && RSA_set0_factors(c->rsa, p, q);
            if (!ok) {
                BN_clear_free(p);
                BN_clear_free(q);
            }
        }
        if (ok && (selection & kPrivate) && RSA_get0_dmp1(k->rsa) && RSA_get0_dmq1(k->rsa) &&
            RSA_get0_iqmp(k->rsa)) {
            BIGNUM *a = dup(RSA_get0_dmp1(k->rsa)), *b = dup(RSA_get0_dmq1(k->rsa)), *i = dup(RSA_get0_iqmp(k->rsa));
            ok = a && b && i && RSA_set0_crt_params(c->rsa, a, b, i);
            if (!ok) {
                BN_clear_free(a);
                BN_clear_free(b);
                BN_clear_free(i);
            }
        }
    }
    if (!ok) {
        // km_free releases the numbers the copy has already accepted and counts it as freed, which
        // balances the newdata that key_new added.
        km_free(c);
        return nullptr;
    }
    return c;
}

// ---- key generation and validation -------------------------------------------------------------

// A generation context: the selection it was made for, the modulus size
// ("bits", 2048 by default) and the template it was given.
struct GenCtx {
    Recorder *rec;
    int selection;
    int bits = 2048;
    // The caller's key data, held as a bare pointer: it is neither copied nor freed with the
    // context.
    void *templ = nullptr;
};

// Without "bits" the size stays as it was, 2048 in a fresh context. The answer is 0 only when
// "bits" is present and cannot be read as an int.
int km_gen_set_params(void *genctx, const VNR_PARAM params[]) {
    auto *g = static_cast<GenCtx *>(genctx);
    g->rec->log("keymgmt.gen_set_params", params);
    const VNR_PARAM *p = VNR_PARAM_find_const(params, "bits");
    return !p || VNR_PARAM_get_int(p, &g->bits) ? 1 : 0;
}

// Parameters given here pass through km_gen_set_params, so the log shows gen_init followed by
// gen_set_params. If they are refused, the context is deleted on the spot, with no gen_cleanup
// entry, and the caller gets null.
void *km_gen_init(void *provctx, int selection, const VNR_PARAM params[]) {
    auto *rec = static_cast<Recorder *>(provctx);
    rec->log("keymgmt.gen_init", params, selection);
    auto *g = new (std::nothrow) GenCtx{rec, selection};
    if (g && params && !km_gen_set_params(g, params)) {
        delete g;
        return nullptr;
    }
    return g;
}

int km_gen_set_template(void *genctx, void *templ) {
    auto *g = static_cast<GenCtx *>(genctx);
    g->rec->log("keymgmt.gen_set_template");
    g->templ = templ;
    return 1;
}

constexpr VNR_PARAM kGenSettable[] = {
    {"bits", VNR_PARAM_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VNR_PARAM *km_gen_settable(void *, void *) { return kGenSettable; }

// The big-number generator's progress as the parameters a provider reports.
struct Progress {
    VNR_CALLBACK *cb;
    void *cbarg;
};

// The two parameters point at this call's own a and b, so the receiver has to read them before it
// returns. Its result goes back to the generator, where 0 stops the generation.
int report_progress(int a, int b, BN_GENCB *gcb) {
    auto *p = static_cast<Progress *>(BN_GENCB_get_arg(gcb));
    VNR_PARAM params[3] = {VNR_PARAM_make_int("potential", &a), VNR_PARAM_make_int("iteration", &b),
                           VNR_PARAM_make_end()};
    return p->cb(params, p->cbarg);
}

// A key pair of g->bits with e = 65537 (RSA keys have no domain
// parameters: a parameter generation gives empty key data).
void *km_gen(void *genctx, VNR_CALLBACK *cb, void *cbarg) {
    auto *g = static_cast<GenCtx *>(genctx);
    g->rec->log("keymgmt.gen", nullptr, g->selection);
    KeyData *k = key_new(g->rec);
    if (!k || !(g->selection & (kPrivate | kPublic))) return k;
    // A local is enough: gcb holds its address, and gcb is used and freed before km_gen returns.
    Progress progress{cb, cbarg};
    BN_GENCB *gcb = cb ? BN_GENCB_new() : nullptr;
    if (gcb) BN_GENCB_set(gcb, report_progress, &progress);
    BIGNUM *e = BN_new();
    // If a callback was given but gcb could not be made, the generation fails instead of running
    // without progress reports. The 2 is the number of primes.
    const bool ok = e && (!cb || gcb) && BN_set_word(e, RSA_F4) &&
                    RSA_generate_multi_prime_key(k->rsa, g->bits, 2, e, gcb) == 1;
    BN_free(e);
    BN_GENCB_free(gcb);
    if (ok) return k;
    // A failed generation also goes through km_free, so newdata and freedata still balance.
    km_free(k);
    return nullptr;
}

void km_gen_cleanup(void *genctx) {
    auto *g = static_cast<GenCtx *>(genctx);
    g->rec->log("keymgmt.gen_cleanup");
    delete g;
}

// Logged with the check type as the parameter "checktype"; a key pair is
// checked by the RSA core (RSA_check_key), the parts by their presence.
int km_validate(const void *kd, int selection, int checktype) {
    const auto *k = static_cast<const KeyData *>(kd);
    // Built by hand because log takes a parameter array, while the check type arrives as a plain
    // int.
    Call c;
    c.what = "keymgmt.validate";
    c.selection = selection;
    c.params.push_back(Param::integer("checktype", checktype));
    k->rec->log_call(std::move(c));
    // Selection 3 has the numbers checked against each other, and an error from RSA_check_key
    // counts as invalid. Selection 1 or 2 alone gets no arithmetic: a key with some d passes
    // selection 1 whatever its value.
    if ((selection & (kPrivate | kPublic)) == (kPrivate | kPublic)) return RSA_check_key(k->rsa) == 1 ? 1 : 0;
    if ((selection & kPublic) && (!RSA_get0_n(k->rsa) || !RSA_get0_e(k->rsa))) return 0;
    if ((selection & kPrivate) && !RSA_get0_d(k->rsa)) return 0;
    return 1;
}

// Pairs of function id and pointer, closed by the zero entry. The recording and counting providers
// share this table, so its functions find their recorder through the provider context, the key
// data or the generation context, not through a global.
const VNR_DISPATCH kKeymgmt[] = {
    VNR_FN(KEYMGMT_NEW, km_new),
    VNR_FN(KEYMGMT_FREE, km_free),
    VNR_FN(KEYMGMT_GET_PARAMS, km_get_params),
    VNR_FN(KEYMGMT_GETTABLE_PARAMS, km_gettable_params),
    VNR_FN(KEYMGMT_HAS, km_has),
    VNR_FN(KEYMGMT_MATCH, km_match),
    VNR_FN(KEYMGMT_IMPORT, km_import),
    VNR_FN(KEYMGMT_IMPORT_TYPES, km_key_types),
    VNR_FN(KEYMGMT_EXPORT, km_export),
    VNR_FN(KEYMGMT_EXPORT_TYPES, km_key_types),
    VNR_FN(KEYMGMT_DUP, km_dup),
    VNR_FN(KEYMGMT_GEN_INIT, km_gen_init),
    VNR_FN(KEYMGMT_GEN_SET_TEMPLATE, km_gen_set_template),
    VNR_FN(KEYMGMT_GEN_SET_PARAMS, km_gen_set_params),
    VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, km_gen_settable),
    VNR_FN(KEYMGMT_GEN, km_gen),
    VNR_FN(KEYMGMT_GEN_CLEANUP, km_gen_cleanup),
    VNR_FN(KEYMGMT_VALIDATE, km_validate),
    {0, nullptr},
};

// ---- operation contexts ------------------------------------------------------------------------

struct OpCtx {
    Recorder *rec;
    // Prefix of the logged names. It lets the four operation tables share the op_ functions and
    // still be told apart in the log.
    const char *table;  // "signature", "keyexch", "kem", "asym_cipher"
    // Key and peer are borrowed: op_freectx frees neither, so both must outlive the context.
    KeyData *key = nullptr;
    KeyData *peer = nullptr;
    std::map<std::string, Param> set;  // the last value set for each key
    std::string propq;
    // Owned. It is made by the first digest init, reused by later ones and freed in op_freectx.
    EVP_MD_CTX *md = nullptr;  // digest-sign and digest-verify: the message hashed so far
    std::vector<unsigned char> message;  // what a message operation was given so far
};

// For the table "kem" and "freectx" this gives "kem.freectx". The result is a temporary, so its
// c_str() holds for the calling statement, long enough for log to copy the name.
std::string name_of(const OpCtx *c, const char *fn_name) { return std::string(c->table) + "." + fn_name; }

// The property string is kept for the digest fetches of later operations and logged as
// "properties" when one was given. An empty string counts as given; null does not.
void *op_newctx(Recorder *rec, const char *table, const char *propq) {
    auto *c = new (std::nothrow) OpCtx{rec, table};
    if (!c) return nullptr;
    if (propq) c->propq = propq;
    Call call;
    call.what = name_of(c, "newctx");
    if (propq) call.params.push_back(Param::text("properties", propq));
    rec->log_call(std::move(call));
    return c;
}

void op_freectx(void *ctx) {
    auto *c = static_cast<OpCtx *>(ctx);
    if (!c) return;
    c->rec->log(name_of(c, "freectx").c_str());
    EVP_MD_CTX_free(c->md);
    delete c;
}

// The copied structure at first shares md with the original, and both would free it, so md is
// duplicated separately. If that fails, the assignment has already set the copy's md to null, and
// the copy is dropped. Settings and message become independent, while key and peer stay shared.
void *op_dupctx(void *ctx) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log(name_of(c, "dupctx").c_str());
    auto *d = new (std::nothrow) OpCtx(*c);
    if (d && c->md && !(d->md = EVP_MD_CTX_dup(c->md))) {
        delete d;
        return nullptr;
    }
    return d;
}

// Takes any key, known or not, and copies its value; of two entries with the same key the later
// wins. Whether a value makes sense shows when an operation reads it. Null params change nothing.
int op_set_params(void *ctx, const VNR_PARAM params[]) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log(name_of(c, "set_ctx_params").c_str(), params);
    for (const VNR_PARAM *p = params; p && p->key; ++p) c->set[p->key] = Param::of(*p);
    return 1;
}

// Writes an answer into a parameter of the type the caller asked for.
int answer(VNR_PARAM *p, const Param &v) {
    // Numbers and text convert to what the caller asked for. A stored 32 asked for as a UTF-8
    // string gives "32", and stored text "32" asked for as an integer gives 32. Text such as
    // "digest", or empty text, asked for as an integer fails.
    if (v.is_int()) {
        if (p->data_type == VNR_PARAM_UTF8_STRING) return VNR_PARAM_set_utf8_string(p, std::to_string(v.as_int()).c_str());
        return VNR_PARAM_set_int64(p, v.as_int());
    }
    if (v.is_text()) {
        // Gives out the address of the stored bytes, not a copy. op_get_params has already put the
        // terminating zero into that stored value.
        if (p->data_type == VNR_PARAM_UTF8_PTR) return VNR_PARAM_set_utf8_ptr(p, reinterpret_cast<const char *>(v.data.data()));
        if (p->data_type == VNR_PARAM_INTEGER || p->data_type == VNR_PARAM_UNSIGNED_INTEGER) {
            char *end = nullptr;
            std::string t = v.as_text();
            long long n = std::strtoll(t.c_str(), &end, 10);
            return !t.empty() && *end == '\0' && VNR_PARAM_set_int64(p, n);
        }
        return VNR_PARAM_set_utf8_string(p, v.as_text().c_str());
    }
    // An empty answer still points somewhere (the setters refuse null).
    static const unsigned char kNone = 0;
    const unsigned char *bytes = v.data.empty() ? &kNone : v.data.data();
    if (p->data_type == VNR_PARAM_OCTET_PTR) return VNR_PARAM_set_octet_ptr(p, bytes, v.data.size());
    return VNR_PARAM_set_octet_string(p, bytes, v.data.size());
}

// Looks in the context first, then among the preloaded answers. A key found in neither is logged
// with its type alone and left unanswered, which is no failure. A refused answer makes the result
// 0, but the loop goes on, so the log still lists each key asked for.
int op_get_params(void *ctx, VNR_PARAM params[]) {
    auto *c = static_cast<OpCtx *>(ctx);
    Call call;
    call.what = name_of(c, "get_ctx_params");
    int ok = 1;
    for (VNR_PARAM *p = params; p && p->key; ++p) {
        auto it = c->set.find(p->key);
        if (it == c->set.end()) {
            // A preloaded answer is kept in the context, where a pointer to
            // it stays valid while the context lives.
            Param pre;
            if (c->rec->preloaded(p->key, &pre)) it = c->set.emplace(p->key, pre).first;
        }
        if (it == c->set.end()) {
            Param asked;
            asked.key = p->key;
            asked.type = p->data_type;
            call.params.push_back(asked);
            continue;
        }
        // A reference into the map, not a copy: entries of a std::map stay in place when others
        // are added. A pointer given out for this key therefore holds until the key is set again
        // or the context is freed.
        Param &v = it->second;
        if (v.is_text() && (v.data.empty() || v.data.back() != 0)) v.data.push_back(0);
        if (!answer(p, v)) ok = 0;
        call.params.push_back(v);
    }
    c->rec->log_call(std::move(call));
    return ok;
}

// The common init of the four tables. It logs the call and stores the parameters before anything
// can fail, so a refused init is visible too. Earlier settings are not cleared: a context
// initialised again keeps a "pad-mode" from before unless params replaces it. A null key replaces
// the old one and fails the init.
int op_init(void *ctx, void *provkey, const VNR_PARAM params[], const char *fn_name) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->key = static_cast<KeyData *>(provkey);
    c->rec->log(name_of(c, fn_name).c_str(), params);
    for (const VNR_PARAM *p = params; p && p->key; ++p) c->set[p->key] = Param::of(*p);
    // A test asks for a failed init with the parameter "fail-init".
    if (params && VNR_PARAM_find_const(params, "fail-init")) return 0;
    return c->key != nullptr;
}

// The padding mode set as a number or a name (RSA padding names of the
// parameter vocabulary), PKCS#1 v1.5 when none was set; 0 for an unknown one.
int padding_of(const OpCtx *c) {
    auto it = c->set.find("pad-mode");
    if (it == c->set.end()) return RSA_PKCS1_PADDING;
    // A number is passed on unchecked; the operations compare it with the modes they support.
    if (it->second.is_int()) return static_cast<int>(it->second.as_int());
    static const struct {
        const char *name;
        int mode;
    } kNames[] = {{"pkcs1", RSA_PKCS1_PADDING}, {"none", RSA_NO_PADDING}, {"oaep", RSA_PKCS1_OAEP_PADDING},
                  {"x931", RSA_X931_PADDING},   {"pss", RSA_PKCS1_PSS_PADDING}};
    std::string name = it->second.as_text();
    for (const auto &e : kNames)
        if (name == e.name) return e.mode;
    return 0;
}

// The digest set for a signature, as an object id (0 when none was set).
int digest_nid_of(const OpCtx *c, bool *bad) {
    *bad = false;
    // A result of 0 has two meanings, which bad separates. With no digest set, bad is false and
    // the callers work on the input as it stands. With a name that cannot be fetched, bad is true
    // and the callers refuse.
    auto it = c->set.find("digest");
    if (it == c->set.end()) return 0;
    EVP_MD *md = EVP_MD_fetch(nullptr, it->second.as_text().c_str(), c->propq.empty() ? nullptr : c->propq.c_str());
    int nid = md ? EVP_MD_get_type(md) : 0;
    EVP_MD_free(md);
    *bad = nid == 0;
    return nid;
}

// Writes a size query's answer or checks the caller's buffer; 1 to go on.
int sized(unsigned char *out, size_t *outlen, size_t outsize, size_t need, int *result) {
    // A return of 0 means the caller is finished and returns *result: 1 after a size query, 0 for
    // a short buffer. With a 2048-bit key need is 256, so an outsize of 255 fails and 256 goes on.
    // When the return is 1, *result has not been written and must not be read.
    if (!out) {
        *outlen = need;
        *result = 1;
        return 0;
    }
    if (outsize < need) {
        *result = 0;
        return 0;
    }
    return 1;
}

// ---- signature --------------------------------------------------------------------------

// RSASSA-PSS (RFC 8017 8.1) over a digest: the MGF1 digest ("mgf1-digest",
// else the signature's digest) and the salt length ("saltlen": a number, or
// "digest", "max", "auto"; the digest length when unset) as set.
struct PssSettings {
    const EVP_MD *md = nullptr, *mgf1 = nullptr;
    int slen = -1;  // RFC 8017's usual choice: the digest length
};
// The MGF1 digest starts as the signature's digest, so leaving it unset means the same one, while
// a set name that is not found fails. The salt length may come as a number or as text: "32"
// becomes 32 and "max" becomes -3.
bool pss_settings(const OpCtx *c, int nid, PssSettings *ps) {
    ps->md = EVP_get_digestbyname(OBJ_nid2shortname(nid));
    ps->mgf1 = ps->md;
    auto m = c->set.find("mgf1-digest");
    if (m != c->set.end() && !(ps->mgf1 = EVP_get_digestbyname(m->second.as_text().c_str()))) return false;
    auto s = c->set.find("saltlen");
    if (s == c->set.end()) return ps->md != nullptr;
    if (s->second.is_int()) {
        ps->slen = static_cast<int>(s->second.as_int());
    } else {
        const std::string t = s->second.as_text();
        // The RSA core's codes: -1 digest length, -2 automatic, -3 maximum.
        if (t == "digest") ps->slen = -1;
        else if (t == "max") ps->slen = -3;
        else if (t == "auto") ps->slen = -2;
        else ps->slen = std::atoi(t.c_str());
    }
    return ps->md != nullptr;
}

// Encodes the digest into a block of the modulus size, 256 bytes for a 2048-bit key, then applies
// the private operation without further padding. tbs must already be a digest of the right length:
// 20 bytes with SHA-256 set are refused, as that needs 32. The room in sig was checked by
// sig_sign.
int pss_sign(const OpCtx *c, int nid, unsigned char *sig, size_t *siglen, const unsigned char *tbs, size_t tbslen) {
    PssSettings ps;
    RSA *rsa = c->key->rsa;
    if (!pss_settings(c, nid, &ps) || tbslen != static_cast<size_t>(EVP_MD_get_size(ps.md))) return 0;
    std::vector<unsigned char> em(static_cast<size_t>(RSA_size(rsa)));
    if (!RSA_padding_add_PKCS1_PSS_mgf1(rsa, em.data(), tbs, ps.md, ps.mgf1, ps.slen)) return 0;
    int n = RSA_private_encrypt(static_cast<int>(em.size()), em.data(), sig, rsa, RSA_NO_PADDING);
    if (n < 0) return 0;
    *siglen = static_cast<size_t>(n);
    return 1;
}

// Runs pss_sign backwards: the public operation gives the encoded block back, and the padding
// check holds it against tbs. A signature that is not exactly as long as the modulus is refused
// before any RSA work.
int pss_verify(const OpCtx *c, int nid, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
               size_t tbslen) {
    PssSettings ps;
    RSA *rsa = c->key->rsa;
    if (!pss_settings(c, nid, &ps) || tbslen != static_cast<size_t>(EVP_MD_get_size(ps.md))) return 0;
    std::vector<unsigned char> em(static_cast<size_t>(RSA_size(rsa)));
    if (siglen != em.size() || RSA_public_decrypt(static_cast<int>(siglen), sig, em.data(), rsa, RSA_NO_PADDING) < 0)
        return 0;
    return RSA_verify_PKCS1_PSS_mgf1(rsa, tbs, ps.md, ps.mgf1, em.data(), ps.slen) == 1;
}

void *sig_newctx(void *provctx, const char *propq) {
    return op_newctx(static_cast<Recorder *>(provctx), "signature", propq);
}
// The three inits differ in the logged name alone. The context does not note which operation it
// was prepared for.
int sig_sign_init(void *ctx, void *key, const VNR_PARAM params[]) { return op_init(ctx, key, params, "sign_init"); }
int sig_verify_init(void *ctx, void *key, const VNR_PARAM params[]) { return op_init(ctx, key, params, "verify_init"); }
int sig_verify_recover_init(void *ctx, void *key, const VNR_PARAM params[]) {
    return op_init(ctx, key, params, "verify_recover_init");
}

int sig_sign(void *ctx, unsigned char *sig, size_t *siglen, size_t sigsize, const unsigned char *tbs, size_t tbslen) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log("signature.sign");
    RSA *rsa = c->key->rsa;
    int r;
    // Comes before the digest lookup, so a size query is answered even when the digest set is
    // unknown. RSA_size is an upper bound, and the true length is written after signing.
    if (!sized(sig, siglen, sigsize, static_cast<size_t>(RSA_size(rsa)), &r)) return r;
    bool bad;
    int nid = digest_nid_of(c, &bad);
    if (bad) return 0;
    if (nid && padding_of(c) == RSA_PKCS1_PSS_PADDING) return pss_sign(c, nid, sig, siglen, tbs, tbslen);
    if (nid) {
        if (padding_of(c) != RSA_PKCS1_PADDING) return 0;
        unsigned int len = 0;
        // RSA_sign wraps tbs in a structure that names the digest, so tbs must be the digest and
        // not the message.
        if (!RSA_sign(nid, tbs, static_cast<unsigned int>(tbslen), sig, &len, rsa)) return 0;
        *siglen = len;
        return 1;
    }
    int pad = padding_of(c);
    // Without a digest the input is signed as given, either padded or as a full block. PSS cannot
    // be done here, because its encoding needs to know the digest.
    if (pad != RSA_PKCS1_PADDING && pad != RSA_NO_PADDING) return 0;
    int n = RSA_private_encrypt(static_cast<int>(tbslen), tbs, sig, rsa, pad);
    if (n < 0) return 0;
    *siglen = static_cast<size_t>(n);
    return 1;
}

// Returns what lies under the padding and leaves its meaning to the caller; the "digest" setting
// is not consulted. For a signature made with a digest, the result is the wrapped digest that
// RSA_sign built, not the bare hash.
int sig_verify_recover(void *ctx, unsigned char *out, size_t *outlen, size_t outsize, const unsigned char *sig,
                       size_t siglen) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log("signature.verify_recover");
    RSA *rsa = c->key->rsa;
    int r;
    if (!sized(out, outlen, outsize, static_cast<size_t>(RSA_size(rsa)), &r)) return r;
    int pad = padding_of(c);
    if (pad != RSA_PKCS1_PADDING && pad != RSA_NO_PADDING) return 0;
    int n = RSA_public_decrypt(static_cast<int>(siglen), sig, out, rsa, pad);
    if (n < 0) return 0;
    *outlen = static_cast<size_t>(n);
    return 1;
}

int sig_verify(void *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs, size_t tbslen) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log("signature.verify");
    RSA *rsa = c->key->rsa;
    bool bad;
    int nid = digest_nid_of(c, &bad);
    if (bad) return 0;
    if (nid && padding_of(c) == RSA_PKCS1_PSS_PADDING) return pss_verify(c, nid, sig, siglen, tbs, tbslen);
    if (nid) return RSA_verify(nid, tbs, static_cast<unsigned int>(tbslen), sig, static_cast<unsigned int>(siglen), rsa) == 1;
    int pad = padding_of(c);
    if (pad != RSA_PKCS1_PADDING && pad != RSA_NO_PADDING) return 0;
    std::vector<unsigned char> buf(static_cast<size_t>(RSA_size(rsa)));
    int n = RSA_public_decrypt(static_cast<int>(siglen), sig, buf.data(), rsa, pad);
    // The lengths are compared first, so memcmp reads no more than the n bytes that were
    // recovered.
    return n >= 0 && static_cast<size_t>(n) == tbslen && std::memcmp(buf.data(), tbs, tbslen) == 0;
}

// Digest-and-sign and digest-and-verify: the context hashes the message with
// the named digest (which becomes the signature's "digest"), then signs or
// verifies the digest as sign and verify do.  No one-shot forms: the front
// end runs those through update and final.
int sig_digest_init(void *ctx, const char *mdname, void *key, const VNR_PARAM params[], const char *fn_name) {
    auto *c = static_cast<OpCtx *>(ctx);
    // A null key keeps the one from an earlier init, so a new message can be started without
    // naming the key again.
    if (key) c->key = static_cast<KeyData *>(key);
    Call call;
    call.what = name_of(c, fn_name);
    if (mdname) call.params.push_back(Param::text("mdname", mdname));
    for (const VNR_PARAM *p = params; p && p->key; ++p) {
        call.params.push_back(Param::of(*p));
        c->set[p->key] = Param::of(*p);
    }
    c->rec->log_call(std::move(call));
    if (!c->key || !mdname) return 0;
    // Placed after the loop over params, so mdname wins over a "digest" found there. The hash
    // computed here and the digest that sig_sign or sig_verify looks up later therefore go by the
    // same name.
    c->set["digest"] = Param::text("digest", mdname);
    EVP_MD *md = EVP_MD_fetch(nullptr, mdname, c->propq.empty() ? nullptr : c->propq.c_str());
    // An existing hash context is reused. The init below starts it afresh, so the part of a
    // message left from before does not enter the new one.
    if (!c->md) c->md = EVP_MD_CTX_new();
    int ok = md && c->md && EVP_DigestInit_ex(c->md, md, nullptr);
    EVP_MD_free(md);
    return ok;
}
int sig_digest_sign_init(void *ctx, const char *mdname, void *key, const VNR_PARAM params[]) {
    return sig_digest_init(ctx, mdname, key, params, "digest_sign_init");
}
int sig_digest_verify_init(void *ctx, const char *mdname, void *key, const VNR_PARAM params[]) {
    return sig_digest_init(ctx, mdname, key, params, "digest_verify_init");
}
// Serves both signing and verifying. It answers 0 when no digest init has made md yet.
int sig_digest_update(void *ctx, const unsigned char *data, size_t len) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log("signature.digest_update");
    return c->md && EVP_DigestUpdate(c->md, data, len);
}
int sig_digest_sign_final(void *ctx, unsigned char *sig, size_t *siglen, size_t sigsize) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log("signature.digest_sign_final");
    int r;
    // r has no value when md is missing, hence the choice in the return. A size query leaves here
    // before the hash is finished, so the caller can ask for the size and then call again with a
    // buffer.
    if (!c->md || !sized(sig, siglen, sigsize, static_cast<size_t>(RSA_size(c->key->rsa)), &r)) return c->md ? r : 0;
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int dlen = 0;
    if (!EVP_DigestFinal_ex(c->md, d, &dlen)) return 0;
    // Signing goes through sig_sign, which applies the padding set in the context. It logs as
    // well, so one final leaves "signature.digest_sign_final" followed by "signature.sign".
    return sig_sign(ctx, sig, siglen, sigsize, d, dlen);
}
int sig_digest_verify_final(void *ctx, const unsigned char *sig, size_t siglen) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log("signature.digest_verify_final");
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int dlen = 0;
    if (!c->md || !EVP_DigestFinal_ex(c->md, d, &dlen)) return 0;
    // Verification follows the same route, so "signature.verify" comes after this function's own
    // log entry.
    return sig_verify(ctx, sig, siglen, d, dlen);
}

// The message operations: the updates gather the message; the final
// signs or verifies its digest (the one set, SHA-256 when none was) with
// RSASSA-PKCS1-v1_5, the expected signature given as "signature".
int sig_sign_message_init(void *ctx, void *key, const VNR_PARAM params[]) {
    // Without this, a context used a second time would sign the old message with the new one
    // appended.
    static_cast<OpCtx *>(ctx)->message.clear();
    return op_init(ctx, key, params, "sign_message_init");
}
int sig_verify_message_init(void *ctx, void *key, const VNR_PARAM params[]) {
    static_cast<OpCtx *>(ctx)->message.clear();
    return op_init(ctx, key, params, "verify_message_init");
}
// Gathers the message unhashed, since the digest is looked up in the final. A "digest" set between
// two updates therefore still covers the whole message.
int sig_message_update(void *ctx, const unsigned char *in, size_t inlen) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log(name_of(c, "message_update").c_str());
    c->message.insert(c->message.end(), in, in + inlen);
    return 1;
}
// The message's digest and its object id; 0 when the digest set is unknown.
int message_digest(const OpCtx *c, unsigned char *md, unsigned int *mdlen) {
    // The object id doubles as the success flag: 0 stands for an unknown digest and for a failed
    // hash alike. The id is read before the fetched digest is released.
    auto it = c->set.find("digest");
    std::string name = it == c->set.end() ? "SHA2-256" : it->second.as_text();
    EVP_MD *type = EVP_MD_fetch(nullptr, name.c_str(), c->propq.empty() ? nullptr : c->propq.c_str());
    int nid = type ? EVP_MD_get_type(type) : 0;
    bool ok = nid && EVP_Digest(c->message.data(), c->message.size(), md, mdlen, type, nullptr);
    EVP_MD_free(type);
    return ok ? nid : 0;
}
int sig_sign_message_final(void *ctx, unsigned char *sig, size_t *siglen, size_t sigsize) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log("signature.sign_message_final");
    int r;
    // Neither the size query nor the signing clears the message, so a query followed by the real
    // call works on the same bytes.
    if (!sized(sig, siglen, sigsize, static_cast<size_t>(RSA_size(c->key->rsa)), &r)) return r;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0, len = 0;
    int nid = message_digest(c, md, &mdlen);
    if (!nid || !RSA_sign(nid, md, mdlen, sig, &len, c->key->rsa)) return 0;
    *siglen = len;
    return 1;
}
int sig_verify_message_final(void *ctx) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log("signature.verify_message_final");
    // The final has no argument for the expected signature, so it has to be set as a parameter at
    // init or later. If it is missing the answer is 0, the same as for a signature that does not
    // fit.
    auto it = c->set.find("signature");
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    int nid = message_digest(c, md, &mdlen);
    if (it == c->set.end() || !nid) return 0;
    const std::vector<unsigned char> &sig = it->second.as_bytes();
    return RSA_verify(nid, md, mdlen, sig.data(), static_cast<unsigned int>(sig.size()), c->key->rsa) == 1;
}

// A signature for another key type (it lists EC keys alone).
const char **sig_ec_key_types() {
    // Static because the caller receives the array itself; the null entry ends it.
    static const char *types[] = {"EC", nullptr};
    return types;
}

// The keys a signature context takes and answers.
constexpr VNR_PARAM kSigSettable[] = {
    {"pad-mode", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"saltlen", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"properties", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mgf1-digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mgf1-properties", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"distid", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
// One list answers for both the settable and the gettable keys. op_set_params is not bound by it:
// "signature" and "fail-init" are missing from the list, yet they are stored and acted on.
const VNR_PARAM *sig_settable(void *, void *) { return kSigSettable; }

// Signing and verifying share the update functions, and the context functions are those of the
// other operation tables. There is no entry for a one-shot digest-sign. The sign-only provider
// uses this table too, so a change here reaches both providers.
const VNR_DISPATCH kSignature[] = {
    VNR_FN(SIGNATURE_NEWCTX, sig_newctx),
    VNR_FN(SIGNATURE_SIGN_INIT, sig_sign_init),
    VNR_FN(SIGNATURE_SIGN, sig_sign),
    VNR_FN(SIGNATURE_VERIFY_INIT, sig_verify_init),
    VNR_FN(SIGNATURE_VERIFY, sig_verify),
    VNR_FN(SIGNATURE_VERIFY_RECOVER_INIT, sig_verify_recover_init),
    VNR_FN(SIGNATURE_VERIFY_RECOVER, sig_verify_recover),
    VNR_FN(SIGNATURE_DIGEST_SIGN_INIT, sig_digest_sign_init),
    VNR_FN(SIGNATURE_DIGEST_SIGN_UPDATE, sig_digest_update),
    VNR_FN(SIGNATURE_DIGEST_SIGN_FINAL, sig_digest_sign_final),
    VNR_FN(SIGNATURE_DIGEST_VERIFY_INIT, sig_digest_verify_init),
    VNR_FN(SIGNATURE_DIGEST_VERIFY_UPDATE, sig_digest_update),
    VNR_FN(SIGNATURE_DIGEST_VERIFY_FINAL, sig_digest_verify_final),
    VNR_FN(SIGNATURE_SIGN_MESSAGE_INIT, sig_sign_message_init),
    VNR_FN(SIGNATURE_SIGN_MESSAGE_UPDATE, sig_message_update),
    VNR_FN(SIGNATURE_SIGN_MESSAGE_FINAL, sig_sign_message_final),
    VNR_FN(SIGNATURE_VERIFY_MESSAGE_INIT, sig_verify_message_init),
    VNR_FN(SIGNATURE_VERIFY_MESSAGE_UPDATE, sig_message_update),
    VNR_FN(SIGNATURE_VERIFY_MESSAGE_FINAL, sig_verify_message_final),
    VNR_FN(SIGNATURE_FREECTX, op_freectx),
    VNR_FN(SIGNATURE_DUPCTX, op_dupctx),
    VNR_FN(SIGNATURE_GET_CTX_PARAMS, op_get_params),
    VNR_FN(SIGNATURE_GETTABLE_CTX_PARAMS, sig_settable),
    VNR_FN(SIGNATURE_SET_CTX_PARAMS, op_set_params),
    VNR_FN(SIGNATURE_SETTABLE_CTX_PARAMS, sig_settable),
    {0, nullptr},
};

// The one table here that answers which key types it serves, and it names EC. The functions behind
// it are still the RSA ones and read the key as a KeyData.
const VNR_DISPATCH kSignatureForEc[] = {
    VNR_FN(SIGNATURE_NEWCTX, sig_newctx),
    VNR_FN(SIGNATURE_SIGN_INIT, sig_sign_init),
    VNR_FN(SIGNATURE_SIGN, sig_sign),
    VNR_FN(SIGNATURE_FREECTX, op_freectx),
    VNR_FN(SIGNATURE_QUERY_KEY_TYPES, sig_ec_key_types),
    {0, nullptr},
};

// ---- asymmetric cipher ---------------------------------------------------------------------

void *ciph_newctx(void *provctx) { return op_newctx(static_cast<Recorder *>(provctx), "asym_cipher", nullptr); }
int ciph_encrypt_init(void *ctx, void *key, const VNR_PARAM params[]) {
    return op_init(ctx, key, params, "encrypt_init");
}
int ciph_decrypt_init(void *ctx, void *key, const VNR_PARAM params[]) {
    return op_init(ctx, key, params, "decrypt_init");
}

// RSAES-OAEP (RFC 8017 7.1) with the digests set ("digest", SHA-1 when
// unset; "mgf1-digest", the OAEP digest when unset) and the label set: the
// output length, or -1.
int oaep_crypt(const OpCtx *c, unsigned char *out, const unsigned char *in, size_t inlen, bool encrypt) {
    RSA *rsa = c->key->rsa;
    const int k = RSA_size(rsa);
    // An unset digest leaves *md null and counts as success, which passes the choice of default to
    // the padding functions. A set name that cannot be fetched gives false, and n then stays -1.
    auto md_of = [c](const char *key, EVP_MD **md) {
        auto it = c->set.find(key);
        if (it == c->set.end()) return true;
        *md = EVP_MD_fetch(nullptr, it->second.as_text().c_str(), nullptr);
        return *md != nullptr;
    };
    std::vector<unsigned char> label;
    if (auto it = c->set.find("oaep-label"); it != c->set.end()) label = it->second.as_bytes();
    EVP_MD *md = nullptr, *mgf1 = nullptr;
    std::vector<unsigned char> block(static_cast<size_t>(k));
    int n = -1;
    if (md_of("digest", &md) && md_of("mgf1-digest", &mgf1)) {
        // Encryption pads to a full block of k bytes and then applies the bare public operation.
        // Decryption takes the opposite order and checks the padding only when the private
        // operation gave a whole block.
        if (encrypt) {
            if (RSA_padding_add_PKCS1_OAEP_mgf1(block.data(), k, in, static_cast<int>(inlen), label.data(),
                                                static_cast<int>(label.size()), md, mgf1) == 1)
                n = RSA_public_encrypt(k, block.data(), out, rsa, RSA_NO_PADDING);
        } else if (RSA_private_decrypt(static_cast<int>(inlen), in, block.data(), rsa, RSA_NO_PADDING) == k) {
            n = RSA_padding_check_PKCS1_OAEP_mgf1(out, k, block.data(), k, k, label.data(),
                                                  static_cast<int>(label.size()), md, mgf1);
        }
    }
    // n starts at -1 and the failures fall through to this point, so both digests are released on
    // success and failure alike.
    EVP_MD_free(md);
    EVP_MD_free(mgf1);
    return n;
}

int ciph_crypt(void *ctx, unsigned char *out, size_t *outlen, size_t outsize, const unsigned char *in, size_t inlen,
               bool encrypt) {
    auto *c = static_cast<OpCtx *>(ctx);
    // The buffer size the front end gave is kept with the call.
    Call call;
    call.what = encrypt ? "asym_cipher.encrypt" : "asym_cipher.decrypt";
    call.params.push_back(Param::integer("outsize", static_cast<int64_t>(outsize)));
    // Logged before the size check, so size queries and refused buffers appear with their
    // "outsize" too.
    c->rec->log_call(std::move(call));
    RSA *rsa = c->key->rsa;
    int r;
    if (!sized(out, outlen, outsize, static_cast<size_t>(RSA_size(rsa)), &r)) return r;
    int pad = padding_of(c);
    if (pad == RSA_PKCS1_OAEP_PADDING) {
        // The result is built in a local buffer and copied at the end, so a failed operation
        // leaves out untouched.
        std::vector<unsigned char> buf(static_cast<size_t>(RSA_size(rsa)));
        const int n = oaep_crypt(c, buf.data(), in, inlen, encrypt);
        if (n < 0 || static_cast<size_t>(n) > outsize) return 0;
        std::memcpy(out, buf.data(), static_cast<size_t>(n));
        *outlen = static_cast<size_t>(n);
        return 1;
    }
    if (pad != RSA_PKCS1_PADDING && pad != RSA_NO_PADDING && pad != RSA_PKCS1_OAEP_PADDING) return 0;
    // The private operation writes at most RSA_size bytes; a smaller caller
    // buffer takes the result through one of that size.
    std::vector<unsigned char> buf(static_cast<size_t>(RSA_size(rsa)));
    int n = encrypt ? RSA_public_encrypt(static_cast<int>(inlen), in, buf.data(), rsa, pad)
                    : RSA_private_decrypt(static_cast<int>(inlen), in, buf.data(), rsa, pad);
    if (n < 0 || static_cast<size_t>(n) > outsize) return 0;
    std::memcpy(out, buf.data(), static_cast<size_t>(n));
    *outlen = static_cast<size_t>(n);
    return 1;
}
int ciph_encrypt(void *ctx, unsigned char *out, size_t *outlen, size_t outsize, const unsigned char *in,
                 size_t inlen) {
    return ciph_crypt(ctx, out, outlen, outsize, in, inlen, true);
}
int ciph_decrypt(void *ctx, unsigned char *out, size_t *outlen, size_t outsize, const unsigned char *in,
                 size_t inlen) {
    return ciph_crypt(ctx, out, outlen, outsize, in, inlen, false);
}

constexpr VNR_PARAM kCiphSettable[] = {
    {"pad-mode", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mgf1-digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"oaep-label", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"tls-client-version", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"tls-negotiated-version", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"implicit-rejection", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VNR_PARAM *ciph_settable(void *, void *) { return kCiphSettable; }

// Encrypting and decrypting share ciph_crypt and differ in one flag. As in the signature table,
// one list of keys serves both directions of the parameters.
const VNR_DISPATCH kAsymCipher[] = {
    VNR_FN(ASYM_CIPHER_NEWCTX, ciph_newctx),
    VNR_FN(ASYM_CIPHER_ENCRYPT_INIT, ciph_encrypt_init),
    VNR_FN(ASYM_CIPHER_ENCRYPT, ciph_encrypt),
    VNR_FN(ASYM_CIPHER_DECRYPT_INIT, ciph_decrypt_init),
    VNR_FN(ASYM_CIPHER_DECRYPT, ciph_decrypt),
    VNR_FN(ASYM_CIPHER_FREECTX, op_freectx),
    VNR_FN(ASYM_CIPHER_DUPCTX, op_dupctx),
    VNR_FN(ASYM_CIPHER_GET_CTX_PARAMS, op_get_params),
    VNR_FN(ASYM_CIPHER_GETTABLE_CTX_PARAMS, ciph_settable),
    VNR_FN(ASYM_CIPHER_SET_CTX_PARAMS, op_set_params),
    VNR_FN(ASYM_CIPHER_SETTABLE_CTX_PARAMS, ciph_settable),
    {0, nullptr},
};

// ---- KEM: RSASVE (SP 800-56B 7.2.1) ------------------------------------------------------

void *kem_newctx(void *provctx) { return op_newctx(static_cast<Recorder *>(provctx), "kem", nullptr); }
int kem_encapsulate_init(void *ctx, void *key, const VNR_PARAM params[]) {
    return op_init(ctx, key, params, "encapsulate_init");
}
int kem_decapsulate_init(void *ctx, void *key, const VNR_PARAM params[]) {
    return op_init(ctx, key, params, "decapsulate_init");
}

// The authenticated forms keep the sender's key as the peer and record its
// size ("auth-bits"); the encapsulation itself does not change.
int kem_auth_init(void *ctx, void *key, void *authkey, const VNR_PARAM params[], const char *fn_name) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->key = static_cast<KeyData *>(key);
    c->peer = static_cast<KeyData *>(authkey);
    Call call;
    call.what = name_of(c, fn_name);
    for (const VNR_PARAM *p = params; p && p->key; ++p) call.params.push_back(Param::of(*p));
    // Without a sender's key the entry lacks "auth-bits", and the init then fails below. The call
    // is logged in either case.
    if (c->peer) call.params.push_back(Param::integer("auth-bits", RSA_bits(c->peer->rsa)));
    c->rec->log_call(std::move(call));
    return c->key && c->peer;
}
int kem_auth_encapsulate_init(void *ctx, void *key, void *authkey, const VNR_PARAM params[]) {
    return kem_auth_init(ctx, key, authkey, params, "auth_encapsulate_init");
}
int kem_auth_decapsulate_init(void *ctx, void *key, void *authkey, const VNR_PARAM params[]) {
    return kem_auth_init(ctx, key, authkey, params, "auth_decapsulate_init");
}

// Does not use sized, since there are two outputs to measure. On entry both lengths are
// capacities; on success both become k. A null wrapped makes the call a size query, in which
// secretlen may be null.
int kem_encapsulate(void *ctx, unsigned char *wrapped, size_t *wrappedlen, unsigned char *secret, size_t *secretlen) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log("kem.encapsulate");
    RSA *rsa = c->key->rsa;
    const size_t k = static_cast<size_t>(RSA_size(rsa));
    if (!wrapped) {
        *wrappedlen = k;
        if (secretlen) *secretlen = k;
        return 1;
    }
    if (*wrappedlen < k || !secret || *secretlen < k) return 0;
    // z: k random bytes whose leading byte is 0, so below n (whose leading
    // byte is not), and at least 2.
    if (RAND_bytes(secret, static_cast<int>(k)) != 1) return 0;
    // With a 2048-bit key k is 256: clearing byte 0 keeps z below 2^2040, while n is at least
    // 2^2047. Both adjustments must follow RAND_bytes, which fills the whole buffer.
    secret[0] = 0;
    secret[k - 1] |= 2;
    // The operation runs without padding, so its input must be exactly k bytes and below n. The
    // shared secret is z itself, already in place in secret.
    if (RSA_public_encrypt(static_cast<int>(k), secret, wrapped, rsa, RSA_NO_PADDING) != static_cast<int>(k)) return 0;
    *wrappedlen = k;
    *secretlen = k;
    return 1;
}

// Without padding the private operation gives back all k bytes, the leading zero included, so the
// secret equals the one kem_encapsulate produced. A wrapped value of any other length than k is
// refused before the operation.
int kem_decapsulate(void *ctx, unsigned char *secret, size_t *secretlen, const unsigned char *wrapped,
                    size_t wrappedlen) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log("kem.decapsulate");
    RSA *rsa = c->key->rsa;
    const size_t k = static_cast<size_t>(RSA_size(rsa));
    if (!secret) {
        *secretlen = k;
        return 1;
    }
    if (*secretlen < k || wrappedlen != k) return 0;
    if (RSA_private_decrypt(static_cast<int>(k), wrapped, secret, rsa, RSA_NO_PADDING) != static_cast<int>(k)) return 0;
    *secretlen = k;
    return 1;
}

constexpr VNR_PARAM kKemSettable[] = {
    {"operation", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VNR_PARAM *kem_settable(void *, void *) { return kKemSettable; }

const VNR_DISPATCH kKem[] = {
    VNR_FN(KEM_NEWCTX, kem_newctx),
    VNR_FN(KEM_ENCAPSULATE_INIT, kem_encapsulate_init),
    VNR_FN(KEM_ENCAPSULATE, kem_encapsulate),
    VNR_FN(KEM_DECAPSULATE_INIT, kem_decapsulate_init),
    VNR_FN(KEM_DECAPSULATE, kem_decapsulate),
    VNR_FN(KEM_FREECTX, op_freectx),
    VNR_FN(KEM_DUPCTX, op_dupctx),
    VNR_FN(KEM_GET_CTX_PARAMS, op_get_params),
    VNR_FN(KEM_GETTABLE_CTX_PARAMS, kem_settable),
    VNR_FN(KEM_SET_CTX_PARAMS, op_set_params),
    VNR_FN(KEM_SETTABLE_CTX_PARAMS, kem_settable),
    VNR_FN(KEM_AUTH_ENCAPSULATE_INIT, kem_auth_encapsulate_init),
    VNR_FN(KEM_AUTH_DECAPSULATE_INIT, kem_auth_decapsulate_init),
    {0, nullptr},
};

// ---- key exchange: the XOR of the two moduli ---------------------------------------------

void *kex_newctx(void *provctx) { return op_newctx(static_cast<Recorder *>(provctx), "keyexch", nullptr); }
int kex_init(void *ctx, void *key, const VNR_PARAM params[]) { return op_init(ctx, key, params, "init"); }

// Keeps the pointer without taking ownership. A null peer is stored as well and answers 0, and
// kex_derive then refuses until a peer is set.
int kex_set_peer(void *ctx, void *peer) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log("keyexch.set_peer");
    c->peer = static_cast<KeyData *>(peer);
    return c->peer != nullptr;
}

// XOR gives the same result from either side, so two holders of equally long moduli derive the
// same bytes, each using its own key and the other as peer. k is the size of this side's modulus.
int kex_derive(void *ctx, unsigned char *secret, size_t *secretlen, size_t outsize) {
    auto *c = static_cast<OpCtx *>(ctx);
    c->rec->log("keyexch.derive");
    if (!c->peer) return 0;
    const size_t k = static_cast<size_t>(RSA_size(c->key->rsa));
    int r;
    if (!sized(secret, secretlen, outsize, k, &r)) return r;
    std::vector<unsigned char> a(k), b(k);
    // Both numbers are padded on the left to k bytes. With a 2048-bit key and a 1024-bit peer, the
    // peer's first 128 bytes are zero. The other way round the peer's modulus does not fit into
    // 128 bytes, and the derivation fails.
    if (BN_bn2binpad(RSA_get0_n(c->key->rsa), a.data(), static_cast<int>(k)) < 0 ||
        BN_bn2binpad(RSA_get0_n(c->peer->rsa), b.data(), static_cast<int>(k)) < 0)
        return 0;
    for (size_t i = 0; i < k; i++) secret[i] = a[i] ^ b[i];
    *secretlen = k;
    return 1;
}

constexpr VNR_PARAM kKexSettable[] = {
    {"pad", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"kdf-type", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-outlen", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"kdf-ukm", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VNR_PARAM *kex_settable(void *, void *) { return kKexSettable; }

const VNR_DISPATCH kKeyExch[] = {
    VNR_FN(KEYEXCH_NEWCTX, kex_newctx),
    VNR_FN(KEYEXCH_INIT, kex_init),
    VNR_FN(KEYEXCH_SET_PEER, kex_set_peer),
    VNR_FN(KEYEXCH_DERIVE, kex_derive),
    VNR_FN(KEYEXCH_FREECTX, op_freectx),
    VNR_FN(KEYEXCH_DUPCTX, op_dupctx),
    VNR_FN(KEYEXCH_SET_CTX_PARAMS, op_set_params),
    VNR_FN(KEYEXCH_SETTABLE_CTX_PARAMS, kex_settable),
    VNR_FN(KEYEXCH_GET_CTX_PARAMS, op_get_params),
    VNR_FN(KEYEXCH_GETTABLE_CTX_PARAMS, kex_settable),
    {0, nullptr},
};

// ---- the providers -----------------------------------------------------------------------------

constexpr const char *kRsaNames = "RSA:rsaEncryption:1.2.840.113549.1.1.1";

// Each row holds the names, separated by colons, then the properties, the functions and a
// description; the null row ends the table. The property tells this provider's row from another
// provider's under the same names, so a fetch can ask for one of them.
const VNR_ALGORITHM kKeymgmts[] = {
    {kRsaNames, "provider=recording", kKeymgmt, "recording RSA key manager"},
    {nullptr, nullptr, nullptr, nullptr},
};
const VNR_ALGORITHM kSignatures[] = {
    {kRsaNames, "provider=recording", kSignature, "recording RSA signature"},
    {"RECORDING-EC-SIGNATURE", "provider=recording", kSignatureForEc, "recording signature for EC keys"},
    {nullptr, nullptr, nullptr, nullptr},
};
// The functions are those of kSignatures; the property differs, and signonly_query offers no key
// manager beside them.
const VNR_ALGORITHM kSignOnlySignatures[] = {
    {kRsaNames, "provider=signonly", kSignature, "RSA signature without a key manager"},
    {nullptr, nullptr, nullptr, nullptr},
};
const VNR_ALGORITHM kCiphers[] = {
    {kRsaNames, "provider=recording", kAsymCipher, "recording RSA cipher"},
    {nullptr, nullptr, nullptr, nullptr},
};
const VNR_ALGORITHM kKems[] = {
    {kRsaNames, "provider=recording", kKem, "recording RSASVE"},
    {nullptr, nullptr, nullptr, nullptr},
};
const VNR_ALGORITHM kExchanges[] = {
    {kRsaNames, "provider=recording", kKeyExch, "recording exchange"},
    {nullptr, nullptr, nullptr, nullptr},
};
// The functions are shared with the recording provider. The difference lies in the Recorder that
// counting_init makes and these functions reach.
const VNR_ALGORITHM kCountingKeymgmts[] = {
    {kRsaNames, "provider=counting", kKeymgmt, "counting RSA key manager"},
    {nullptr, nullptr, nullptr, nullptr},
};

// Gives the table for an operation, or null for one this provider lacks. The tables are constants,
// so the pointers stay good, and a no_cache of 0 allows the core to keep the answer.
const VNR_ALGORITHM *query(void *, int op, int *no_cache) {
    *no_cache = 0;
    switch (op) {
    case VNR_OP_KEYMGMT: return kKeymgmts;
    case VNR_OP_SIGNATURE: return kSignatures;
    case VNR_OP_ASYM_CIPHER: return kCiphers;
    case VNR_OP_KEM: return kKems;
    case VNR_OP_KEYEXCH: return kExchanges;
    default: return nullptr;
    }
}

const VNR_ALGORITHM *counting_query(void *, int op, int *no_cache) {
    *no_cache = 0;
    return op == VNR_OP_KEYMGMT ? kCountingKeymgmts : nullptr;
}

const VNR_ALGORITHM *signonly_query(void *, int op, int *no_cache) {
    *no_cache = 0;
    return op == VNR_OP_SIGNATURE ? kSignOnlySignatures : nullptr;
}

// Ends the life of the Recorder. Pointers obtained from recorder() are dead afterwards, and key
// data and contexts must be gone by then, since freeing them logs through it.
void teardown(void *provctx) { delete static_cast<Recorder *>(provctx); }

const VNR_DISPATCH kProvider[] = {
    VNR_FN(PROVIDER_QUERY_OPERATION, query),
    VNR_FN(PROVIDER_TEARDOWN, teardown),
    {0, nullptr},
};
const VNR_DISPATCH kCountingProvider[] = {
    VNR_FN(PROVIDER_QUERY_OPERATION, counting_query),
    VNR_FN(PROVIDER_TEARDOWN, teardown),
    {0, nullptr},
};

const VNR_DISPATCH kSignOnlyProvider[] = {
    VNR_FN(PROVIDER_QUERY_OPERATION, signonly_query),
    VNR_FN(PROVIDER_TEARDOWN, teardown),
    {0, nullptr},
};

}  // namespace

// Sets both outputs once the recorder exists, so a return of 0 leaves the core nothing to tear
// down. The functions the core offers are not used.
int signonly_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    auto *rec = new (std::nothrow) Recorder(true);
    if (!rec) return 0;
    *out = kSignOnlyProvider;
    *provctx = rec;
    return 1;
}

int provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    auto *rec = new (std::nothrow) Recorder(true);
    if (!rec) return 0;
    *out = kProvider;
    *provctx = rec;
    return 1;
}

// Differs from provider_init in the false given to the Recorder and in the table, which offers a
// key manager and nothing else.
int counting_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    auto *rec = new (std::nothrow) Recorder(false);
    if (!rec) return 0;
    *out = kCountingProvider;
    *provctx = rec;
    return 1;
}

RSA *make_rsa(const rsatest::TestKey &k) {
    RSA *r = RSA_new();
    if (!r) return nullptr;
    BIGNUM *v[8] = {};
    const char *hex[8] = {k.n, k.e, k.d, k.p, k.q, k.dmp1, k.dmq1, k.iqmp};
    bool ok = true;
    // BN_hex2bn returns the number of digits read, hence the comparison with 0. After the first
    // failure the rest are skipped and stay null.
    for (int i = 0; i < 8; i++) ok = ok && BN_hex2bn(&v[i], hex[i]) > 0;
    // Each successful set0 call passes its numbers to r, so their slots are cleared at once. The
    // loop at the end then frees only what r has not taken, and RSA_free deals with the rest.
    if (ok && RSA_set0_key(r, v[0], v[1], v[2])) {
        v[0] = v[1] = v[2] = nullptr;
        if (RSA_set0_factors(r, v[3], v[4])) {
            v[3] = v[4] = nullptr;
            if (RSA_set0_crt_params(r, v[5], v[6], v[7])) return r;
        }
    }
    for (BIGNUM *b : v) BN_clear_free(b);
    RSA_free(r);
    return nullptr;
}

VNR_PROVIDER *load(VNR_LIB_CTX *ctx, const char *name, VNR_provider_init_fn *init) {
    // The name has to be registered first, as loading finds the provider by it.
    if (!VNR_PROVIDER_add_builtin(ctx, name, init)) return nullptr;
    return VNR_PROVIDER_load(ctx, name);
}

// The pointer is borrowed and ends with the provider. The cast is unchecked, so prov must be one
// whose context was made by an init function above.
Recorder *recorder(const VNR_PROVIDER *prov) { return static_cast<Recorder *>(VNR_PROVIDER_get_ctx(prov)); }

}  // namespace recprov
