// A provider for the front-end tests ("evptest"): SHA-256 (with its own
// core, FIPS 180-4), an extendable-output digest, the null digest and
// cipher, toy ciphers that record what the front end hands them, and
// dispatch tables that the record construction must refuse.
#pragma once

#include "dravik/core.h"
#include "dravik/provider.h"
#include "dravik/params.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace evptest {

// A provider function as a dispatch table entry.
template <typename F>
constexpr void (*fn(F f))(void) {
    return reinterpret_cast<void (*)(void)>(f);
}

// The SHA-256 core the provider's digest runs on.
struct Sha256 {
    uint32_t h[8];
    uint64_t length;
    unsigned char block[64];
    size_t fill;
};
void sha256_begin(Sha256 *s);
void sha256_add(Sha256 *s, const void *data, size_t len);
void sha256_end(Sha256 *s, unsigned char out[32]);

// What the provider's toy ciphers saw, for the tests to read.
struct Observed {
    size_t last_update_outsize = 0;
    size_t last_final_outsize = 0;
    size_t update_calls = 0;
    size_t init_calls = 0;
    size_t keylen_gets = 0;
    size_t ivlen_gets = 0;
    size_t last_init_keylen = 0;
    size_t last_init_ivlen = 0;
    std::vector<std::string> set_keys;  // every key of every set_ctx_params
    unsigned int padding = 1;
    size_t numpipes = 0;
    size_t aead_tag_calls = 0;  // the internal tag entry this outside table lists
    size_t final_calls = 0;
    size_t final_idle_calls = 0;  // the internal final-idle entry this outside table lists
    size_t update_int_calls = 0;  // the internal int update entry this outside table lists
    size_t iv_init_calls = 0;     // likewise its internal IV-only re-init entry
    size_t update_area_calls = 0;  // and its internal int update given the area
};
Observed &observed();

// The providers' entry points and names: "evptest" offers SHA-256
// ("SHA2-256", "SHA256", ...), "TESTXOF", the "NULL" digest and cipher and
// the toy ciphers "TOY16" and "TOYONE"; "evpbad" offers "TESTONESHOT",
// "TESTNOCONTEXT", "TESTNOCONSTANTS", a SHA-256 of its own and "TOYBAD".
VNR_provider_init_fn provider_init;
VNR_provider_init_fn bad_provider_init;
constexpr const char *kName = "evptest";
constexpr const char *kBadName = "evpbad";

// Adds and loads a provider into a context (NULL: the default context);
// the provider, or NULL.
VNR_PROVIDER *load(VNR_LIB_CTX *ctx, const char *name, VNR_provider_init_fn *init);

}  // namespace evptest
