// Fuzzes the key-to-text encoders over keys decoded from outside bytes: the
// first byte picks a selection, the rest is read as a private key (any DER
// form d2i_AutoPrivateKey takes) or else as a SubjectPublicKeyInfo, and a
// key that decodes is printed by the default provider's text encoder of its
// type, directly through the encoder's dispatch table.  Whatever the key's
// parameters (explicit curves, odd groups, seeds, further primes), an
// encoder gives 0 or 1 and never crashes, leaks or reads out of bounds; a
// private key printed whole (selection 0x87) and a public key printed under
// 0x86 succeed.

#include "fuzz_support.h"

#include "key2text_harness.h"

#include "dravik/err.h"

namespace {

constexpr int kSelections[] = {0x01, 0x02, 0x03, 0x04, 0x80, 0x84, 0x86, 0x87};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 2) return 0;
    const int selection = kSelections[data[0] % (sizeof kSelections / sizeof kSelections[0])];
    const unsigned char *p = data + 1;
    bool priv = true;
    k2t::Pkey pk(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(size - 1)));
    if (!pk) {
        priv = false;
        p = data + 1;
        pk.reset(d2i_PUBKEY(nullptr, &p, static_cast<long>(size - 1)));
    }
    if (pk && pk->keymgmt != nullptr) {
        VNR_PROVIDER *prov = VNR_PROVIDER_load(nullptr, "default");
        vnrfuzz::check(prov != nullptr, "the default provider loads");
        const VNR_DISPATCH *fns = k2t::text_encoder(prov, EVP_KEYMGMT_get0_name(pk->keymgmt));
        if (fns != nullptr) {
            const k2t::Encoded e = k2t::encode(fns, VNR_PROVIDER_get_ctx(prov), pk->keydata, selection);
            vnrfuzz::check(e.ret == 0 || e.ret == 1, "encode gives 0 or 1");
            if (selection == (priv ? 0x87 : 0x86)) vnrfuzz::check(e.ret == 1, "a decoded key prints whole");
        }
        VNR_PROVIDER_unload(prov);
    }
    ERR_clear_queue();
    return 0;
}
