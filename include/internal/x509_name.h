// The records of distinguished names (dravik/x509_name.h), for the
// certificate code that reads their cached encodings directly.
//
// A name is one flat list of entries in wire order, each carrying the index
// of its RDN: entries of one RDN are contiguous, the first entry's index is
// 0 and each next one's is the same or one more.  `bytes` holds the DER of
// the whole Name (SEQUENCE OF SET OF entries) whenever `modified` is 0;
// `canon_enc` the canonical encoding that comparison and hashing use (the
// RDNs' SETs, values folded to lower-case UTF-8 with white space collapsed,
// no outer SEQUENCE), recomputed whenever the name is decoded or encoded.
#pragma once

#include "dravik/buffer.h"
#include "dravik/x509_name.h"

#include <stdint.h>

struct X509_name_entry_st {
    ASN1_OBJECT *object;  // attribute type, owned
    ASN1_STRING *value;   // attribute value, owned
    int32_t set;          // index of the RDN; not encoded
};

struct X509_name_st {
    VELNOR_SK *entries;      // X509_NAME_ENTRY, owned
    int32_t modified;        // 1: bytes must be rebuilt before encoding
    BUF_MEM *bytes;          // cached DER, never null
    unsigned char *canon_enc;  // canonical encoding, owned, or null
    int32_t canon_enclen;    // its length; 0 for a name without entries
};

#ifdef __cplusplus
extern "C" {
#endif

// Recomputes the canonical encoding from the entries: 1, or 0 with the
// reason on the error queue.
int vnr_x509_name_canon(X509_NAME *a);
// The wire form of a Name: SEQUENCE OF RDNs.
const ASN1_ITEM_DESC *X509_NAME_INTERNAL_item(void);

#ifdef __cplusplus
}
#endif
