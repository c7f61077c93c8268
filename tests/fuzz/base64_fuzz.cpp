// Fuzzes the Base64 decoder: the first byte picks the alphabet and the size
// of the pieces handed to EVP_DecodeUpdate, the rest is the text.  The same
// text goes through EVP_DecodeBlock; whatever decodes is encoded again and
// must decode back to the same bytes.

#include "fuzz_support.h"

#include "internal/evp_encode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1 || size > 65536) return 0;
    const unsigned flags = (data[0] & 1) ? EVP_ENCODE_CTX_USE_SRP_ALPHABET : 0;
    const size_t piece = (data[0] >> 1) + 1;
    const unsigned char *text = data + 1;
    const int n = static_cast<int>(size - 1);

    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    if (ctx == nullptr) return 0;
    std::vector<unsigned char> out(static_cast<size_t>(n) / 4 * 3 + 64);
    size_t got = 0;
    EVP_DecodeInit(ctx);
    evp_encode_ctx_set_flags(ctx, flags);
    int rv = 1;
    for (int off = 0; off < n && rv == 1;) {
        int len = static_cast<int>(std::min(piece, static_cast<size_t>(n - off)));
        int outl = -1;
        rv = EVP_DecodeUpdate(ctx, out.data() + got, &outl, text + off, len);
        if (outl < 0 || static_cast<size_t>(outl) > static_cast<size_t>(len) / 4 * 3 + 48) abort();
        if (EVP_ENCODE_CTX_num(ctx) < 0 || EVP_ENCODE_CTX_num(ctx) > 63) abort();
        got += static_cast<size_t>(outl);
        off += len;
    }
    if (rv >= 0) {
        int outl = -1;
        if (EVP_DecodeFinal(ctx, out.data() + got, &outl) == 1) {
            got += static_cast<size_t>(outl);
            // Round trip: encode what decoded, decode it again.
            std::vector<unsigned char> enc(got / 48 * 65 + 70), back(got + 64);
            int el = 0, fl = 0, dl = 0, dl2 = 0;
            EVP_EncodeInit(ctx);
            evp_encode_ctx_set_flags(ctx, flags);
            if (got > 0 && EVP_EncodeUpdate(ctx, enc.data(), &el, out.data(), static_cast<int>(got)) != 1) abort();
            EVP_EncodeFinal(ctx, enc.data() + el, &fl);
            EVP_DecodeInit(ctx);
            evp_encode_ctx_set_flags(ctx, flags);
            if (EVP_DecodeUpdate(ctx, back.data(), &dl, enc.data(), el + fl) < 0) abort();
            if (EVP_DecodeFinal(ctx, back.data() + dl, &dl2) != 1) abort();
            if (static_cast<size_t>(dl + dl2) != got || std::memcmp(back.data(), out.data(), got) != 0) abort();
        }
    }
    EVP_ENCODE_CTX_free(ctx);

    std::vector<unsigned char> block(static_cast<size_t>(n) / 4 * 3 + 3);
    int bl = EVP_DecodeBlock(block.data(), text, n);
    if (bl < -1 || bl > n / 4 * 3) abort();
    return 0;
}
