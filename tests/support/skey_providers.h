// Two test providers with symmetric key managers, for the opaque-key tests.
//
// "skey-alpha" keeps a secret as it came and offers every function:
//   AES (also "TESTAES-ALIAS"), GENERIC-SECRET and HMAC: import of
//   "raw-bytes" (selection 2) with an optional "key-id" (with selection 3),
//   export of both, generation of "key-length" random bytes (16 by
//   default), the key's identifier, and descriptors of import and
//   generation; and a MAC, HMAC-SHA256, keyed by alpha's opaque keys alone.
//   FLAKY: imports as AES does, and its export hands the secret over and
//     then reports failure.
// "skey-beta" stores a secret masked (XOR 0x5A), so a key moved there holds
//   key data of another form, and offers import, export and free alone:
//   AES: takes and gives "raw-bytes" as alpha does;
//   HMAC: refuses every import, raising its own error (reason kRefused of
//     library ERR_LIB_PROV);
//   NORAW: exports the secret under "secret" instead of "raw-bytes", and
//     reports success whatever the callback answers;
//   FLAKY: as AES.
//
// Each provider counts the key data it holds and the imports it was asked
// for, and keeps the selection and the parameter keys of the last import.
#pragma once

#include "dravik/core.h"
#include "dravik/provider.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace skeyprov {

constexpr const char *kAlpha = "skey-alpha";
constexpr const char *kBeta = "skey-beta";
constexpr int kRefused = 0x77;

struct State {
    std::atomic<int> live{0};     // key data made and not yet freed
    std::atomic<int> imports{0};  // import calls, refused ones too
    std::atomic<int> exports{0};
    std::mutex mu;
    int last_selection = 0;
    std::vector<std::string> last_keys;  // the keys of the last import's parameters
};

VNR_provider_init_fn alpha_init;
VNR_provider_init_fn beta_init;

// Adds and loads one of the providers into a library context; null on
// failure.
VNR_PROVIDER *load_alpha(VNR_LIB_CTX *libctx);
VNR_PROVIDER *load_beta(VNR_LIB_CTX *libctx);
State *state(const VNR_PROVIDER *prov);

// A library context of its own with both providers loaded (ok() tells
// whether every step worked); unloaded and freed with the object.
struct Loaded {
    Loaded();
    ~Loaded();
    Loaded(const Loaded &) = delete;
    Loaded &operator=(const Loaded &) = delete;
    bool ok() const { return libctx && alpha && beta; }

    VNR_LIB_CTX *libctx = nullptr;
    VNR_PROVIDER *alpha = nullptr;
    VNR_PROVIDER *beta = nullptr;
};

// The import descriptors alpha's key managers answer with.
const VNR_PARAM *alpha_import_settable();

}  // namespace skeyprov
