// Fuzzes the key-blob readers over memory and over a transport: the first
// byte's low two bits choose the expectation (private, public, either),
// the rest is the blob.  The memory and the transport readers agree on
// whether a key reads (both take the same bytes; the transport reader stops
// after the body it needs, as the memory reader does).  A key that reads
// and writes out again reads back to an equal key, and the header parser
// never advances the cursor on a refusal.

#include "fuzz_support.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/pvk.h"
#include "internal/pvkfmt.h"

#include <string>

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
        if (w > 0) {
            EVP_PKEY *back = ispub ? b2i_PublicKey_bio(out) : b2i_PrivateKey_bio(out);
            vnrfuzz::check(back != nullptr, "a written blob reads back");
            vnrfuzz::check(EVP_PKEY_eq(mem, back) == 1, "to an equal key");
            EVP_PKEY_free(back);
        }
        BIO_free(out);
    }
    EVP_PKEY_free(mem);
    EVP_PKEY_free(via_bio);
    ERR_clear_queue();
    return 0;
}
