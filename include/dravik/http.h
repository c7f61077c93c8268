// Stand-in header: crypto/standin/http_client.cpp
//
// The HTTP client's GET of a URL with redirection, as far as the
// certificate code calls it (downloading certificates and revocation
// lists), and the URL splitter the name-constraint check of URIs uses.  The
// client itself is not built yet: the stand-in answers every request with a
// failure.
#ifndef DRAVIK_HTTP_H
#define DRAVIK_HTTP_H

#include "dravik/bio_transport.h"
#include "dravik/stack.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called when the connection's transport is set up or torn down (to add or
 * remove TLS); the transport to use, or null. */
typedef BIO *(*VNR_HTTP_bio_cb_t)(BIO *bio, void *arg, int connect, int detail);

/* A GET of url (redirections followed); a memory transport with the
 * response body, or null. */
BIO *VNR_HTTP_get(const char *url, const char *proxy, const char *no_proxy, BIO *bio, BIO *rbio,
                  VNR_HTTP_bio_cb_t bio_update_fn, void *arg, int buf_size, const VELNOR_SK *headers,
                  const char *expected_ct, int expect_asn1, size_t max_resp_len, int timeout);

/* Splits url (scheme "://" user-info "@" host ":" port path "?" query "#"
 * fragment) into new strings; every output may be null (not wanted).  1, or
 * 0 with every filled output freed and cleared. */
int VNR_parse_url(const char *url, char **pscheme, char **puser, char **phost, char **pport, int *pport_num,
                  char **ppath, char **pquery, char **pfrag);

#ifdef __cplusplus
}
#endif

#endif
