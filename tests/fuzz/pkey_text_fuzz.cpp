// Fuzzes the text a program hands the key front end from outside (a
// configuration file, a command line's key options): key type names as PEM
// names, key context names, and control strings ("type:value") on legacy
// RSA contexts and on provider contexts, where they travel as parameters.
//
// Input: byte 0 picks the operation, bytes 1-2 a control number (low byte
// first); the rest is
// the text, split at the first NUL into a control type and its value.
//   0: EVP_PKEY_asn1_lookup_name over the exact bytes (no terminator) and
//      with the engine search; EVP_PKEY_set_type_str with the same bytes;
//   1: EVP_PKEY_CTX_new_from_name in the default context and in one with
//      the recording provider;
//   2: EVP_PKEY_CTX_ctrl_str on a legacy RSA context, with no operation and
//      with a signature operation started;
//   3: EVP_PKEY_CTX_ctrl_str on a provider context with a signature
//      operation (the control string becomes parameters);
//   4: EVP_PKEY_CTX_str2ctrl and EVP_PKEY_CTX_hex2ctrl on both contexts
//      with a control that takes bytes (a MAC key, a distinguishing id) or
//      one no method knows: the control number picks one (the helpers hand
//      the method a text, which other controls would read as a record).
//
// Oracles besides the sanitizers:
// - the PEM-name look-up finds exactly the registered method whose name
//   equals the bytes without regard to case (a reference walk over the
//   registry), and EVP_PKEY_set_type_str succeeds exactly when it does;
// - a control string reports at most 1, and every refusal other than "not
//   supported" (-2) leaves a reason.

#include "fuzz_support.h"

#include "pkey_op_test_util.h"
#include "recording_provider.h"
#include "rsa_test_keys.h"

#include "dravik/engine.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"
#include "internal/evp_pkey.h"

#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

using vnrfuzz::check;

struct State {
    VNR_LIB_CTX *libctx = nullptr;
    VNR_PROVIDER *prov = nullptr;
    EVP_PKEY *legacy = nullptr;
    EVP_PKEY *provided = nullptr;
    EVP_KEYMGMT *keymgmt = nullptr;
};

State *g_state = nullptr;

void release() {
    EVP_PKEY_free(g_state->legacy);
    EVP_PKEY_free(g_state->provided);
    EVP_KEYMGMT_free(g_state->keymgmt);
    VNR_PROVIDER_unload(g_state->prov);
    VNR_LIB_CTX_free(g_state->libctx);
    delete g_state;
    g_state = nullptr;
}

State &state() {
    if (g_state) return *g_state;
    vnrfuzz::opener();
    g_state = new State();
    State &s = *g_state;
    s.libctx = VNR_LIB_CTX_new();
    s.prov = s.libctx ? recprov::load(s.libctx) : nullptr;
    s.legacy = recprov::legacy_rsa(rsatest::kRsa2048);
    s.keymgmt = s.prov ? EVP_KEYMGMT_fetch(s.libctx, "RSA", nullptr) : nullptr;
    s.provided = s.keymgmt ? recprov::provided_rsa(s.keymgmt, rsatest::kRsa2048) : nullptr;
    check(s.provided && s.legacy, "set up");
    recprov::recorder(s.prov)->set_logging(false);
    ERR_clear_queue();
    std::atexit(release);
    return s;
}

// The registry walk the look-up must agree with.
const EVP_PKEY_ASN1_METHOD *reference_lookup(const std::string &name) {
    for (int i = EVP_PKEY_asn1_count() - 1; i >= 0; i--) {
        const EVP_PKEY_ASN1_METHOD *m = EVP_PKEY_asn1_get_by_index(i);
        int flags = 0;
        const char *pem = nullptr;
        if (!m || !EVP_PKEY_asn1_get_info(nullptr, nullptr, &flags, nullptr, &pem, m)) continue;
        if ((flags & ASN1_PKEY_ALIAS) || !pem) continue;
        if (std::strlen(pem) == name.size() && strncasecmp(pem, name.data(), name.size()) == 0) return m;
    }
    return nullptr;
}

void fuzz_names(const std::string &text) {
    // The exact bytes, in a buffer of their own size: a read past them is
    // the sanitizer's to see.
    char *exact = static_cast<char *>(std::malloc(text.size() ? text.size() : 1));
    check(exact != nullptr, "set up");
    std::memcpy(exact, text.data(), text.size());
    const int len = static_cast<int>(text.size());
    const EVP_PKEY_ASN1_METHOD *want = reference_lookup(text);
    check(EVP_PKEY_asn1_lookup_name(nullptr, exact, len) == want, "the name look-up differs from the registry");
    ENGINE *e = nullptr;
    const EVP_PKEY_ASN1_METHOD *with_engine = EVP_PKEY_asn1_lookup_name(&e, exact, len);
    check(e != nullptr || with_engine == want, "the engine look-up differs without an engine");
    if (e) ENGINE_finish(e);
    EVP_PKEY *pk = EVP_PKEY_new();
    check(pk != nullptr, "set up");
    const int r = EVP_PKEY_set_type_str(pk, exact, len);
    check((r == 1) == (want != nullptr), "EVP_PKEY_set_type_str disagrees with the look-up");
    EVP_PKEY_free(pk);
    std::free(exact);
    ERR_clear_queue();
}

void fuzz_ctx_names(State &s, const std::string &name) {
    for (VNR_LIB_CTX *lc : {static_cast<VNR_LIB_CTX *>(nullptr), s.libctx}) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(lc, name.c_str(), nullptr);
        if (!ctx) check(ERR_peek_oldest_code() != 0, "a context refused without a reason");
        EVP_PKEY_CTX_free(ctx);
        ERR_clear_queue();
    }
}

// A key context on pk: a legacy one (the legacy RSA key method added as an
// application's while the context lives) or one of the key's provider.
struct Ctx {
    std::unique_ptr<pkeyop::LegacyRsaMethod> meth;
    EVP_PKEY_CTX *ctx = nullptr;
    Ctx(EVP_PKEY *pk, bool legacy) {
        if (legacy) meth = std::make_unique<pkeyop::LegacyRsaMethod>();
        ctx = EVP_PKEY_CTX_new(pk, nullptr);
        check(ctx != nullptr && (!legacy || ctx->keymgmt == nullptr), "set up");
    }
    ~Ctx() { EVP_PKEY_CTX_free(ctx); }
};

void fuzz_ctrl(EVP_PKEY *pk, bool legacy, const std::string &type, const std::string &value, bool start) {
    Ctx c(pk, legacy);
    EVP_PKEY_CTX *ctx = c.ctx;
    check(ctx != nullptr, "set up");
    if (start) check(EVP_PKEY_sign_init(ctx) == 1, "the signature does not start");
    ERR_clear_queue();
    const int r = EVP_PKEY_CTX_ctrl_str(ctx, type.c_str(), value.c_str());
    check(r <= 1, "a control string reports more than success");
    if (r <= 0 && r != -2) check(ERR_peek_oldest_code() != 0, "a refused control string without a reason");
    ERR_clear_queue();
}

void fuzz_str2ctrl(EVP_PKEY *pk, bool legacy, int cmd, const std::string &value) {
    Ctx c(pk, legacy);
    EVP_PKEY_CTX *ctx = c.ctx;
    check(EVP_PKEY_sign_init(ctx) == 1, "the signature does not start");
    ERR_clear_queue();
    static const int kByteControls[] = {EVP_PKEY_CTRL_SET_MAC_KEY, EVP_PKEY_CTRL_SET1_ID, 0x7fff, 0};
    cmd = kByteControls[static_cast<unsigned>(cmd) % (sizeof(kByteControls) / sizeof(kByteControls[0]))];
    EVP_PKEY_CTX_str2ctrl(ctx, cmd, value.c_str());
    ERR_clear_queue();
    EVP_PKEY_CTX_hex2ctrl(ctx, cmd, value.c_str());
    ERR_clear_queue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    State &s = state();
    if (size < 3) return 0;
    const int op = data[0] % 5;
    const int cmd = data[1] | (data[2] << 8);
    const std::string text(reinterpret_cast<const char *>(data + 3), size - 3);
    const size_t nul = text.find('\0');
    const std::string type = text.substr(0, nul);
    const std::string value = nul == std::string::npos ? std::string() : text.substr(nul + 1);
    // The value as C text ends at its first NUL.
    const std::string cvalue = value.substr(0, value.find('\0'));
    switch (op) {
    case 0: fuzz_names(text); break;
    case 1: fuzz_ctx_names(s, type); break;
    case 2:
        fuzz_ctrl(s.legacy, true, type, cvalue, false);
        fuzz_ctrl(s.legacy, true, type, cvalue, true);
        break;
    case 3: fuzz_ctrl(s.provided, false, type, cvalue, true); break;
    case 4:
        fuzz_str2ctrl(s.legacy, true, cmd, cvalue);
        fuzz_str2ctrl(s.provided, false, cmd, cvalue);
        break;
    }
    ERR_clear_queue();
    return 0;
}
