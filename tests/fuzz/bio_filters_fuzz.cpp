// Fuzzes the readers of two filter transports over a memory transport of
// the fuzzer's bytes: the cipher filter (BIO_f_cipher) and the reliable
// filter (BIO_f_reliable), read in pieces of input-chosen sizes with
// control calls mixed in (flush, pending, the cipher status or the
// reliable verdict, end of data, reset).
//
// Oracles besides the sanitizers: no read returns more than it was asked
// for, a pending count stays within the filter's buffer; when no flush or
// reset came between, what the cipher filter read equals the cipher front
// end's one-shot result over the same bytes (the update part alone when the
// final step fails, and then the status says so), and what the reliable
// filter read equals what one read loop of 8 KiB pieces gives.  Then the
// bytes are written through the filter (pieces of input-chosen sizes, a
// flush) and read back through its counterpart: the cipher filter gives the
// bytes back; the reliable filter gives them back too, or, with one byte of
// the stream flipped, exactly the blocks before the one that holds it, and
// its verdict says so.
//
// Input: byte 0 bit 0 the filter (0 cipher, 1 reliable); cipher: bit 1
// decrypt while reading, bits 2-4 the cipher (kCiphers), bit 5 no padding;
// reliable: bit 1 SHA-224 in place of SHA-256; bit 6 flip a byte of the
// written stream (reliable), at bytes 1-2 (little-endian, modulo its
// length) with mask byte 3 (0 taken as 1); bytes 4-11 the operations,
// taken in turn (bits 0-1: 3 a control call, else a read; bits 2-7 the size
// or the call); bytes 12-43 the key, 44-59 the IV; the rest is the data.

#include "fuzz_support.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_filters.h"
#include "dravik/evp_records.h"
#include "dravik/sha.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using bytes = std::vector<unsigned char>;

// The reliable writer draws the signature's S; a fixed pattern keeps runs
// repeatable (the target links with --wrap=RAND_bytes_ex).
extern "C" int __wrap_RAND_bytes_ex(VNR_LIB_CTX *, unsigned char *buf, size_t num, unsigned int) {
    for (size_t i = 0; i < num; ++i) buf[i] = static_cast<unsigned char>(0x5A ^ (i * 7));
    return 1;
}

namespace {

#define check(ok)                                                              \
    do {                                                                       \
        if (!(ok)) {                                                           \
            std::fprintf(stderr, "bio_filters: check at line %d\n", __LINE__); \
            std::abort();                                                      \
        }                                                                      \
    } while (0)

// A digest record whose state lives in the context, as the reliable filter
// needs (SHA-256 or SHA-224 over the hash cores).
template <int Bits>
struct ShaRecord {
    static SHA256_CTX *state(EVP_MD_CTX *ctx) { return static_cast<SHA256_CTX *>(EVP_MD_CTX_get0_md_data(ctx)); }
    static int init(EVP_MD_CTX *ctx) { return Bits == 256 ? SHA256_Init(state(ctx)) : SHA224_Init(state(ctx)); }
    static int update(EVP_MD_CTX *ctx, const void *data, size_t n) {
        state(ctx)->md_len = Bits / 8;
        return SHA256_Update(state(ctx), data, n);
    }
    static int final(EVP_MD_CTX *ctx, unsigned char *md) {
        state(ctx)->md_len = Bits / 8;
        return SHA256_Final(md, state(ctx));
    }
    static const EVP_MD *get() {
        static EVP_MD *md = [] {
            EVP_MD *m = EVP_MD_meth_new(0, 0);
            check(m != nullptr);
            EVP_MD_meth_set_result_size(m, Bits / 8);
            EVP_MD_meth_set_input_blocksize(m, 64);
            EVP_MD_meth_set_app_datasize(m, sizeof(SHA256_CTX));
            EVP_MD_meth_set_init(m, init);
            EVP_MD_meth_set_update(m, update);
            EVP_MD_meth_set_final(m, final);
            return m;
        }();
        return md;
    }
};

const char *const kCiphers[] = {"AES-128-CBC", "AES-256-CBC", "AES-128-ECB", "AES-128-CTR",
                                "AES-128-CFB", "AES-128-OFB", "ChaCha20",    nullptr /* legacy AES-128-CBC */};

struct Filter {
    bool reliable;
    const EVP_MD *md;
    const EVP_CIPHER *cipher;
    bool padding;
    const unsigned char *key, *iv;
};

// A filter over next, set up; the chain's head.
BIO *make(const Filter &f, bool enc, BIO *next) {
    BIO *b = BIO_new(f.reliable ? BIO_f_reliable() : BIO_f_cipher());
    check(b != nullptr);
    if (f.reliable) {
        check(BIO_set_md(b, f.md) == 1);
    } else {
        check(BIO_set_cipher(b, f.cipher, f.key, f.iv, enc) == 1);
        EVP_CIPHER_CTX *c = nullptr;
        check(BIO_get_cipher_ctx(b, &c) == 1 && c != nullptr);
        if (!f.padding) EVP_CIPHER_CTX_set_padding(c, 0);
    }
    return BIO_push(b, next);
}

// The size of a read, from 1 byte to 5 KiB.
int read_size(unsigned sel) { return sel < 32 ? static_cast<int>(sel) + 1 : static_cast<int>(sel - 31) * 160; }

// A control call (sel picks it); a reset starts the reading over.
void control(BIO *chain, unsigned sel, bytes *out, bool *clean, int *dry, int *resets) {
    long r;
    switch (sel % 6) {
    case 0:
        *clean = false;
        BIO_ctrl(chain, BIO_CTRL_FLUSH, 0, nullptr);
        break;
    case 1:
    case 2:
        r = BIO_ctrl(chain, sel % 6 == 1 ? BIO_CTRL_PENDING : BIO_CTRL_WPENDING, 0, nullptr);
        check(r >= 0 && r <= 8192);
        break;
    case 3:
        BIO_ctrl(chain, BIO_C_GET_CIPHER_STATUS, 0, nullptr);  // the reliable filter passes it on
        BIO_ctrl(chain, BIO_CTRL_INFO, 0, nullptr);
        break;
    case 4:
        BIO_ctrl(chain, BIO_CTRL_EOF, 0, nullptr);
        break;
    default:
        // The memory transport starts over too; a few of them only.
        if ((*resets)++ < 2) {
            *clean = false;
            BIO_ctrl(chain, BIO_CTRL_RESET, 0, nullptr);
            out->clear();
            *dry = 0;
        }
        break;
    }
}

// Reads the chain dry with the operations taken in turn (a control call
// before the read where the low bits are 3); *clean says no flush or reset
// came between.
bytes read_ops(BIO *chain, const unsigned char *ops, bool *clean) {
    bytes out;
    *clean = true;
    int dry = 0, resets = 0;
    for (unsigned k = 0; k < 100000 && dry < 2; ++k) {
        const unsigned op = ops[k % 8], sel = op >> 2;
        if ((op & 3) == 3) control(chain, sel, &out, clean, &dry, &resets);
        const int n = read_size(sel);
        // Exactly the size asked for, so that a write past it shows.
        std::unique_ptr<char[]> buf(new char[static_cast<size_t>(n)]);
        const int got = BIO_read(chain, buf.get(), n);
        check(got <= n);
        if (got > 0) {
            out.insert(out.end(), buf.get(), buf.get() + got);
            dry = 0;
        } else {
            ++dry;
        }
    }
    return out;
}

// The cipher front end's one-shot result; *final_ok whether the final step
// passed (the result is then the update part alone).
bytes one_shot(const Filter &f, bool enc, const bytes &in, bool *final_ok) {
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    check(c != nullptr);
    check(EVP_CipherInit_ex(c, f.cipher, nullptr, f.key, f.iv, enc) == 1);
    if (!f.padding) EVP_CIPHER_CTX_set_padding(c, 0);
    bytes out(in.size() + 64);
    int n = 0, m = 0;
    check(EVP_CipherUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1);
    *final_ok = EVP_CipherFinal_ex(c, out.data() + n, &m) == 1;
    out.resize(static_cast<size_t>(n + (*final_ok ? m : 0)));
    EVP_CIPHER_CTX_free(c);
    ERR_clear_queue();
    return out;
}

// Reads through a filter over a memory transport of the bytes.
bytes read_through(const Filter &f, bool enc, const bytes &src, const unsigned char *ops, bool *clean,
                   long *status) {
    BIO *chain = make(f, enc, BIO_new_mem_buf(src.empty() ? static_cast<const void *>("") : src.data(), static_cast<int>(src.size())));
    bytes got = read_ops(chain, ops, clean);
    *status = BIO_ctrl(chain, f.reliable ? BIO_CTRL_INFO : BIO_C_GET_CIPHER_STATUS, 0, nullptr);
    BIO_free_all(chain);
    return got;
}

// Writes the data through a filter in pieces of the operations' sizes and
// flushes (*flushed: it succeeded); the stream the memory transport
// received.
bytes write_through(const Filter &f, bool enc, const bytes &data, const unsigned char *ops, bool *flushed) {
    BIO *sink = BIO_new(BIO_mem_method());
    check(sink != nullptr);
    BIO *chain = make(f, enc, sink);
    size_t off = 0;
    for (unsigned k = 0; off < data.size(); ++k) {
        size_t n = static_cast<size_t>(read_size(ops[k % 8] >> 2)) * 3;
        if (n > data.size() - off) n = data.size() - off;
        std::unique_ptr<unsigned char[]> piece(new unsigned char[n]);
        std::memcpy(piece.get(), data.data() + off, n);
        check(BIO_write(chain, piece.get(), static_cast<int>(n)) == static_cast<int>(n));
        off += n;
    }
    *flushed = BIO_ctrl(chain, BIO_CTRL_FLUSH, 0, nullptr) == 1;
    char *p = nullptr;
    const long len = BIO_ctrl(sink, BIO_CTRL_INFO, 0, &p);
    bytes out(p, p + (len > 0 ? len : 0));
    BIO_free_all(chain);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    constexpr size_t kHeader = 60;
    if (size < kHeader || size > kHeader + 16384) return 0;
    const unsigned char sel = data[0];
    const unsigned char *ops = data + 4;
    const bytes body(data + kHeader, data + size);

    Filter f{};
    f.reliable = sel & 1;
    f.key = data + 12;
    f.iv = data + 44;
    f.padding = !(sel & 0x20);
    EVP_CIPHER *fetched = nullptr, *legacy = nullptr;
    if (f.reliable) {
        f.md = sel & 2 ? ShaRecord<224>::get() : ShaRecord<256>::get();
    } else {
        const char *name = kCiphers[(sel >> 2) & 7];
        if (name) {
            fetched = EVP_CIPHER_fetch(nullptr, name, nullptr);
            check(fetched != nullptr);
        } else {
            legacy = EVP_CIPHER_meth_dup(EVP_aes_128_cbc());
            check(legacy != nullptr);
        }
        f.cipher = fetched ? fetched : legacy;
    }
    const bool dec = !f.reliable && (sel & 2);

    // The reader over the fuzzer's bytes.
    bool clean = true;
    long status = 0;
    const bytes got = read_through(f, !dec, body, ops, &clean, &status);
    if (clean) {
        if (f.reliable) {
            static const unsigned char kBig[8] = {0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC};  // 8 KiB-ish reads
            bool c2 = true;
            long s2 = 0;
            check(read_through(f, false, body, kBig, &c2, &s2) == got);
            check(s2 == status);
        } else {
            bool final_ok = false;
            const bytes want = one_shot(f, !dec, body, &final_ok);
            if (got != want) std::fprintf(stderr, "bio_filters: read %zu bytes, one-shot %zu (final %d)\n", got.size(), want.size(), final_ok);
            check(got == want);
            check((status == 1) == final_ok);
        }
    }
    ERR_clear_queue();

    // Written and read back.
    bool flushed = false;
    const bytes stream = write_through(f, true, body, ops, &flushed);
    // Only a block cipher without padding refuses, a message of no whole
    // number of blocks, and says why.
    if (!flushed) {
        check(!f.reliable && !f.padding && EVP_CIPHER_get_block_size(f.cipher) == 16 && body.size() % 16 != 0);
        check(ERR_peek_newest_code() != 0);
        ERR_clear_queue();
    }
    bytes modified = stream;
    size_t delivered = body.size();
    const bool corrupted = f.reliable && (sel & 0x40) && !stream.empty();
    // A length made longer than what follows looks like a stream cut short,
    // which the format cannot tell from one still arriving: the reader
    // delivers what came before and reports no failure.
    bool cut_short = false;
    if (corrupted) {
        const size_t at = (data[1] | static_cast<size_t>(data[2]) << 8) % stream.size();
        modified[at] ^= data[3] ? data[3] : 1;
        // The signature, then whole blocks of 4 + 4096 + d bytes.
        const size_t d = sel & 2 ? 28 : 32;
        delivered = at < 2 * d ? 0 : (at - 2 * d) / (4 + 4096 + d) * 4096;
        const size_t start = 2 * d + delivered / 4096 * (4 + 4096 + d);
        if (at >= 2 * d && at < start + 4) {
            const size_t len = static_cast<size_t>(modified[start]) << 24 | static_cast<size_t>(modified[start + 1]) << 16 |
                               static_cast<size_t>(modified[start + 2]) << 8 | modified[start + 3];
            cut_short = len <= 4096 && start + 4 + len + d > modified.size();
        }
    }
    if (flushed) {
        const bytes back = read_through(f, false, modified, ops, &clean, &status);
        if (clean) {
            check(back.size() == delivered);
            check(delivered == 0 || std::memcmp(back.data(), body.data(), delivered) == 0);
            // A corrupted stream is reported as such once read.
            check((status == 1) == (!corrupted || cut_short));
        }
    }
    ERR_clear_queue();
    EVP_CIPHER_free(fetched);
    EVP_CIPHER_meth_free(legacy);
    return 0;
}
