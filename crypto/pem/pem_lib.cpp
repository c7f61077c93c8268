// PEM blocks over a transport (RFC 7468): the block reader with its three
// line modes, the writer, the traditional encryption headers of RFC 1421
// section 4.6.1 ("Proc-Type: 4,ENCRYPTED" and "DEK-Info: <cipher>,<hex IV>")
// with the MD5 byte-to-key derivation they use, the search for the block of
// an expected label, and the default pass-phrase callback.  Not constant
// time: the text and its Base64 are parsed with data-dependent branches; the
// key derivation and the cipher run as their own files say.

#include "dravik/pem.h"

#include "dravik/bio_transport.h"
#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "dravik/engine.h"
#include "dravik/err.h"
#include "dravik/evp_encode.h"
#include "dravik/evp_records.h"
#include "dravik/pbe.h"
#include "dravik/rand.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/pem.h"
#include "internal/scope_exit.h"
#include "internal/str.h"
#include "internal/ui.h"
#include "dravik/init.h"
#include "internal/init_hook_table.h"

#include <climits>
#include <cstring>

namespace {

// A read line holds at most 254 characters: BIO_gets with size 255 into a
// 256-byte buffer leaves room for the line feed and terminator that
// sanitising may add.
constexpr int kLineBuf = 256;
constexpr int kLineRead = 255;
constexpr int kMaxLine = 254;
// Header and pass-phrase buffers.
constexpr int kPemBufSize = 1024;
// The writer encodes at most 5120 input bytes a step into 8192 bytes.
constexpr int kWriteStep = 5120;
constexpr int kWriteBuf = 8192;
// A Base64 body line after a header: 64 characters and the line feed.
constexpr int kBodyLine = 65;
// "invalid null argument" of the common library.
constexpr int kCryptoInvalidNullArgument = 109;

constexpr char kBegin[] = "-----BEGIN ";
constexpr size_t kBeginLen = sizeof kBegin - 1;
constexpr char kEnd[] = "-----END ";
constexpr size_t kEndLen = sizeof kEnd - 1;
constexpr char kTail[] = "-----\n";
constexpr size_t kTailLen = sizeof kTail - 1;

// Buffers of a read: from the secure heap, wiped when freed, under
// PEM_FLAG_SECURE.
void *pem_alloc(size_t n, unsigned int flags) {
    if (flags & PEM_FLAG_SECURE) return CRYPTO_secheap_alloc(n, VNR_ERR_FILE, __LINE__);
    return VNR_alloc(n);
}

void pem_free(void *p, unsigned int flags, size_t n) {
    if (p == nullptr) return;
    if (flags & PEM_FLAG_SECURE)
        CRYPTO_secheap_dealloc_wiped(p, n, VNR_ERR_FILE, __LINE__);
    else
        VNR_free(p);
}

// The same for a buffer that held secret bytes, wiped whatever the heap.
void pem_clear_free(void *p, unsigned int flags, size_t n) {
    if (p == nullptr) return;
    VELNOR_wipe(p, n);
    pem_free(p, flags, n);
}

bool is_b64(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Cuts a line of n bytes as the flags say and ends it with a line feed and
// a terminator (the buffer has room for both); the new length.  The first
// line of a stream loses a UTF-8 byte-order mark.
int sanitize_line(char *line, int n, unsigned int flags, bool first) {
    static constexpr unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
    if (first && n > 3 && std::memcmp(line, kBom, 3) == 0) {
        std::memmove(line, line + 3, static_cast<size_t>(n - 3));
        n -= 3;
        line[n] = '\0';
    }
    if (flags & PEM_FLAG_TRIM_WHITESPACE) {
        while (n > 0 && static_cast<unsigned char>(line[n - 1]) <= ' ') --n;
    } else if (flags & PEM_FLAG_ONLY_B64) {
        int i = 0;
        while (i < n && is_b64(static_cast<unsigned char>(line[i]))) ++i;
        n = i;
    } else {
        int i = 0;
        for (; i < n; ++i) {
            if (line[i] == '\n' || line[i] == '\r') break;
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (c < 32 || c == 127) line[i] = ' ';
        }
        n = i;
    }
    line[n++] = '\n';
    line[n] = '\0';
    return n;
}

// Finds the begin line; the label in *name.
int get_name(BIO *bp, char **name, unsigned int flags) {
    char line[kLineBuf];
    vnr_wipe_guard wipe(line, sizeof line);
    bool first = true;
    int len = 0;
    for (;;) {
        len = BIO_gets(bp, line, kLineRead);
        if (len <= 0) {
            VNR_RAISE(ERR_LIB_PEM, PEM_R_NO_START_LINE);
            return 0;
        }
        len = sanitize_line(line, len, flags & ~static_cast<unsigned int>(PEM_FLAG_ONLY_B64), first);
        first = false;
        if (static_cast<size_t>(len) >= kBeginLen + kTailLen && std::strncmp(line, kBegin, kBeginLen) == 0 &&
            std::strncmp(line + len - kTailLen, kTail, kTailLen) == 0)
            break;
    }
    const size_t n = static_cast<size_t>(len) - kBeginLen - kTailLen;
    char *out = static_cast<char *>(pem_alloc(n + 1, flags));
    if (out == nullptr) return 0;
    std::memcpy(out, line + kBeginLen, n);
    out[n] = '\0';
    *name = out;
    return 1;
}

enum class hdr_state { maybe, in_header, after };

// Reads the header lines and the body lines into their transports up to the
// end line of the label; swaps them when no header was seen.
int get_header_and_data(BIO *bp, BIO **header, BIO **data, const char *name, unsigned int flags) {
    char line[kLineBuf];
    vnr_wipe_guard wipe(line, sizeof line);
    const size_t namelen = std::strlen(name);
    hdr_state state = hdr_state::maybe;
    BIO *tmp = *header;
    bool partial = false;
    bool end = false;
    for (;;) {
        int len = BIO_gets(bp, line, kLineRead);
        if (len <= 0) {
            VNR_RAISE(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
            return 0;
        }
        const bool prev_partial = partial;
        partial = len == kMaxLine && line[kMaxLine - 1] != '\n';
        if (state == hdr_state::maybe && std::memchr(line, ':', static_cast<size_t>(len)) != nullptr)
            state = hdr_state::in_header;
        unsigned int mask = ~0u;
        const bool end_line = std::strncmp(line, kEnd, kEndLen) == 0;
        if (end_line || state == hdr_state::in_header) mask &= ~static_cast<unsigned int>(PEM_FLAG_ONLY_B64);
        len = sanitize_line(line, len, flags & mask, false);

        if (line[0] == '\n') {
            if (prev_partial) continue;  // the end of a long line
            if (state == hdr_state::after) {
                VNR_RAISE(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
                return 0;
            }
            state = hdr_state::after;
            tmp = *data;
            continue;
        }
        if (end_line) {
            if (std::strncmp(line + kEndLen, name, namelen) != 0 ||
                std::strncmp(line + kEndLen + namelen, kTail, kTailLen) != 0) {
                VNR_RAISE(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
                return 0;
            }
            if (state == hdr_state::maybe) {
                // No header: what was collected is the body.
                *header = *data;
                *data = tmp;
            }
            return 1;
        }
        if (end) {
            VNR_RAISE(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
            return 0;
        }
        if (BIO_puts(tmp, line) < 0) return 0;
        if (state == hdr_state::after) {
            if (len > kBodyLine) return 0;
            if (len < kBodyLine) end = true;
        }
    }
}

using bio_owner = vnr::handle<BIO, BIO_free>;

// The bytes written to a memory transport, in a new buffer of the flags'
// heap with room for a terminator; NULL on a short read.
unsigned char *drain(BIO *b, size_t *n, unsigned int flags) {
    const size_t len = BIO_pending_bytes(b);
    if (len > static_cast<size_t>(INT_MAX) - 1) return nullptr;
    unsigned char *p = static_cast<unsigned char *>(pem_alloc(len + 1, flags));
    if (p == nullptr) return nullptr;
    if (len > 0 && BIO_read(b, p, static_cast<int>(len)) != static_cast<int>(len)) {
        pem_clear_free(p, flags, len + 1);
        return nullptr;
    }
    p[len] = 0;
    *n = len;
    return p;
}

// The pass phrase through the callback, or the default one.
int get_passphrase(char *buf, int size, int rwflag, pem_password_cb cb, void *u) {
    return cb != nullptr ? cb(buf, size, rwflag, u) : PEM_def_callback(buf, size, rwflag, u);
}

// The table of other labels a block may have for an expected label.
struct label_alias {
    const char *expected;
    const char *accepted;
};
constexpr label_alias kAliases[] = {
    {PEM_STRING_DHPARAMS, PEM_STRING_DHXPARAMS},   {PEM_STRING_X509, PEM_STRING_X509_OLD},
    {PEM_STRING_X509_REQ, PEM_STRING_X509_REQ_OLD}, {PEM_STRING_X509_TRUSTED, PEM_STRING_X509},
    {PEM_STRING_X509_TRUSTED, PEM_STRING_X509_OLD}, {PEM_STRING_PKCS7, PEM_STRING_X509},
    {PEM_STRING_PKCS7, PEM_STRING_PKCS7_SIGNED},    {PEM_STRING_CMS, PEM_STRING_X509},
    {PEM_STRING_CMS, PEM_STRING_PKCS7},
};

// Whether a block labelled nm answers a request for name.
bool check_pem(const char *nm, const char *name) {
    if (std::strcmp(nm, name) == 0) return true;
    if (std::strcmp(name, PEM_STRING_EVP_PKEY) == 0) {
        if (std::strcmp(nm, PEM_STRING_PKCS8) == 0 || std::strcmp(nm, PEM_STRING_PKCS8INF) == 0) return true;
        const int slen = vnr_pem_check_suffix(nm, "PRIVATE KEY");
        if (slen <= 0) return false;
        const EVP_PKEY_ASN1_METHOD *ameth = EVP_PKEY_asn1_lookup_name(nullptr, nm, slen);
        return ameth != nullptr && static_cast<bool>(ameth->old_priv_decode);
    }
    if (std::strcmp(name, PEM_STRING_PARAMETERS) == 0) {
        const int slen = vnr_pem_check_suffix(nm, "PARAMETERS");
        if (slen <= 0) return false;
        ENGINE *e = nullptr;
        const EVP_PKEY_ASN1_METHOD *ameth = EVP_PKEY_asn1_lookup_name(&e, nm, slen);
        const bool ok = ameth != nullptr && static_cast<bool>(ameth->param_decode);
        ENGINE_finish(e);
        return ok;
    }
    for (const label_alias &a : kAliases)
        if (std::strcmp(name, a.expected) == 0 && std::strcmp(nm, a.accepted) == 0) return true;
    return false;
}

int bytes_read_bio_flags(unsigned char **pdata, long *plen, char **pnm, const char *name, BIO *bp,
                         pem_password_cb cb, void *u, unsigned int flags) {
    char *nm = nullptr;
    char *header = nullptr;
    unsigned char *data = nullptr;
    long len = 0;
    for (;;) {
        if (!PEM_read_bio_ex(bp, &nm, &header, &data, &len, flags)) {
            if (vnr_err_code_reason(ERR_peek_oldest_code()) == PEM_R_NO_START_LINE)
                ERR_attach_texts(2, "Expecting: ", name);
            return 0;
        }
        if (check_pem(nm, name)) break;
        pem_free(nm, flags, std::strlen(nm) + 1);
        pem_free(header, flags, std::strlen(header) + 1);
        pem_clear_free(data, flags, static_cast<size_t>(len));
    }
    const size_t hlen = std::strlen(header) + 1;
    const size_t dlen = static_cast<size_t>(len);
    EVP_CIPHER_INFO cipher;
    if (!PEM_get_EVP_CIPHER_INFO(header, &cipher) || !PEM_do_header(&cipher, data, &len, cb, u)) {
        pem_free(nm, flags, std::strlen(nm) + 1);
        pem_free(header, flags, hlen);
        pem_clear_free(data, flags, dlen);
        return 0;
    }
    pem_free(header, flags, hlen);
    *pdata = data;
    *plen = len;
    if (pnm != nullptr)
        *pnm = nm;
    else
        pem_free(nm, flags, std::strlen(nm) + 1);
    return 1;
}

// IV-length bytes from twice as many hexadecimal digits, high digit first.
int load_iv(const char **fromp, unsigned char *to, int num) {
    const char *from = *fromp;
    std::memset(to, 0, static_cast<size_t>(num));
    for (int i = 0; i < num * 2; ++i) {
        const int v = VELNOR_hex_digit_value(static_cast<unsigned char>(*from));
        if (v < 0) {
            VNR_RAISE(ERR_LIB_PEM, PEM_R_BAD_IV_CHARS);
            return 0;
        }
        ++from;
        to[i / 2] = static_cast<unsigned char>(to[i / 2] | (v << ((i & 1) ? 0 : 4)));
    }
    *fromp = from;
    return 1;
}

int write_all(BIO *bp, const void *p, size_t n) {
    return n == 0 || BIO_write(bp, p, static_cast<int>(n)) == static_cast<int>(n);
}

int asn1_write_bio_internal(i2d_of_void *i2d, i2d_of_void_ctx *i2d_ctx, void *vctx, const char *name, BIO *bp,
                            const void *x, const EVP_CIPHER *enc, const unsigned char *kstr, int klen,
                            pem_password_cb callback, void *u) {
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    char buf[kPemBufSize];
    vnr_wipe_guard wipe_key(key, sizeof key);
    vnr_wipe_guard wipe_iv(iv, sizeof iv);
    vnr_wipe_guard wipe_buf(buf, sizeof buf);
    const char *objstr = nullptr;
    int ivlen = 0;
    if (enc != nullptr) {
        objstr = EVP_CIPHER_get0_name(enc);
        ivlen = EVP_CIPHER_get_iv_length(enc);
        if (objstr == nullptr || ivlen < 1 || ivlen > EVP_MAX_IV_LENGTH ||
            std::strlen(objstr) + 2 * static_cast<size_t>(ivlen) + 36 > static_cast<size_t>(kPemBufSize))
            VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_UNSUPPORTED_CIPHER, 0);
    }
    if (i2d == nullptr && i2d_ctx == nullptr) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, kCryptoInvalidNullArgument, 0);
    const int dsize = i2d != nullptr ? i2d(x, nullptr) : i2d_ctx(x, nullptr, vctx);
    if (dsize <= 0 || dsize > INT_MAX - 32) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_ASN1_LIB, 0);
    const size_t cap = static_cast<size_t>(dsize) + 32;
    unsigned char *data = static_cast<unsigned char *>(VNR_alloc(cap));
    if (data == nullptr) return 0;
    vnr::scope_exit free_data([&] { VNR_clear_free(data, cap); });
    unsigned char *p = data;
    int i = i2d != nullptr ? i2d(x, &p) : i2d_ctx(x, &p, vctx);
    if (i <= 0 || i > dsize) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_ASN1_LIB, 0);

    if (enc == nullptr) return PEM_write_bio(bp, name, nullptr, data, i) > 0;

    if (kstr == nullptr) {
        klen = get_passphrase(buf, kPemBufSize, 1, callback, u);
        if (klen <= 0 || klen > kPemBufSize) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_READ_KEY, 0);
        kstr = reinterpret_cast<unsigned char *>(buf);
    } else if (klen < 0) {
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_READ_KEY, 0);
    }
    if (RAND_bytes(iv, ivlen) <= 0) return 0;
    // The salt is the first 8 bytes of the IV (RFC 1421 section 4.6.1.3's
    // IV doubles as the MD5 derivation's salt).
    if (!EVP_PassphraseToKey(enc, EVP_md5(), iv, kstr, klen, 1, key, nullptr)) return 0;
    if (kstr == reinterpret_cast<unsigned char *>(buf)) VELNOR_wipe(buf, sizeof buf);

    buf[0] = '\0';
    PEM_proc_type(buf, PEM_TYPE_ENCRYPTED);
    PEM_dek_info(buf, objstr, ivlen, reinterpret_cast<const char *>(iv));

    vnr::handle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> ctx(EVP_CIPHER_CTX_new());
    int j = 0;
    int k = 0;
    if (!ctx || !EVP_EncryptInit_ex(ctx.get(), enc, nullptr, key, iv) ||
        !EVP_EncryptUpdate(ctx.get(), data, &j, data, i) || !EVP_EncryptFinal_ex(ctx.get(), data + j, &k))
        return 0;
    return PEM_write_bio(bp, name, buf, data, j + k) > 0;
}

}  // namespace

int vnr_pem_check_suffix(const char *pem_str, const char *suffix) {
    const size_t pem_len = std::strlen(pem_str);
    const size_t suffix_len = std::strlen(suffix);
    if (suffix_len + 1 >= pem_len) return 0;
    const char *p = pem_str + pem_len - suffix_len;
    if (std::strcmp(p, suffix) != 0) return 0;
    --p;
    if (*p != ' ') return 0;
    return static_cast<int>(p - pem_str);
}

extern "C" {

int PEM_read_bio_ex(BIO *bp, char **name_out, char **header, unsigned char **data, long *len_out,
                    unsigned int flags) {
    if (name_out == nullptr || header == nullptr || data == nullptr || len_out == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_PASSED_NULL_PARAMETER, 0);
    *name_out = nullptr;
    *header = nullptr;
    *data = nullptr;
    *len_out = 0;
    if ((flags & PEM_FLAG_TRIM_WHITESPACE) && (flags & PEM_FLAG_ONLY_B64))
        VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    // Both transports wipe what they held, in either mode: the lines read
    // before the reader knows whether they are header or body may be the
    // Base64 text of a private key, as secret as its DER.
    bio_owner headerB(BIO_new(BIO_secure_mem_method()));
    bio_owner dataB(BIO_new(BIO_secure_mem_method()));
    if (!headerB || !dataB) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_BIO_LIB, 0);

    char *name = nullptr;
    if (!get_name(bp, &name, flags)) return 0;
    vnr::scope_exit free_name([&] { pem_free(name, flags, std::strlen(name) + 1); });

    BIO *hb = headerB.get();
    BIO *db = dataB.get();
    if (!get_header_and_data(bp, &hb, &db, name, flags)) return 0;

    size_t raw = 0;
    unsigned char *body = drain(db, &raw, flags);
    if (body == nullptr) return 0;
    vnr::scope_exit free_body([&] { pem_clear_free(body, flags, raw + 1); });
    if (raw == 0) return 0;  // an empty body

    vnr::handle<EVP_ENCODE_CTX, EVP_ENCODE_CTX_free> ctx(EVP_ENCODE_CTX_new());
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_EVP_LIB, 0);
    EVP_DecodeInit(ctx.get());
    int dlen = 0;
    int taillen = 0;
    if (EVP_DecodeUpdate(ctx.get(), body, &dlen, body, static_cast<int>(raw)) < 0 ||
        EVP_DecodeFinal(ctx.get(), body + dlen, &taillen) < 0)
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_BAD_BASE64_DECODE, 0);
    dlen += taillen;

    size_t hlen = 0;
    unsigned char *htext = drain(hb, &hlen, flags);
    if (htext == nullptr) return 0;
    unsigned char *out = static_cast<unsigned char *>(pem_alloc(dlen > 0 ? static_cast<size_t>(dlen) : 1, flags));
    if (out == nullptr) {
        pem_free(htext, flags, hlen + 1);
        return 0;
    }
    if (dlen > 0) std::memcpy(out, body, static_cast<size_t>(dlen));

    free_name.release();
    *name_out = name;
    *header = reinterpret_cast<char *>(htext);
    *data = out;
    *len_out = dlen;
    return 1;
}

int PEM_read_bio(BIO *bp, char **name, char **header, unsigned char **data, long *len) {
    return PEM_read_bio_ex(bp, name, header, data, len, PEM_FLAG_TRIM_WHITESPACE);
}

int PEM_bytes_read_bio(unsigned char **pdata, long *plen, char **pnm, const char *name, BIO *bp,
                       pem_password_cb cb, void *u) {
    return bytes_read_bio_flags(pdata, plen, pnm, name, bp, cb, u, PEM_FLAG_TRIM_WHITESPACE);
}

int PEM_bytes_read_bio_secmem(unsigned char **pdata, long *plen, char **pnm, const char *name, BIO *bp,
                              pem_password_cb cb, void *u) {
    return bytes_read_bio_flags(pdata, plen, pnm, name, bp, cb, u, PEM_FLAG_TRIM_WHITESPACE | PEM_FLAG_SECURE);
}

int PEM_get_EVP_CIPHER_INFO(char *header, EVP_CIPHER_INFO *cipher) {
    cipher->cipher = nullptr;
    std::memset(cipher->iv, 0, sizeof cipher->iv);
    if (header == nullptr || *header == '\0' || *header == '\n') return 1;

    const char *h = header;
    if (std::strncmp(h, "Proc-Type:", 10) != 0) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_NOT_PROC_TYPE, 0);
    h += 10;
    while (is_blank(*h)) ++h;
    if (*h != '4') return 0;
    ++h;
    if (*h != ',') return 0;
    ++h;
    while (is_blank(*h)) ++h;
    if (std::strncmp(h, "ENCRYPTED", 9) != 0 ||
        (h[9] != ' ' && h[9] != '\t' && h[9] != '\r' && h[9] != '\n'))
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_NOT_ENCRYPTED, 0);
    h += 9;
    while (is_blank(*h) || *h == '\r') ++h;
    if (*h != '\n') VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_SHORT_HEADER, 0);
    ++h;

    if (std::strncmp(h, "DEK-Info:", 9) != 0) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_NOT_DEK_INFO, 0);
    h += 9;
    while (is_blank(*h)) ++h;
    const char *start = h;
    while (*h != '\0' && !is_blank(*h) && *h != ',') ++h;
    // The name is looked up from a copy: the caller's text stays as it is.
    // No cipher's name is anywhere near this long.
    char cname[80];
    const size_t nlen = static_cast<size_t>(h - start);
    const EVP_CIPHER *enc = nullptr;
    if (nlen < sizeof cname) {
        std::memcpy(cname, start, nlen);
        cname[nlen] = '\0';
        enc = EVP_get_cipherbyname(cname);
    }
    cipher->cipher = enc;
    if (enc == nullptr) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_UNSUPPORTED_ENCRYPTION, 0);
    const int ivlen = EVP_CIPHER_get_iv_length(enc);
    // The IV field holds EVP_MAX_IV_LENGTH bytes: a cipher with a longer IV
    // cannot be described here.
    if (ivlen < 0 || ivlen > EVP_MAX_IV_LENGTH) {
        cipher->cipher = nullptr;
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_UNSUPPORTED_ENCRYPTION, 0);
    }
    while (is_blank(*h)) ++h;
    if (ivlen > 0) {
        if (*h != ',') VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_MISSING_DEK_IV, 0);
        ++h;
    } else if (*h == ',') {
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_UNEXPECTED_DEK_IV, 0);
    }
    return load_iv(&h, cipher->iv, ivlen);
}

int PEM_do_header(EVP_CIPHER_INFO *cipher, unsigned char *data, long *plen, pem_password_cb callback, void *u) {
    if (cipher->cipher == nullptr) return 1;
    const long len = *plen;
    char buf[kPemBufSize];
    unsigned char key[EVP_MAX_KEY_LENGTH];
    vnr_wipe_guard wipe_buf(buf, sizeof buf);
    vnr_wipe_guard wipe_key(key, sizeof key);
    const int klen = get_passphrase(buf, kPemBufSize, 0, callback, u);
    // A length past the buffer is as bad as a failed read.
    if (klen < 0 || klen > kPemBufSize) VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ, 0);
    if (!EVP_PassphraseToKey(cipher->cipher, EVP_md5(), cipher->iv, reinterpret_cast<unsigned char *>(buf), klen,
                             1, key, nullptr))
        return 0;
    vnr::handle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> ctx(EVP_CIPHER_CTX_new());
    int i = 0;
    int j = 0;
    if (len < 0 || len > INT_MAX || !ctx || !EVP_DecryptInit_ex(ctx.get(), cipher->cipher, nullptr, key, cipher->iv) ||
        !EVP_DecryptUpdate(ctx.get(), data, &i, data, static_cast<int>(len)) ||
        !EVP_DecryptFinal_ex(ctx.get(), data + i, &j)) {
        // Whatever the update step decrypted in place (all of it but the
        // last block when only the padding was wrong) is wiped.
        if (len > 0) VELNOR_wipe(data, static_cast<size_t>(len));
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_BAD_DECRYPT, 0);
    }
    *plen = static_cast<long>(i) + j;
    return 1;
}

int PEM_write_bio(BIO *bp, const char *name, const char *header, const unsigned char *data, long len) {
    vnr::handle<EVP_ENCODE_CTX, EVP_ENCODE_CTX_free> ctx(EVP_ENCODE_CTX_new());
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_EVP_LIB, 0);
    EVP_EncodeInit(ctx.get());
    const size_t nlen = std::strlen(name);
    if (!write_all(bp, kBegin, kBeginLen) || !write_all(bp, name, nlen) || !write_all(bp, kTail, kTailLen))
        VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_BIO_LIB, 0);
    if (header != nullptr && *header != '\0') {
        if (!write_all(bp, header, std::strlen(header)) || !write_all(bp, "\n", 1))
            VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_BIO_LIB, 0);
    }
    unsigned char *buf = static_cast<unsigned char *>(VNR_alloc(kWriteBuf));
    if (buf == nullptr) return 0;
    vnr::scope_exit free_buf([&] { VNR_clear_free(buf, kWriteBuf); });
    long total = 0;
    long off = 0;
    while (len > 0) {
        const int n = len > kWriteStep ? kWriteStep : static_cast<int>(len);
        int outl = 0;
        if (!EVP_EncodeUpdate(ctx.get(), buf, &outl, data + off, n)) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_EVP_LIB, 0);
        if (!write_all(bp, buf, static_cast<size_t>(outl))) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_BIO_LIB, 0);
        total += outl;
        len -= n;
        off += n;
    }
    int outl = 0;
    EVP_EncodeFinal(ctx.get(), buf, &outl);
    if (!write_all(bp, buf, static_cast<size_t>(outl))) VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_BIO_LIB, 0);
    total += outl;
    if (!write_all(bp, kEnd, kEndLen) || !write_all(bp, name, nlen) || !write_all(bp, kTail, kTailLen))
        VNR_RAISE_RETURN(ERR_LIB_PEM, ERR_R_BIO_LIB, 0);
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

int PEM_ASN1_write_bio(i2d_of_void *i2d, const char *name, BIO *bp, const void *x, const EVP_CIPHER *enc,
                       const unsigned char *kstr, int klen, pem_password_cb cb, void *u) {
    return asn1_write_bio_internal(i2d, nullptr, nullptr, name, bp, x, enc, kstr, klen, cb, u);
}

int PEM_ASN1_write_bio_ctx(i2d_of_void_ctx *i2d, void *vctx, const char *name, BIO *bp, const void *x,
                           const EVP_CIPHER *enc, const unsigned char *kstr, int klen, pem_password_cb cb,
                           void *u) {
    return asn1_write_bio_internal(nullptr, i2d, vctx, name, bp, x, enc, kstr, klen, cb, u);
}

void PEM_proc_type(char *buf, int type) {
    const char *str = type == PEM_TYPE_ENCRYPTED   ? "ENCRYPTED"
                      : type == PEM_TYPE_MIC_CLEAR ? "MIC-CLEAR"
                      : type == PEM_TYPE_MIC_ONLY  ? "MIC-ONLY"
                                                   : "BAD-TYPE";
    const size_t n = strnlen(buf, kPemBufSize);
    if (n < kPemBufSize) BIO_snprintf(buf + n, kPemBufSize - n, "Proc-Type: 4,%s\n", str);
}

void PEM_dek_info(char *buf, const char *type, int len, const char *str) {
    size_t n = strnlen(buf, kPemBufSize);
    if (n >= kPemBufSize) return;
    const int v = BIO_snprintf(buf + n, kPemBufSize - n, "DEK-Info: %s,", type);
    if (v <= 0 || static_cast<size_t>(v) >= kPemBufSize - n) return;
    n += static_cast<size_t>(v);
    for (int i = 0; i < len; ++i) {
        if (kPemBufSize - n < 3) return;  // two digits and the terminator
        vnr_byte_to_hex(buf + n, static_cast<unsigned char>(str[i]));
        n += 2;
        buf[n] = '\0';
    }
    if (n + 2 <= kPemBufSize) {
        buf[n++] = '\n';
        buf[n] = '\0';
    }
}

int PEM_def_callback(char *buf, int num, int rwflag, void *userdata) {
    if (num < 0) num = 0;
    if (userdata != nullptr) {
        size_t l = std::strlen(static_cast<const char *>(userdata));
        if (l > static_cast<size_t>(num)) l = static_cast<size_t>(num);
        std::memcpy(buf, userdata, l);
        return static_cast<int>(l);
    }
    const char *prompt = EVP_get_default_prompt();
    if (prompt == nullptr) prompt = "Enter PEM pass phrase:";
    // The reader writes a terminator after the text: it gets one byte less
    // than the buffer holds.
    const int min_len = rwflag ? 4 : 0;
    const int r = num > 0 ? EVP_read_password_min(buf, min_len, num - 1, prompt, rwflag) : -1;
    if (r != 0) {
        VNR_RAISE(ERR_LIB_PEM, PEM_R_PROBLEMS_GETTING_PASSWORD);
        if (num > 0) std::memset(buf, 0, static_cast<size_t>(num));
        return -1;
    }
    return static_cast<int>(strnlen(buf, static_cast<size_t>(num)));
}

}  // extern "C"

// The user interface's pass-phrase callback wrapper, given no callback,
// calls the default one (the user interface stands on a lower layer).
int vnr_pem_offer_default_callback(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    if (opts & VELNOR_INIT_BASE_ONLY) vnr_ui_offer_default_pem_callback(PEM_def_callback);
    return 1;
}
