// DER writer.
//
// Emits ASN.1 DER elements into an end-first packet writer (made with
// PACKET_WRITER_init_der or PACKET_WRITER_init_der_counting): each element's
// contents are written first, then the writer puts the length in front when
// the element's sub-packet closes, then the tag goes in front of that.  The
// elements of a SEQUENCE are therefore written last one first, between
// vnr_der_w_seq_open and vnr_der_w_seq_close.
//
// The tag argument of every element writer: negative (-1) writes the element
// bare; 0 to 30 wraps it in an explicit context-specific tag [tag]; above 30
// fails.  Every operation returns 1 or 0 and puts nothing on the error queue;
// after a failure the caller discards the packet writer.
#pragma once

#include "dravik/bn.h"
#include "internal/packet.h"

#include <stddef.h>
#include <stdint.h>

#define VNR_DER_P_BOOLEAN 0x01
#define VNR_DER_P_INTEGER 0x02
#define VNR_DER_P_OCTET_STRING 0x04
#define VNR_DER_P_NULL 0x05
#define VNR_DER_F_CONSTRUCTED 0x20
#define VNR_DER_C_CONTEXT 0x80
#define VNR_DER_SEQUENCE 0x30

// Writes the big-endian magnitude of an integer value and reports its most
// significant byte.
typedef int (*vnr_der_value_writer)(PACKET_WRITER *w, const void *value, unsigned char *top_byte);

int vnr_der_w_seq_open(PACKET_WRITER *w, int tag);
int vnr_der_w_seq_close(PACKET_WRITER *w, int tag);
int vnr_der_w_preencoded(PACKET_WRITER *w, int tag, const unsigned char *bytes, size_t n);
int vnr_der_w_bool(PACKET_WRITER *w, int tag, int flag);
int vnr_der_w_octets(PACKET_WRITER *w, int tag, const unsigned char *bytes, size_t n);
int vnr_der_w_octets_uint32(PACKET_WRITER *w, int tag, uint32_t value);
int vnr_der_w_integer(PACKET_WRITER *w, int tag, vnr_der_value_writer put, const void *value);
int vnr_der_w_uint32(PACKET_WRITER *w, int tag, uint32_t value);
int vnr_der_w_bignum(PACKET_WRITER *w, int tag, const BIGNUM *value);
int vnr_der_w_null(PACKET_WRITER *w, int tag);

// Value writers: value points to a uint32_t, or is a BIGNUM.
int vnr_der_put_uint32_bytes(PACKET_WRITER *w, const void *value, unsigned char *top_byte);
int vnr_der_put_bignum_bytes(PACKET_WRITER *w, const void *value, unsigned char *top_byte);
