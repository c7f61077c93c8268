// The recording provider of the key front end's tests ("recording"): a key
// manager, a signature, a key exchange, a KEM and an asymmetric cipher for
// RSA keys over the library's RSA core, each of which writes every call and
// every parameter it is given into a log the tests read, and answers
// parameter gets from the values set on the same operation context (or, for
// keys never set there, from answers a test preloads).  A second provider
// ("counting") offers the key manager alone, counting its calls without
// keeping their parameters: the export-cache tests count its imports.
//
// What the operations compute (RFC 8017): sign is RSASSA-PKCS1-v1_5 over a
// digest when "digest" is set, else the raw PKCS#1 type-1 block over the
// input ("pad-mode" "none": the raw private operation); verify is its
// inverse; the message operations sign and verify the gathered message's
// digest (SHA-256 unless "digest" says otherwise), the expected signature
// set as "signature"; every operation's init fails when given the
// parameter "fail-init"; encrypt and decrypt are the RSA core's with the padding mode set
// (PKCS#1 v1.5 by default); the KEM is RSASVE (SP 800-56B 7.2.1: a random
// z below n, raw-encrypted), whose authenticated forms take the sender's
// key along (its size recorded as "auth-bits") and encapsulate alike; the key exchange is a toy whose secret is the
// XOR of the two moduli, enough to see the front end hand over both keys.
// The key manager generates RSA key pairs ("bits", 2048 by default, e =
// 65537; the generator's progress reported as "potential" and "iteration")
// and validates with the RSA core's key check (each check type logged as
// the parameter "checktype").
#pragma once

#include "dravik/context.h"
#include "dravik/core.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/provider.h"
#include "dravik/rsa.h"
#include "rsa_test_keys.h"
#include "test_helpers.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace recprov {

// One parameter as the provider received it (for the pointer types, the
// bytes pointed at).
struct Param {
    std::string key;
    unsigned int type = 0;
    std::vector<unsigned char> data;

    bool is_int() const { return type == VNR_PARAM_INTEGER || type == VNR_PARAM_UNSIGNED_INTEGER; }
    bool is_text() const { return type == VNR_PARAM_UTF8_STRING || type == VNR_PARAM_UTF8_PTR; }
    bool is_octets() const { return type == VNR_PARAM_OCTET_STRING || type == VNR_PARAM_OCTET_PTR; }
    // The value as an integer (0 when it is none), as text (the bytes up to
    // a terminating zero) and as bytes.
    int64_t as_int() const;
    std::string as_text() const;
    const std::vector<unsigned char> &as_bytes() const { return data; }

    static Param of(const VNR_PARAM &p);
    static Param text(const std::string &key, const std::string &value);
    static Param integer(const std::string &key, int64_t value);
    static Param octets(const std::string &key, const std::vector<unsigned char> &value);
};

// One call: "<table>.<function>" (e.g. "signature.set_ctx_params",
// "keymgmt.import") and the parameters it was given (for a get, the keys
// asked with the answers written; for an import, the key parts).
struct Call {
    std::string what;
    std::vector<Param> params;
    int selection = 0;  // key-manager calls that take one
};

// The state of one loaded recording provider (its provider context).
class Recorder {
public:
    explicit Recorder(bool keep_params) : keep_params_(keep_params) {}

    // The log, oldest first, and the calls of one name.
    std::vector<Call> calls() const;
    std::vector<Call> calls_of(const std::string &what) const;
    // The parameters of every call of one name, flattened, whose key is key.
    std::vector<Param> params_of(const std::string &what, const std::string &key) const;
    void clear();
    // Logging off (the counters still count): for benchmarks.
    void set_logging(bool on) { logging_.store(on); }

    // An answer for gets of key on contexts where it was never set.
    void preload(const Param &answer);
    void clear_preloads();
    bool preloaded(const std::string &key, Param *out) const;

    // Key-manager counters: key data made (new, dup) and freed, imports,
    // exports, comparisons and duplications.
    std::atomic<int> newdata{0}, freedata{0}, imports{0}, exports{0}, matches{0}, dups{0};

    // What the provider's functions call.
    void log(const char *what, const VNR_PARAM *params = nullptr, int selection = 0);
    void log_call(Call call);
    bool keeps_params() const { return keep_params_; }

private:
    const bool keep_params_;
    std::atomic<bool> logging_{true};
    mutable std::mutex mu_;
    std::vector<Call> log_;
    std::map<std::string, Param> preloads_;
};

// The providers' entry points and names.
VNR_provider_init_fn provider_init;
VNR_provider_init_fn counting_init;
constexpr const char *kName = "recording";
constexpr const char *kCountingName = "counting";
// A third provider ("signonly") offers the recording RSA signature without
// any key manager: a key cannot be exported to it.
VNR_provider_init_fn signonly_init;
constexpr const char *kSignOnlyName = "signonly";

// Adds and loads a provider into a context (null: the default context);
// the provider or null.
VNR_PROVIDER *load(VNR_LIB_CTX *ctx, const char *name = kName, VNR_provider_init_fn *init = provider_init);
// A loaded recording or counting provider's state.
Recorder *recorder(const VNR_PROVIDER *prov);

// The test keys of rsa_test_keys.h as an RSA record, as a legacy key object
// (the record also given through rsa when not null; the key object owns
// it) and as a key object of a key manager (imported with every part).
RSA *make_rsa(const rsatest::TestKey &k);
EVP_PKEY *legacy_rsa(const rsatest::TestKey &k, RSA **rsa = nullptr);
EVP_PKEY *provided_rsa(EVP_KEYMGMT *keymgmt, const rsatest::TestKey &k);
// The test key as a legacy key whose RSA record runs on a method of its own
// (*meth, a copy of the default method, the caller's to free after the
// key): every context on it takes the legacy key method.
EVP_PKEY *foreign_rsa(const rsatest::TestKey &k, RSA_METHOD **meth, RSA **rsa = nullptr);

// A queue-checked test with the recording provider loaded into a library
// context of its own.
class ProviderTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        ASSERT_NE(nullptr, libctx = VNR_LIB_CTX_new());
        ASSERT_NE(nullptr, prov = load(libctx));
        rec = recorder(prov);
    }
    void TearDown() override {
        VNR_PROVIDER_unload(prov);
        VNR_LIB_CTX_free(libctx);
        QueueCheckedTest::TearDown();
    }
    VNR_LIB_CTX *libctx = nullptr;
    VNR_PROVIDER *prov = nullptr;
    Recorder *rec = nullptr;
};

}  // namespace recprov
