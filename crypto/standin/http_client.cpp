// Stand-in for crypto/http: the GET of a URL, which fails cleanly (the
// HTTP library's "unsupported" on the error queue) until the client exists.
//
// Owner: crypto/http/
// Layer: certificates

#include "dravik/http.h"

#include "internal/err.h"

extern "C" BIO *VNR_HTTP_get(const char *, const char *, const char *, BIO *, BIO *, VNR_HTTP_bio_cb_t, void *, int,
                             const VELNOR_SK *, const char *, int, size_t, int) {
    VNR_RAISE_RETURN(ERR_LIB_HTTP, ERR_R_UNSUPPORTED, nullptr);
}
