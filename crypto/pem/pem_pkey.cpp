// Key objects in PEM: private keys, public keys and parameters read through
// the provider decoders, then, when none yields a key, through the key
// ASN.1 methods by the block's label; written through the provider
// encoders, then, when none takes the key, by the key ASN.1 method
// (PKCS#8, the key type's own "<TYPE> PRIVATE KEY" form, or "<TYPE>
// PARAMETERS").  Pass phrases are asked at most once a read (a cached
// pass-phrase record) and wiped after use.  Not constant time: the codecs
// run as their own files say.

#include "dravik/pem.h"

#include "dravik/bio.h"
#include "dravik/bio_transport.h"
#include "dravik/crypto.h"
#include "dravik/decoder.h"
#include "dravik/encoder.h"
#include "dravik/err.h"
#include "dravik/pkcs12.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/passphrase.h"
#include "internal/pem.h"
#include "internal/scope_exit.h"
#include "internal/x509.h"

#include <cstring>

namespace {

// The pass-phrase buffers of the legacy path (the same size as the block
// reader's).
constexpr int kPassBuf = 1024;
// The formatted "<TYPE> PRIVATE KEY" and "<TYPE> PARAMETERS" labels.
constexpr size_t kLabelBuf = 80;
// The private-key and public-key bits of a selection.
constexpr int kSelPrivate = 0x01;
constexpr int kSelPublic = 0x02;

long bio_tell(BIO *bp) { return BIO_ctrl(bp, BIO_C_FILE_TELL, 0, nullptr); }

// The label and bytes of a block, wiped when freed: the private-key read
// takes them from the secure heap, the others from the ordinary one, which
// the same call frees.
struct secure_der {
    unsigned char *data = nullptr;
    long len = 0;
    char *name = nullptr;
    ~secure_der() {
        CRYPTO_secheap_dealloc_wiped(data, static_cast<size_t>(len), __FILE__, __LINE__);
        if (name != nullptr) CRYPTO_secheap_dealloc_wiped(name, std::strlen(name) + 1, __FILE__, __LINE__);
    }
};

void replace_key(EVP_PKEY **x, EVP_PKEY *pkey) {
    if (x == nullptr) return;
    EVP_PKEY_free(*x);
    *x = pkey;
}

EVP_PKEY *read_bio_key_decoder(EVP_PKEY **x, BIO *bp, VNR_PASSPHRASE_DATA *pwdata, int selection,
                               VNR_LIB_CTX *libctx, const char *propq) {
    long pos = bio_tell(bp);
    if (pos < 0) return nullptr;
    EVP_PKEY *pkey = nullptr;
    vnr::handle<VNR_DECODER_CTX, VNR_DECODER_CTX_free> dctx(
        VNR_DECODER_CTX_new_for_pkey(&pkey, "PEM", nullptr, nullptr, selection, libctx, propq));
    if (!dctx) return nullptr;
    if (!VNR_DECODER_CTX_set_passphrase_cb(dctx.get(), vnr_pw_callback_decrypting, pwdata)) return nullptr;
    ERR_place_mark();
    while (!VNR_DECODER_from_bio(dctx.get(), bp) || pkey == nullptr) {
        EVP_PKEY_free(pkey);
        pkey = nullptr;
        const long newpos = bio_tell(bp);
        if (BIO_ctrl(bp, BIO_CTRL_EOF, 0, nullptr) != 0 || newpos < 0 || newpos <= pos) {
            ERR_drop_mark();
            return nullptr;
        }
        // A block of a kind no decoder takes: go on from the next one.
        if (vnr_err_code_reason(ERR_peek_oldest_code()) != ERR_R_UNSUPPORTED) {
            ERR_drop_mark();
            return nullptr;
        }
        ERR_unwind_to_mark();
        ERR_place_mark();
        pos = newpos;
    }
    ERR_unwind_to_mark();
    // A key pair read as a private key need not hold the public key apart.
    if (selection & kSelPrivate) selection &= ~kSelPublic;
    if (!evp_keymgmt_util_has(pkey, selection)) {
        EVP_PKEY_free(pkey);
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_UNSUPPORTED_KEY_COMPONENTS, nullptr);
    }
    replace_key(x, pkey);
    return pkey;
}

// A PrivateKeyInfo to a key through the key ASN.1 methods; the slot takes
// the result, even none.
EVP_PKEY *legacy_from_p8(EVP_PKEY **x, const PKCS8_PRIV_KEY_INFO *p8inf, VNR_LIB_CTX *libctx, const char *propq) {
    EVP_PKEY *ret = evp_pkcs82pkey_legacy(p8inf, libctx, propq);
    replace_key(x, ret);
    return ret;
}

EVP_PKEY *read_bio_key_legacy(EVP_PKEY **x, BIO *bp, VNR_PASSPHRASE_DATA *pwdata, int selection,
                              VNR_LIB_CTX *libctx, const char *propq) {
    secure_der der;
    ERR_place_mark();
    int ok;
    if (selection & kSelPrivate)
        ok = PEM_bytes_read_bio_secmem(&der.data, &der.len, &der.name, PEM_STRING_EVP_PKEY, bp,
                                       vnr_pw_pem_prompt_callback, pwdata);
    else if (selection & kSelPublic)
        ok = PEM_bytes_read_bio(&der.data, &der.len, &der.name, PEM_STRING_PUBLIC, bp, vnr_pw_pem_prompt_callback,
                                pwdata);
    else
        ok = PEM_bytes_read_bio(&der.data, &der.len, &der.name, PEM_STRING_PARAMETERS, bp,
                                vnr_pw_pem_prompt_callback, pwdata);
    if (!ok) {
        ERR_unwind_to_mark();
        return nullptr;
    }
    ERR_drop_mark();
    const unsigned char *p = der.data;
    EVP_PKEY *ret = nullptr;
    const char *nm = der.name;
    int slen;
    if (std::strcmp(nm, PEM_STRING_PKCS8INF) == 0) {
        vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8inf(
            d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, der.len));
        if (p8inf) ret = legacy_from_p8(x, p8inf.get(), libctx, propq);
    } else if (std::strcmp(nm, PEM_STRING_PKCS8) == 0) {
        vnr::handle<X509_SIG, X509_SIG_free> p8(d2i_X509_SIG(nullptr, &p, der.len));
        if (p8) {
            char psbuf[kPassBuf];
            vnr_wipe_guard wipe(psbuf, sizeof psbuf);
            const int klen = vnr_pw_pem_prompt_callback(psbuf, kPassBuf, 0, pwdata);
            if (klen < 0) {
                VNR_RAISE(ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ);
            } else {
                vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8inf(
                    PKCS8_decrypt(p8.get(), psbuf, klen));
                VELNOR_wipe(psbuf, sizeof psbuf);
                if (p8inf) ret = legacy_from_p8(x, p8inf.get(), libctx, propq);
            }
        }
    } else if ((slen = vnr_pem_check_suffix(nm, "PRIVATE KEY")) > 0) {
        const EVP_PKEY_ASN1_METHOD *ameth = EVP_PKEY_asn1_lookup_name(nullptr, nm, slen);
        if (ameth != nullptr && ameth->old_priv_decode)
            ret = vnr_d2i_PrivateKey_legacy(ameth->pkey_id, x, &p, der.len, libctx, propq);
    } else if ((selection & (kSelPrivate | kSelPublic)) == kSelPublic) {
        ret = vnr_d2i_PUBKEY_legacy(x, &p, der.len);
    } else if ((selection & (kSelPrivate | kSelPublic)) == 0 && (slen = vnr_pem_check_suffix(nm, "PARAMETERS")) > 0) {
        vnr::handle<EVP_PKEY, EVP_PKEY_free> key(EVP_PKEY_new());
        if (key && EVP_PKEY_set_type_str(key.get(), nm, slen) && key->ameth != nullptr &&
            key->ameth->param_decode && key->ameth->param_decode(key.get(), &p, der.len)) {
            ret = key.release();
            replace_key(x, ret);
        }
    }
    if (ret == nullptr && ERR_peek_newest_code() == 0) VNR_RAISE(ERR_LIB_PEM, ERR_R_ASN1_LIB);
    return ret;
}

// The key of the first block that the decoders or the key ASN.1 methods
// take as the selection, read from where the transport stands.
EVP_PKEY *read_key_any(BIO *bp, EVP_PKEY **x, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx,
                       const char *propq, int selection) {
    // A transport that cannot tell its position is read through a buffer
    // that can, so that the second attempt starts where the first did.
    BIO *new_bio = nullptr;
    long pos = bio_tell(bp);
    if (pos < 0) {
        if (!(new_bio = BIO_new(BIO_read_buffer_method()))) return nullptr;
        bp = BIO_push(new_bio, bp);
        pos = bio_tell(bp);
    }
    vnr::scope_exit pop([&] {
        if (new_bio != nullptr) {
            BIO_pop(new_bio);
            BIO_free(new_bio);
        }
    });
    VNR_PASSPHRASE_DATA pwdata{};
    vnr::scope_exit clear([&] { vnr_pw_clear(&pwdata); });
    if (!vnr_pw_set_pem_password_cb(&pwdata, cb != nullptr ? cb : PEM_def_callback, u) ||
        !vnr_pw_enable_cache(&pwdata))
        return nullptr;
    ERR_place_mark();
    EVP_PKEY *ret = read_bio_key_decoder(x, bp, &pwdata, selection, libctx, propq);
    if (ret == nullptr && (BIO_ctrl(bp, BIO_C_FILE_SEEK, pos, nullptr) < 0 ||
                           (ret = read_bio_key_legacy(x, bp, &pwdata, selection, libctx, propq)) == nullptr)) {
        ERR_drop_mark();
        return nullptr;
    }
    ERR_unwind_to_mark();
    return ret;
}

// The key-object writers in the generic encoder's shape.
int i2d_private_key_void(const void *x, unsigned char **out) {
    return i2d_PrivateKey(static_cast<const EVP_PKEY *>(x), out);
}

int i2d_pubkey_void(const void *x, unsigned char **out) { return i2d_PUBKEY(static_cast<const EVP_PKEY *>(x), out); }

// A legacy key's parameters by its key ASN.1 method (checked present).
int i2d_params_void(const void *x, unsigned char **out) {
    const auto *k = static_cast<const EVP_PKEY *>(x);
    return k->ameth->param_encode(k, out);
}

// The callback refusing every pass phrase: parameters are never encrypted.
int refuse_pass_phrase(char *, int, int, void *) { return -1; }

// The key's legacy counterpart for the key ASN.1 method writers: a provider
// key that is assigned is copied down, any other used as it is.
struct legacy_view {
    EVP_PKEY *copy = nullptr;
    const EVP_PKEY *key = nullptr;
    ~legacy_view() { EVP_PKEY_free(copy); }
    bool make(const EVP_PKEY *x) {
        key = x;
        if (!evp_pkey_is_provided(x) || !evp_pkey_is_assigned(x)) return true;
        if (!evp_pkey_copy_downgraded(&copy, x)) return false;
        key = copy;
        return true;
    }
};

// An encoder context for the key writers, or NULL when no encoder takes the
// key, whose refusal goes: the key ASN.1 method writes it instead.
VNR_ENCODER_CTX *encoders_for(const EVP_PKEY *x, int selection, const char *structure, const char *propq) {
    ERR_place_mark();
    VNR_ENCODER_CTX *ectx = VNR_ENCODER_CTX_new_for_pkey(x, selection, "PEM", structure, propq);
    if (VNR_ENCODER_CTX_count_encoders(ectx) > 0) {
        ERR_drop_mark();
        return ectx;
    }
    VNR_ENCODER_CTX_free(ectx);
    ERR_unwind_to_mark();
    return nullptr;
}

}  // namespace

int vnr_pem_encode_with(VNR_ENCODER_CTX *ectx, BIO *bp, const EVP_CIPHER *enc, const unsigned char *kstr,
                        int klen, pem_password_cb cb, void *u) {
    // Without pass phrase or callback, the user data is the pass phrase, or
    // the default callback asks for one.
    if (kstr == nullptr && cb == nullptr) {
        if (u != nullptr) {
            kstr = static_cast<const unsigned char *>(u);
            klen = static_cast<int>(std::strlen(static_cast<const char *>(u)));
        } else {
            cb = PEM_def_callback;
        }
    }
    if (enc != nullptr) {
        if (!VNR_ENCODER_CTX_set_cipher(ectx, EVP_CIPHER_get0_name(enc), nullptr)) return 0;
        if (kstr != nullptr) {
            if (klen < 0 || !VNR_ENCODER_CTX_set_passphrase(ectx, kstr, static_cast<size_t>(klen))) return 0;
        } else if (!VNR_ENCODER_CTX_set_pem_password_cb(ectx, cb, u)) {
            return 0;
        }
    }
    return VNR_ENCODER_to_bio(ectx, bp);
}

extern "C" {

// ---- reading ----

EVP_PKEY *PEM_read_bio_PrivateKey_ex(BIO *bp, EVP_PKEY **x, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx,
                                     const char *propq) {
    return read_key_any(bp, x, cb, u, libctx, propq, EVP_PKEY_KEYPAIR);
}

EVP_PKEY *PEM_read_bio_PrivateKey(BIO *bp, EVP_PKEY **x, pem_password_cb cb, void *u) {
    return PEM_read_bio_PrivateKey_ex(bp, x, cb, u, nullptr, nullptr);
}

EVP_PKEY *PEM_read_bio_PUBKEY_ex(BIO *bp, EVP_PKEY **x, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx,
                                 const char *propq) {
    return read_key_any(bp, x, cb, u, libctx, propq, EVP_PKEY_PUBLIC_KEY);
}

EVP_PKEY *PEM_read_bio_PUBKEY(BIO *bp, EVP_PKEY **x, pem_password_cb cb, void *u) {
    return PEM_read_bio_PUBKEY_ex(bp, x, cb, u, nullptr, nullptr);
}

EVP_PKEY *PEM_read_bio_Parameters_ex(BIO *bp, EVP_PKEY **x, VNR_LIB_CTX *libctx, const char *propq) {
    return read_key_any(bp, x, refuse_pass_phrase, nullptr, libctx, propq, EVP_PKEY_KEY_PARAMETERS);
}

EVP_PKEY *PEM_read_bio_Parameters(BIO *bp, EVP_PKEY **x) {
    return PEM_read_bio_Parameters_ex(bp, x, nullptr, nullptr);
}

// ---- writing ----

int PEM_write_bio_PrivateKey_ex(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc, const unsigned char *kstr,
                                int klen, pem_password_cb cb, void *u, VNR_LIB_CTX *, const char *propq) {
    vnr::handle<VNR_ENCODER_CTX, VNR_ENCODER_CTX_free> ectx(
        encoders_for(x, EVP_PKEY_KEYPAIR, "PrivateKeyInfo", propq));
    if (ectx) return vnr_pem_encode_with(ectx.get(), bp, enc, kstr, klen, cb, u);
    if (x == nullptr) return 0;
    // No encoder: the key ASN.1 method's PKCS#8 writer, else the key type's
    // own form.
    const EVP_PKEY_ASN1_METHOD *ameth = EVP_PKEY_get0_asn1_method(x);
    if (ameth == nullptr || ameth->priv_encode)
        return PEM_write_bio_PKCS8PrivateKey(bp, x, enc, reinterpret_cast<const char *>(kstr), klen, cb, u);
    return PEM_write_bio_PrivateKey_traditional(bp, x, enc, kstr, klen, cb, u);
}

int PEM_write_bio_PrivateKey(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc, const unsigned char *kstr, int klen,
                             pem_password_cb cb, void *u) {
    return PEM_write_bio_PrivateKey_ex(bp, x, enc, kstr, klen, cb, u, nullptr, nullptr);
}

int PEM_write_bio_PrivateKey_traditional(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc,
                                         const unsigned char *kstr, int klen, pem_password_cb cb, void *u) {
    if (x == nullptr) return 0;
    legacy_view view;
    if (!view.make(x)) return 0;
    const EVP_PKEY_ASN1_METHOD *ameth = view.key->ameth;
    if (ameth == nullptr || !ameth->old_priv_encode)
        VNR_RAISE_RETURN(ERR_LIB_PEM, PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE, 0);
    char label[kLabelBuf];
    if (BIO_snprintf(label, sizeof label, "%s PRIVATE KEY", ameth->pem_str) < 0) return 0;
    return PEM_ASN1_write_bio(i2d_private_key_void, label, bp, view.key, enc, kstr, klen, cb, u);
}

int PEM_write_bio_PUBKEY_ex(BIO *bp, const EVP_PKEY *x, VNR_LIB_CTX *, const char *propq) {
    vnr::handle<VNR_ENCODER_CTX, VNR_ENCODER_CTX_free> ectx(
        encoders_for(x, EVP_PKEY_PUBLIC_KEY, "SubjectPublicKeyInfo", propq));
    if (ectx) return VNR_ENCODER_to_bio(ectx.get(), bp);
    return PEM_ASN1_write_bio(i2d_pubkey_void, PEM_STRING_PUBLIC, bp, x, nullptr, nullptr, 0, nullptr, nullptr);
}

int PEM_write_bio_PUBKEY(BIO *bp, const EVP_PKEY *x) { return PEM_write_bio_PUBKEY_ex(bp, x, nullptr, nullptr); }

int PEM_write_bio_Parameters(BIO *bp, const EVP_PKEY *x) {
    vnr::handle<VNR_ENCODER_CTX, VNR_ENCODER_CTX_free> ectx(
        encoders_for(x, EVP_PKEY_KEY_PARAMETERS, "type-specific", nullptr));
    if (ectx) return VNR_ENCODER_to_bio(ectx.get(), bp);
    if (x == nullptr) return 0;
    legacy_view view;
    if (!view.make(x)) return 0;
    const EVP_PKEY_ASN1_METHOD *ameth = view.key->ameth;
    if (ameth == nullptr || !ameth->param_encode) return 0;
    char label[kLabelBuf];
    if (BIO_snprintf(label, sizeof label, "%s PARAMETERS", ameth->pem_str) < 0) return 0;
    return PEM_ASN1_write_bio(i2d_params_void, label, bp, view.key, nullptr, nullptr, 0, nullptr, nullptr);
}

}  // extern "C"
