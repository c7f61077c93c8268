// Pieces the print-outs of certificates, requests, revocation lists and
// attribute certificates share (crypto/x509/t_x509.cpp).
#pragma once

#include "dravik/asn1.h"
#include "dravik/bio.h"
#include "dravik/stack.h"

#include <cstdint>

// A version field as a 64-bit value, so that "Unknown (...)" prints the same
// on both legs (long is 32 bits on PowerPC): 0 for an absent field, -1 for
// one that does not fit 64 bits (quietly).
int64_t vnr_x509_print_version_value(const ASN1_INTEGER *version);

// "%8sVersion: N (0xV)\n" (N = V + 1) for a known value, lo to hi, else
// "%8sVersion: Unknown (V)\n"; false on a failed write.
bool vnr_x509_print_version(BIO *bp, int64_t v, int64_t lo, int64_t hi);

// Whether a name printer's result is a success under the name flags: flags
// of 0 (the compatible form) need at least 1 character, others accept 0.
inline bool vnr_x509_name_printed(int r, unsigned long nmflags) { return nmflags == 0 ? r > 0 : r >= 0; }

// The attributes of a request or an attribute certificate
// ("%8sAttributes:\n" and one line a value); extreq_skip tells the request
// types shown elsewhere.  acert selects the attribute-certificate form of
// values other than the text strings.  1, 0 on a failed write, -1 for an
// attribute without a value.
int vnr_x509_print_attributes(BIO *bp, const VELNOR_SK *attrs, bool acert, bool (*skip)(int nid));

// A list of extensions as "%*s<object>: critical\n" and the value at indent
// 20, the raw octets at raw_indent when no method prints it; false on a
// failed write.
bool vnr_x509_print_ext_list(BIO *bp, const VELNOR_SK *exts, unsigned long cflag, int obj_indent, int raw_indent);
