// The two symmetric-key test providers (see skey_providers.h).

#include "skey_providers.h"

#include "recording_provider.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/hmac.h"
#include "dravik/params.h"
#include "dravik/rand.h"
#include "internal/dispatch.h"

#include <algorithm>
#include <new>

namespace skeyprov {
namespace {

// XORed over each byte of a masked secret. The same operation hides and restores: 0x41 is stored
// as 0x1B, and 0x1B ^ 0x5A gives 0x41 again.
constexpr unsigned char kMask = 0x5A;

// One key's data: its provider's state, the secret (masked in beta), an
// identifier (empty: none) and, in beta, the clear bytes an export hands
// out: they stay with the key data, as the raw-bytes view needs.
struct Secret {
    // Borrowed from the provider that made the key. free_secret writes through it, so key data
    // must be released before teardown deletes the state.
    State *st;
    std::vector<unsigned char> bytes;
    std::string id;
    // Tells whether bytes is stored XORed. Export and the MAC decide by this flag, not by which
    // dispatch table they were reached through.
    bool masked;
    std::vector<unsigned char> clear;
};

// Runs at the start of both import paths, before any check, so an import that is then refused is
// counted and recorded too.
void note_import(State *st, int selection, const VNR_PARAM params[]) {
    st->imports++;
    // Held over both fields, so that a reader taking the same lock sees a selection and a key list
    // from one import.
    std::lock_guard<std::mutex> g(st->mu);
    st->last_selection = selection;
    st->last_keys.clear();
    // Null params leave the list empty. Names are kept in the order given, repeats included.
    for (const VNR_PARAM *p = params; p && p->key; ++p) st->last_keys.emplace_back(p->key);
}

// The one place key data is created. live goes up only once the allocation has succeeded, and
// free_secret takes it down again, so it equals the number of secrets outstanding.
Secret *make_secret(State *st, std::vector<unsigned char> bytes, std::string id, bool masked) {
    auto *s = new (std::nothrow) Secret{st, std::move(bytes), std::move(id), masked, {}};
    if (!s) return nullptr;
    if (masked)
        for (auto &b : s->bytes) b ^= kMask;
    st->live++;
    return s;
}

// The secret of "raw-bytes" (selection 2 must be asked for) and the
// identifier of "key-id"; null without a secret.
void *import_secret(void *provctx, int selection, const VNR_PARAM params[], bool masked) {
    auto *st = static_cast<State *>(provctx);
    note_import(st, selection, params);
    // Tests one bit, not the whole value: selection 3 passes, selection 1 yields null.
    if (!(selection & 0x02)) return nullptr;
    const VNR_PARAM *raw = VNR_PARAM_find_const(params, "raw-bytes");
    const void *bytes = nullptr;
    size_t len = 0;
    // A "raw-bytes" entry that cannot be read as an octet string fails the import just as a
    // missing one does.
    if (!raw || !VNR_PARAM_get_octet_string_ptr(raw, &bytes, &len)) return nullptr;
    std::string id;
    const VNR_PARAM *idp = VNR_PARAM_find_const(params, "key-id");
    const char *idtext = nullptr;
    // The identifier is optional: one that is absent or of another type leaves id empty and the
    // import goes on.
    if (idp && VNR_PARAM_get_utf8_string_ptr(idp, &idtext)) id = idtext;
    const auto *b = static_cast<const unsigned char *>(bytes);
    // Copies the bytes, since the pointer refers to the caller's parameter array, which need not
    // outlive this call.
    return make_secret(st, std::vector<unsigned char>(b, b + len), id, masked);
}

void *plain_import(void *provctx, int selection, const VNR_PARAM params[]) {
    return import_secret(provctx, selection, params, false);
}
void *masked_import(void *provctx, int selection, const VNR_PARAM params[]) {
    return import_secret(provctx, selection, params, true);
}

// Records the attempt, then puts kRefused on the error queue and returns null. No key data is
// made, so live is unchanged.
void *refusing_import(void *provctx, int selection, const VNR_PARAM params[]) {
    note_import(static_cast<State *>(provctx), selection, params);
    ERR_start_entry();
    ERR_set_location(__FILE__, __LINE__, __func__);
    ERR_set_reason(ERR_LIB_PROV, kRefused, nullptr);
    return nullptr;
}

// Exports the secret (selection 2) under key, and the identifier when
// there is one.  Alpha's keys give the secret in place; beta's unmask it
// into the key data's own buffer first.
int export_under(void *keydata, int selection, VNR_CALLBACK *cb, void *cbarg, const char *key) {
    auto *s = static_cast<Secret *>(keydata);
    s->st->exports++;
    unsigned char *bytes = s->bytes.data();
    if (s->masked) {
        // Starts from the stored bytes on every export. XORing clear in place a second time would
        // put the mask back.
        s->clear = s->bytes;
        for (auto &b : s->clear) b ^= kMask;
        bytes = s->clear.data();
    }
    // Room for the most that can be sent: the secret, the identifier and the end marker.
    VNR_PARAM params[3];
    size_t n = 0;
    // Without bit 0x02 the secret is left out, but the callback still runs, with the identifier
    // alone or with an empty list.
    if (selection & 0x02) params[n++] = VNR_PARAM_make_octet_string(key, bytes, s->bytes.size());
    if (!s->id.empty()) params[n++] = VNR_PARAM_make_utf8_string("key-id", s->id.data(), s->id.size());
    params[n] = VNR_PARAM_make_end();
    // The parameters point into the key data and the array is local, so the callback must copy
    // whatever it wants to keep. Its result becomes the export's result.
    return cb(params, cbarg);
}

int raw_export(void *keydata, int selection, VNR_CALLBACK *cb, void *cbarg) {
    return export_under(keydata, selection, cb, cbarg, "raw-bytes");
}
// Hands the secret over, then reports failure.
int failing_export(void *keydata, int selection, VNR_CALLBACK *cb, void *cbarg) {
    // The callback has already received the bytes and exports has been counted by the time 0 is
    // returned.
    export_under(keydata, selection, cb, cbarg, "raw-bytes");
    return 0;
}

// Reports success whatever the callback answered.
int secret_export(void *keydata, int selection, VNR_CALLBACK *cb, void *cbarg) {
    // The bytes go out under "secret", so a receiver searching for "raw-bytes" finds nothing even
    // though the export succeeds.
    export_under(keydata, selection, cb, cbarg, "secret");
    return 1;
}

void free_secret(void *keydata) {
    auto *s = static_cast<Secret *>(keydata);
    if (!s) return;
    s->st->live--;
    std::fill(s->bytes.begin(), s->bytes.end(), 0);
    std::fill(s->clear.begin(), s->clear.end(), 0);
    delete s;
}

// Makes an unmasked random key of "key-length" bytes, 16 when the parameter is absent. It has no
// identifier, so key_id gives null for it. The import counter is not touched.
void *generate(void *provctx, const VNR_PARAM params[]) {
    auto *st = static_cast<State *>(provctx);
    size_t len = 16;
    const VNR_PARAM *p = VNR_PARAM_find_const(params, "key-length");
    // A length that is present but unreadable fails the call instead of falling back to 16.
    if (p && !VNR_PARAM_get_size_t(p, &len)) return nullptr;
    std::vector<unsigned char> bytes(len);
    // A length of 0 skips the generator and yields an empty secret.
    if (len && RAND_bytes(bytes.data(), static_cast<int>(len)) != 1) return nullptr;
    return make_secret(st, std::move(bytes), "", false);
}

// The text belongs to the key data and is valid only until that is freed. An empty identifier is
// reported as null.
const char *key_id(void *keydata) {
    auto *s = static_cast<Secret *>(keydata);
    return s->id.empty() ? nullptr : s->id.c_str();
}

// Describes names and types only, hence the null data.
const VNR_PARAM kImportSettable[] = {
    VNR_PARAM_make_octet_string("raw-bytes", nullptr, 0),
    VNR_PARAM_make_utf8_string("key-id", nullptr, 0),
    VNR_PARAM_make_end(),
};
const VNR_PARAM kGenSettable[] = {VNR_PARAM_make_size_t("key-length", nullptr), VNR_PARAM_make_end()};

const VNR_PARAM *imp_settable(void *) { return kImportSettable; }
const VNR_PARAM *gen_settable(void *) { return kGenSettable; }

const VNR_DISPATCH kAlphaSkeymgmt[] = {
    VNR_FN(SKEYMGMT_FREE, free_secret),
    VNR_FN(SKEYMGMT_IMPORT, plain_import),
    VNR_FN(SKEYMGMT_EXPORT, raw_export),
    VNR_FN(SKEYMGMT_GENERATE, generate),
    VNR_FN(SKEYMGMT_GET_KEY_ID, key_id),
    VNR_FN(SKEYMGMT_IMP_SETTABLE_PARAMS, imp_settable),
    VNR_FN(SKEYMGMT_GEN_SETTABLE_PARAMS, gen_settable),
    {0, nullptr},
};
const VNR_DISPATCH kAlphaFailingExport[] = {
    VNR_FN(SKEYMGMT_FREE, free_secret),
    VNR_FN(SKEYMGMT_IMPORT, plain_import),
    VNR_FN(SKEYMGMT_EXPORT, failing_export),
    {0, nullptr},
};
const VNR_DISPATCH kBetaSkeymgmt[] = {
    VNR_FN(SKEYMGMT_FREE, free_secret),
    VNR_FN(SKEYMGMT_IMPORT, masked_import),
    VNR_FN(SKEYMGMT_EXPORT, raw_export),
    {0, nullptr},
};
const VNR_DISPATCH kBetaRefusing[] = {
    VNR_FN(SKEYMGMT_FREE, free_secret),
    VNR_FN(SKEYMGMT_IMPORT, refusing_import),
    VNR_FN(SKEYMGMT_EXPORT, raw_export),
    {0, nullptr},
};
const VNR_DISPATCH kBetaNoRaw[] = {
    VNR_FN(SKEYMGMT_FREE, free_secret),
    VNR_FN(SKEYMGMT_IMPORT, masked_import),
    VNR_FN(SKEYMGMT_EXPORT, secret_export),
    {0, nullptr},
};

// Alpha's HMAC-SHA256 (RFC 2104), keyed only by alpha's opaque keys: the
// key data reaches it, never bytes from the caller.  The MAC itself is the
// library's one-shot HMAC over everything updated.
struct MacCtx {
    std::vector<unsigned char> key;
    std::vector<unsigned char> data;
    // Stays false until an init succeeds, and mac_final refuses to run before then.
    bool keyed = false;
};

void *mac_newctx(void *) { return new (std::nothrow) MacCtx; }
void mac_freectx(void *ctx) { delete static_cast<MacCtx *>(ctx); }
// Copies the key, so the context does not depend on the key data afterwards. A new init drops the
// data gathered so far, while a refused one leaves the earlier key and data in place.
int mac_init_skey(void *ctx, void *keydata, const VNR_PARAM[]) {
    auto *m = static_cast<MacCtx *>(ctx);
    auto *s = static_cast<Secret *>(keydata);
    if (!s || s->masked) return 0;  // only alpha's own key data
    m->key = s->bytes;
    m->data.clear();
    m->keyed = true;
    return 1;
}
// Only gathers input. Data added before the first init is accepted here but discarded by that
// init.
int mac_update(void *ctx, const unsigned char *in, size_t len) {
    auto *m = static_cast<MacCtx *>(ctx);
    m->data.insert(m->data.end(), in, in + len);
    return 1;
}
int mac_final(void *ctx, unsigned char *out, size_t *outl, size_t outsize) {
    auto *m = static_cast<MacCtx *>(ctx);
    unsigned int n = 0;
    // 32 bytes is the SHA-256 output size. It is checked before HMAC writes to out, so a 31-byte
    // buffer is refused with nothing written.
    if (!m->keyed || outsize < 32) return 0;
    if (!HMAC(EVP_sha256(), m->key.data(), static_cast<int>(m->key.size()), m->data.data(), m->data.size(), out, &n))
        return 0;
    *outl = n;
    // Key and data are kept, so finishing twice gives the same MAC. After "ab" and a final,
    // updating with "c" makes the next final cover "abc".
    return 1;
}

const VNR_DISPATCH kAlphaMac[] = {
    VNR_FN(MAC_NEWCTX, mac_newctx),
    VNR_FN(MAC_FREECTX, mac_freectx),
    VNR_FN(MAC_INIT_SKEY, mac_init_skey),
    VNR_FN(MAC_UPDATE, mac_update),
    VNR_FN(MAC_FINAL, mac_final),
    {0, nullptr},
};
const VNR_ALGORITHM kAlphaMacs[] = {
    {"HMAC-SHA256", "provider=skey-alpha", kAlphaMac, "alpha HMAC-SHA256 of opaque keys"},
    {nullptr, nullptr, nullptr, nullptr},
};

// AES, HMAC and FLAKY also exist in beta, which lets a key move between the two providers.
// GENERIC-SECRET has no counterpart there.
const VNR_ALGORITHM kAlphaAlgs[] = {
    {"AES:TESTAES-ALIAS", "provider=skey-alpha", kAlphaSkeymgmt, "alpha AES secret"},
    {"GENERIC-SECRET", "provider=skey-alpha", kAlphaSkeymgmt, "alpha generic secret"},
    {"HMAC", "provider=skey-alpha", kAlphaSkeymgmt, "alpha HMAC secret"},
    {"FLAKY", "provider=skey-alpha", kAlphaFailingExport, "alpha secret whose export fails"},
    {nullptr, nullptr, nullptr, nullptr},
};
// HMAC fails on the importing side here, whereas FLAKY imports normally and fails only in alpha's
// export.
const VNR_ALGORITHM kBetaAlgs[] = {
    {"AES", "provider=skey-beta", kBetaSkeymgmt, "beta AES secret"},
    {"HMAC", "provider=skey-beta", kBetaRefusing, "beta HMAC secret (refuses imports)"},
    {"NORAW", "provider=skey-beta", kBetaNoRaw, "beta secret without raw bytes"},
    {"FLAKY", "provider=skey-beta", kBetaSkeymgmt, "beta secret"},
    {nullptr, nullptr, nullptr, nullptr},
};

const VNR_ALGORITHM *alpha_query(void *, int op, int *no_cache) {
    *no_cache = 0;
    if (op == VNR_OP_MAC) return kAlphaMacs;
    return op == VNR_OP_SKEYMGMT ? kAlphaAlgs : nullptr;
}
// Offers no MAC, so beta serves key management alone.
const VNR_ALGORITHM *beta_query(void *, int op, int *no_cache) {
    *no_cache = 0;
    return op == VNR_OP_SKEYMGMT ? kBetaAlgs : nullptr;
}

// Frees the state made by init_with. Pointers obtained from state() are dangling after this.
void teardown(void *provctx) { delete static_cast<State *>(provctx); }

const VNR_DISPATCH kAlphaProvider[] = {
    VNR_FN(PROVIDER_QUERY_OPERATION, alpha_query),
    VNR_FN(PROVIDER_TEARDOWN, teardown),
    {0, nullptr},
};
const VNR_DISPATCH kBetaProvider[] = {
    VNR_FN(PROVIDER_QUERY_OPERATION, beta_query),
    VNR_FN(PROVIDER_TEARDOWN, teardown),
    {0, nullptr},
};

// Every load gets a State of its own, so counters start afresh. The outputs are written only on
// success, and teardown then owns the release.
int init_with(const VNR_DISPATCH *table, const VNR_DISPATCH **out, void **provctx) {
    auto *st = new (std::nothrow) State;
    if (!st) return 0;
    *out = table;
    *provctx = st;
    return 1;
}

}  // namespace

int alpha_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    return init_with(kAlphaProvider, out, provctx);
}
int beta_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    return init_with(kBetaProvider, out, provctx);
}

VNR_PROVIDER *load_alpha(VNR_LIB_CTX *libctx) { return recprov::load(libctx, kAlpha, alpha_init); }
VNR_PROVIDER *load_beta(VNR_LIB_CTX *libctx) { return recprov::load(libctx, kBeta, beta_init); }
Loaded::Loaded() : libctx(VNR_LIB_CTX_new()) {
    if (!libctx) return;
    alpha = load_alpha(libctx);
    beta = load_beta(libctx);
}

// Providers are unloaded before the library context they were loaded into is freed. The checks
// cover a load that gave null.
Loaded::~Loaded() {
    if (beta) VNR_PROVIDER_unload(beta);
    if (alpha) VNR_PROVIDER_unload(alpha);
    VNR_LIB_CTX_free(libctx);
}

// The cast is unchecked: pass only providers loaded by load_alpha or load_beta, as others keep a
// different type in their context.
State *state(const VNR_PROVIDER *prov) { return static_cast<State *>(VNR_PROVIDER_get_ctx(prov)); }
// The same array that imp_settable returns, so a test can compare addresses as well as contents.
const VNR_PARAM *alpha_import_settable() { return kImportSettable; }

}  // namespace skeyprov
