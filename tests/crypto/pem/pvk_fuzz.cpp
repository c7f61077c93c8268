// Fuzzes the PVK reader with a fixed pass phrase.  The first byte's low bit
// chooses the input: 0, the rest is a PVK file as it stands; 1, the rest is
// a salt length byte, then a salt and a key blob, which the target wraps
// into a PVK file encrypted under the pass phrase (RC4 with SHA-1 of the
// salt and the pass phrase, the 40-bit form when bit 1 is set), so that the
// decrypted blobs are fuzzed too.  A key that reads writes out as a plain
// PVK file and reads back to an equal key; the provider's PVK encoder,
// given the key's record, writes the same plain file at level 0 (result
// 1, or 0 and nothing where the writer refuses), and at levels 1 and 2 a
// file that reads back under the pass phrase.

#include "fuzz_support.h"

#include "pvk_test_util.h"
#include "../../providers/implementations/encode_decode/encoder_call.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/provider.h"
#include "dravik/pvk.h"
#include "tables/encoders.h"

#include <cstring>
#include <vector>

namespace {

const char kPass[] = "fuzz pass phrase";

int pass_cb(char *buf, int size, int, void *) {
    const int n = int(sizeof kPass - 1);
    if (n > size) return -1;
    std::memcpy(buf, kPass, size_t(n));
    return n;
}

// RC4 (from the legacy provider) and PVKKDF, once a run.
struct Providers {
    VNR_PROVIDER *deflt = VNR_PROVIDER_load(nullptr, "default");
    VNR_PROVIDER *legacy = VNR_PROVIDER_load(nullptr, "legacy");
    EVP_CIPHER *rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
};
Providers &providers() {
    static Providers *p = new Providers;  // lives for the whole run
    vnrfuzz::check(p->deflt && p->legacy && p->rc4, "the providers load");
    return *p;
}

void put_le32(std::vector<unsigned char> &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// An encrypted PVK file around the salt and blob of in.
std::vector<unsigned char> encrypted_file(const uint8_t *in, size_t n, bool weak) {
    std::vector<unsigned char> f;
    if (n < 1) return f;
    const size_t saltlen = 1 + in[0] % 32;
    if (n - 1 < saltlen + 8) return f;
    const uint8_t *salt = in + 1, *blob = in + 1 + saltlen;
    const size_t bloblen = n - 1 - saltlen;
    for (uint32_t v : {0xB0B5F11Eu, 0u, 1u, 1u, uint32_t(saltlen), uint32_t(bloblen)}) put_le32(f, v);
    // Key type 1 (RSA) or 2 (DSA) as the blob's magic says.
    if (bloblen >= 12 && blob[8] == 'D') f[8] = 2;
    f.insert(f.end(), salt, salt + saltlen + bloblen);
    unsigned char key[20];
    vnr_wipe_guard wipe_key(key, sizeof key);
    vnrfuzz::check(pvktest::pvk_rc4_key(salt, saltlen, kPass, sizeof kPass - 1, weak, key), "SHA-1 runs");
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int outl = 0;
    unsigned char *enc = f.data() + 24 + saltlen + 8;
    vnrfuzz::check(EVP_EncryptInit_ex(ctx, providers().rc4, nullptr, key, nullptr) == 1 &&
                       EVP_EncryptUpdate(ctx, enc, &outl, enc, int(bloblen - 8)) == 1,
                   "RC4 runs");
    EVP_CIPHER_CTX_free(ctx);
    return f;
}

// What the provider's PVK encoder writes of the key at the level.
e2k::encoded encode_pvk(EVP_PKEY *pk, int level) {
    const bool rsa = EVP_PKEY_get_id(pk) == EVP_PKEY_RSA;
    const void *rec = rsa ? static_cast<const void *>(EVP_PKEY_get0_RSA(pk))
                          : static_cast<const void *>(EVP_PKEY_get0_DSA(pk));
    const VNR_PARAM settings[] = {VNR_PARAM_make_int("encrypt-level", &level), VNR_PARAM_make_end()};
    pvktest::Pass pass{kPass};
    return e2k::run(VNR_PROVIDER_get_ctx(providers().deflt),
                    {rsa ? vnr_rsa_to_pvk_encoder_functions : vnr_dsa_to_pvk_encoder_functions, rec, 0x03, settings,
                     pvktest::pw_cb, &pass});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    providers();
    if (size < 1) return 0;
    std::vector<unsigned char> file;
    if (data[0] & 1)
        file = encrypted_file(data + 1, size - 1, (data[0] & 2) != 0);
    else
        file.assign(data + 1, data + size);
    if (file.empty()) return 0;
    BIO *in = BIO_new_mem_buf(file.data(), int(file.size()));
    vnrfuzz::check(in != nullptr, "a memory transport is made");
    EVP_PKEY *pk = b2i_PVK_bio(in, pass_cb, nullptr);
    BIO_free(in);
    if (pk) {
        BIO *out = BIO_new(BIO_mem_method());
        vnrfuzz::check(out != nullptr, "a memory transport is made");
        const int w = i2b_PVK_bio(out, pk, 0, pass_cb, nullptr);
        const pvktest::bytes plain = w > 0 ? pvktest::drained(out) : pvktest::bytes{};
        for (int level : {0, 1 + (data[0] >> 2) % 2}) {
            const e2k::encoded e = encode_pvk(pk, level);
            vnrfuzz::check(e.ret == (w > 0 ? 1 : 0), "the encoder gives 1 where the writer writes, else 0");
            vnrfuzz::check(w > 0 || e.out.empty(), "a refused key writes nothing");
            if (level == 0) vnrfuzz::check(e.out == plain, "the encoder writes the writer's plain file");
            if (w <= 0) continue;
            BIO *again = BIO_new_mem_buf(e.out.data(), int(e.out.size()));
            EVP_PKEY *back = b2i_PVK_bio(again, pass_cb, nullptr);
            BIO_free(again);
            vnrfuzz::check(back != nullptr, "a written file reads back");
            vnrfuzz::check(EVP_PKEY_eq(pk, back) == 1, "to an equal key");
            EVP_PKEY_free(back);
        }
        BIO_free(out);
    }
    EVP_PKEY_free(pk);
    ERR_clear_queue();
    return 0;
}
