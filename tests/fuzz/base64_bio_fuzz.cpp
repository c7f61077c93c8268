// Fuzzes the Base64 filter's reader: the text comes from a source that
// hands it over in pieces of an input-chosen size and now and then asks
// for a retry; the filter is read in pieces of another size, with or
// without the no-newline flag.  Whatever decodes is written back through
// the filter's encoder and must read back the same.
//
// Input: byte 0 bit 0 the no-newline flag, bits 1-7 the read size - 1;
// byte 1 bits 0-6 the source's piece size - 1, bit 7 a retry on every
// third source read; the rest is the text.

#include "fuzz_support.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/evp_filters.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Source {
    const unsigned char *data;
    size_t len, off;
    int piece;
    bool retries;
    unsigned reads;
};

int source_read(BIO *b, char *out, int outl) {
    auto *s = static_cast<Source *>(BIO_get_data(b));
    BIO_clear_flags(b, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    if (s->retries && ++s->reads % 3 == 0) {
        BIO_set_flags(b, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
        return -1;
    }
    size_t n = s->len - s->off;
    if (n > static_cast<size_t>(s->piece)) n = static_cast<size_t>(s->piece);
    if (n > static_cast<size_t>(outl)) n = static_cast<size_t>(outl);
    std::memcpy(out, s->data + s->off, n);
    s->off += n;
    return static_cast<int>(n);
}

long source_ctrl(BIO *, int cmd, long, void *) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int source_create(BIO *b) {
    BIO_set_init(b, 1);
    return 1;
}

const BIO_METHOD *source_method() {
    static BIO_METHOD *m = [] {
        BIO_METHOD *meth = BIO_METHOD_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "fuzz source");
        BIO_METHOD_set_read(meth, source_read);
        BIO_METHOD_set_ctrl(meth, source_ctrl);
        BIO_METHOD_set_create(meth, source_create);
        return meth;
    }();
    return m;
}

// Reads the chain dry (a retry is simply tried again: the source gives
// data on the next call); the bytes read.
std::vector<unsigned char> drain(BIO *chain, int piece, size_t text_len) {
    std::vector<unsigned char> out;
    std::vector<char> buf(static_cast<size_t>(piece));
    for (int rounds = 0;; rounds++) {
        int n = BIO_read(chain, buf.data(), piece);
        if (n > piece) abort();
        long pending = BIO_ctrl(chain, BIO_CTRL_PENDING, 0, nullptr);
        if (pending < 0 || pending > 1502) abort();
        if (n > 0) {
            out.insert(out.end(), buf.begin(), buf.begin() + n);
            if (out.size() > text_len / 4 * 3 + 3) abort();
            continue;
        }
        if (n < 0 && BIO_test_flags(chain, BIO_FLAGS_SHOULD_RETRY) && rounds < 100000) continue;
        break;
    }
    return out;
}

std::vector<unsigned char> decode(const unsigned char *text, size_t len, bool no_nl, int read_piece,
                                  int src_piece, bool retries) {
    Source src{text, len, 0, src_piece, retries, 0};
    BIO *s = BIO_new(source_method());
    BIO *f = BIO_new(BIO_f_base64());
    if (!s || !f) abort();
    BIO_set_data(s, &src);
    if (no_nl) BIO_set_flags(f, BIO_FLAGS_BASE64_NO_NL);
    BIO *chain = BIO_push(f, s);
    std::vector<unsigned char> out = drain(chain, read_piece, len);
    BIO_free_all(chain);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 2 || size > 65536) return 0;
    const bool no_nl = data[0] & 1;
    const int read_piece = (data[0] >> 1) + 1;
    const int src_piece = (data[1] & 0x7f) + 1;
    const bool retries = data[1] & 0x80;
    std::vector<unsigned char> got = decode(data + 2, size - 2, no_nl, read_piece, src_piece, retries);

    if (!got.empty()) {
        // Encode what decoded through the filter, then decode that again.
        BIO *sink = BIO_new(BIO_mem_method());
        BIO *f = BIO_new(BIO_f_base64());
        if (!sink || !f) abort();
        if (no_nl) BIO_set_flags(f, BIO_FLAGS_BASE64_NO_NL);
        BIO *chain = BIO_push(f, sink);
        if (BIO_write(chain, got.data(), static_cast<int>(got.size())) != static_cast<int>(got.size())) abort();
        if (BIO_ctrl(chain, BIO_CTRL_FLUSH, 0, nullptr) != 1) abort();
        char *text = nullptr;
        long len = BIO_ctrl(sink, BIO_CTRL_INFO, 0, &text);
        std::vector<unsigned char> enc(text, text + len);
        BIO_free_all(chain);
        if (decode(enc.data(), enc.size(), no_nl, read_piece, src_piece, retries) != got) abort();
    }
    ERR_clear_queue();
    return 0;
}
