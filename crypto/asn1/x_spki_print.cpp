// The text form of a signed public key and challenge (NETSCAPE_SPKI): its
// key is decoded and printed through the key object, so it stands on the
// key layer (crypto/asn1's LAYER_FOR).

#include "dravik/x509_algor.h"

#include "dravik/bio.h"
#include "dravik/objects.h"
#include "dravik/x509.h"

#include "internal/asn1_local.h"
#include "internal/evp_pkey.h"

#include <cstdint>

extern "C" {

int NETSCAPE_SPKI_print_text(BIO *out, NETSCAPE_SPKI *spki) {
    BIO_printf(out, "Netscape SPKI:\n");
    ASN1_OBJECT *spkioid = nullptr;
    X509_PUBKEY_get0_param(&spkioid, nullptr, nullptr, nullptr, spki->spkac->pubkey);
    const int32_t spkinid = OBJ_object2nid(spkioid);
    BIO_printf(out, "  Public Key Algorithm: %s\n", spkinid == 0 ? "UNKNOWN" : OBJ_nid2longname(spkinid));
    EVP_PKEY *pkey = X509_PUBKEY_get(spki->spkac->pubkey);
    if (pkey == nullptr) {
        BIO_printf(out, "  Unable to load public key\n");
    } else {
        EVP_PKEY_print_public(out, pkey, 4, nullptr);
        EVP_PKEY_free(pkey);
    }
    const ASN1_IA5STRING *chal = spki->spkac->challenge;
    if (chal != nullptr && chal->length > 0)
        BIO_printf(out, "  Challenge String: %.*s\n", chal->length, reinterpret_cast<const char *>(chal->data));
    const int32_t signid = OBJ_object2nid(spki->sig_algor.algorithm);
    BIO_printf(out, "  Signature Algorithm: %s", signid == 0 ? "UNKNOWN" : OBJ_nid2longname(signid));
    const unsigned char *s = spki->signature->data;
    const int n = spki->signature->length;
    for (int i = 0; i < n; i++) {
        if ((i % 18) == 0) BIO_write(out, "\n      ", 7);
        BIO_printf(out, "%02x%s", s[i], (i + 1) == n ? "" : ":");
    }
    BIO_write(out, "\n", 1);
    return 1;
}

}  // extern "C"
