// Fuzzes the EncryptedPrivateKeyInfo decoder's routine and PKCS8_decrypt
// with the fixed pass phrase "vnr fixture pass" (the seeds'): any DER, an EncryptedPrivateKeyInfo
// (PKCS#12 schemes, PBES2) or a plain PrivateKeyInfo.  Oracles: a handed-on
// object is a PrivateKeyInfo; a result of 0 leaves its reason on the queue
// and hands nothing on; a result of 1 without an object leaves nothing on
// the queue; PKCS8_decrypt agrees with the decoder on what decrypts.
// Work factors are bounded before decryption (an iteration count above 128,
// scrypt above N = 1024 or r x p above 16 is skipped): they are the
// caller's to bound, and a slow input is no finding.

#include "fuzz_support.h"

#include "dravik/asn1t.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/pkcs12.h"
#include "dravik/provider.h"

#include "../../../providers/implementations/encode_decode/epki2pki.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kPass[] = "vnr fixture pass";
constexpr long kMaxIter = 128;

struct State {
    VNR_PROVIDER *deflt = nullptr;
    VNR_PROVIDER *legacy = nullptr;
};
State *g_state = nullptr;

void release() {
    VNR_PROVIDER_unload(g_state->legacy);
    VNR_PROVIDER_unload(g_state->deflt);
    delete g_state;
    g_state = nullptr;
}

void state() {
    if (g_state) return;
    vnrfuzz::opener();
    g_state = new State();
    g_state->deflt = VNR_PROVIDER_load(nullptr, "default");
    g_state->legacy = VNR_PROVIDER_load(nullptr, "legacy");
    if (!g_state->deflt) std::abort();
    std::atexit(release);
}

bool small_count(const ASN1_INTEGER *i) {
    if (i == nullptr) return true;
    const long v = ASN1_INTEGER_to_long(i);
    return v >= 0 && v <= kMaxIter;
}

// Whether the identifier's work is small enough to run.
bool cheap(const X509_ALGOR *alg) {
    const int nid = OBJ_object2nid(alg->algorithm);
    if (nid == 161) {  // PBES2
        PBE2PARAM *p2 = static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_seq(PBE2PARAM_item(), alg->parameter));
        if (!p2) return true;
        bool ok = true;
        const int kdf = OBJ_object2nid(p2->keyfunc->algorithm);
        if (kdf == 69) {
            auto *k = static_cast<PBKDF2PARAM *>(ASN1_TYPE_unpack_seq(PBKDF2PARAM_item(), p2->keyfunc->parameter));
            ok = !k || small_count(k->iter);
            PBKDF2PARAM_free(k);
        } else if (kdf == 973) {
            auto *s = static_cast<SCRYPT_PARAMS *>(ASN1_TYPE_unpack_seq(SCRYPT_PARAMS_item(), p2->keyfunc->parameter));
            if (s) {
                const long n = ASN1_INTEGER_to_long(s->costParameter), r = ASN1_INTEGER_to_long(s->blockSize),
                           p = ASN1_INTEGER_to_long(s->parallelizationParameter);
                ok = n >= 0 && n <= 1024 && r >= 0 && p >= 0 && r <= 16 && p <= 16 && r * p <= 16;
            }
            SCRYPT_PARAMS_free(s);
        }
        PBE2PARAM_free(p2);
        return ok;
    }
    auto *pbe = static_cast<PBEPARAM *>(ASN1_TYPE_unpack_seq(PBEPARAM_item(), alg->parameter));
    const bool ok = !pbe || small_count(pbe->iter);
    PBEPARAM_free(pbe);
    return ok;
}

struct seen {
    int calls = 0;
    bool pki = false;
};

int on_object(const VNR_PARAM params[], void *arg) {
    auto *s = static_cast<seen *>(arg);
    ++s->calls;
    const VNR_PARAM *d = VNR_PARAM_find_const(params, "data");
    vnrfuzz::check(d != nullptr && d->data_type == VNR_PARAM_OCTET_STRING, "no data handed on");
    const auto *p = static_cast<const unsigned char *>(d->data);
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(d->data_size));
    s->pki = p8 != nullptr && p == static_cast<const unsigned char *>(d->data) + d->data_size;
    PKCS8_PRIV_KEY_INFO_free(p8);
    return 1;
}

int give_pass(char *buf, size_t size, size_t *len, const VNR_PARAM[], void *) {
    if (size < sizeof kPass - 1) return 0;
    std::memcpy(buf, kPass, sizeof kPass - 1);
    *len = sizeof kPass - 1;
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    state();
    ERR_clear_queue();
    const unsigned char *p = data;
    X509_SIG *sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(size));
    ERR_clear_queue();
    if (sig != nullptr && !cheap(sig->algor)) {
        X509_SIG_free(sig);
        return 0;
    }
    seen s;
    const int ret = vnr_epki2pki_der_decode(data, static_cast<long>(size), 0, on_object, &s, give_pass, nullptr,
                                            nullptr, nullptr);
    vnrfuzz::check(ret == 0 || ret == 1, "result out of range");
    if (ret == 0) {
        vnrfuzz::check(s.calls == 0, "object handed on with result 0");
        vnrfuzz::check(ERR_peek_oldest_code() != 0, "result 0 without a reason");
    } else if (s.calls == 0) {
        vnrfuzz::check(ERR_peek_oldest_code() == 0, "nothing decoded but an error left");
    } else {
        vnrfuzz::check(s.calls == 1 && s.pki, "handed on something that is no PrivateKeyInfo");
    }
    ERR_clear_queue();
    if (sig != nullptr) {
        PKCS8_PRIV_KEY_INFO *p8 = PKCS8_decrypt(sig, kPass, -1);
        vnrfuzz::check((p8 != nullptr) == (s.calls == 1), "PKCS8_decrypt and the decoder disagree");
        vnrfuzz::check(p8 != nullptr || ERR_peek_oldest_code() != 0, "PKCS8_decrypt failed without a reason");
        PKCS8_PRIV_KEY_INFO_free(p8);
        X509_SIG_free(sig);
        ERR_clear_queue();
    }
    return 0;
}
