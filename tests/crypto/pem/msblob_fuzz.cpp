// Fuzzes the key-blob readers over memory and over a transport: the first
// byte's low two bits choose the expectation (private, public, either),
// the rest is the blob.  The memory and the transport readers agree on
// whether a key reads (both take the same bytes; the transport reader stops
// after the body it needs, as the memory reader does).  A key that reads
// and writes out again reads back to an equal key, and the header parser
// never advances the cursor on a refusal.  The provider's MSBLOB encoder,
// given the key's record, writes what the writer writes (result 1), or
// nothing with 0 where the writer refuses.

#include "fuzz_support.h"

#include "pvk_test_util.h"
#include "../../providers/implementations/encode_decode/encoder_call.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/dsa.h"
#include "dravik/provider.h"
#include "dravik/pvk.h"
#include "dravik/rsa.h"
#include "internal/pvkfmt.h"
#include "tables/encoders.h"

#include <string>

namespace {

// The default provider (its encoders' context), once a run.
void *provider_ctx() {
    static VNR_PROVIDER *deflt = VNR_PROVIDER_load(nullptr, "default");  // lives for the whole run
    vnrfuzz::check(deflt != nullptr, "the default provider loads");
    return VNR_PROVIDER_get_ctx(deflt);
}

// The MSBLOB encoder of the key's type on its record.
e2k::encoded encode_blob(EVP_PKEY *pk, int ispub) {
    const bool rsa = EVP_PKEY_get_id(pk) == EVP_PKEY_RSA;
    const void *rec = rsa ? static_cast<const void *>(EVP_PKEY_get0_RSA(pk))
                          : static_cast<const void *>(EVP_PKEY_get0_DSA(pk));
    return e2k::run(provider_ctx(), {rsa ? vnr_rsa_to_msblob_encoder_functions : vnr_dsa_to_msblob_encoder_functions,
                                     rec, ispub ? 0x02 : 0x03});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const int mode = data[0] & 3;
    const int want_pub = mode == 0 ? 0 : mode == 1 ? 1 : -1;
    const unsigned char *blob = data + 1;
    const size_t len = size - 1;

    const unsigned char *p = blob;
    uint32_t magic = 0, bitlen = 0;
    int isdss = -1, ispub = want_pub;
    const int h = vnr_do_blob_header(&p, len, &magic, &bitlen, &isdss, &ispub);
    vnrfuzz::check(h == 1 ? p == blob + 16 : p == blob, "the cursor moves only past an accepted header");

    int mem_pub = want_pub;
    p = blob;
    EVP_PKEY *mem = vnr_b2i(&p, len, &mem_pub);
    vnrfuzz::check(p == blob, "the memory reader leaves the cursor");
    BIO *in = BIO_new_mem_buf(blob, int(len));
    vnrfuzz::check(in != nullptr, "a memory transport is made");
    int bio_pub = want_pub;
    EVP_PKEY *via_bio = vnr_b2i_bio(in, &bio_pub);
    BIO_free(in);
    // The transport reader bounds the body at 102400 bytes, which the
    // fuzzer's inputs never reach.
    vnrfuzz::check((mem != nullptr) == (via_bio != nullptr), "memory and transport readers agree");
    if (mem) {
        vnrfuzz::check(h == 1 && mem_pub == ispub && bio_pub == ispub, "a key read had a good header");
        vnrfuzz::check(EVP_PKEY_eq(mem, via_bio) == 1, "both readers give the same key");
        BIO *out = BIO_new(BIO_mem_method());
        vnrfuzz::check(out != nullptr, "a memory transport is made");
        const int w = ispub ? i2b_PublicKey_bio(out, mem) : i2b_PrivateKey_bio(out, mem);
        const e2k::encoded e = encode_blob(mem, ispub);
        vnrfuzz::check(e.ret == (w > 0 ? 1 : 0), "the encoder gives 1 where the writer writes, else 0");
        if (w > 0) {
            vnrfuzz::check(pvktest::drained(out) == e.out, "the encoder writes the writer's blob");
            BIO *again = BIO_new_mem_buf(e.out.data(), int(e.out.size()));
            EVP_PKEY *back = ispub ? b2i_PublicKey_bio(again) : b2i_PrivateKey_bio(again);
            vnrfuzz::check(back != nullptr, "a written blob reads back");
            vnrfuzz::check(EVP_PKEY_eq(mem, back) == 1, "to an equal key");
            EVP_PKEY_free(back);
            BIO_free(again);
        } else {
            vnrfuzz::check(e.out.empty(), "a refused key writes nothing");
        }
        BIO_free(out);
    }
    EVP_PKEY_free(mem);
    EVP_PKEY_free(via_bio);
    ERR_clear_queue();
    return 0;
}
