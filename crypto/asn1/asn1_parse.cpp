// The DER structure dump (one line per TLV: offset, depth, header and
// content length, tag), the universal tag names, and the colon-separated
// hexadecimal printing of buffers and big numbers.

#include "internal/asn1_local.h"
#include "internal/asn1_string.h"

#include "dravik/bio.h"

#include "internal/err.h"
#include "internal/mem.h"
#include "dravik/bn.h"

#include <cstdio>
#include <cstring>

namespace {

// Depth 0 is the outermost level and 128 is still read; a call at depth 129 writes a message and
// fails, which bounds the recursion of parse.
constexpr int kMaxDepth = 128;
constexpr int kDumpIndent = 6;
constexpr int kMaxIndent = 128;

// Indexed by the universal tag number, so the placeholders must keep their places: entry 12 is
// UTF8STRING only because entry 11 is there.
constexpr const char *kTagNames[31] = {
    "EOC",           "BOOLEAN",         "INTEGER",         "BIT STRING",      "OCTET STRING",
    "NULL",          "OBJECT",          "OBJECT DESCRIPTOR", "EXTERNAL",      "REAL",
    "ENUMERATED",    "<ASN1 11>",       "UTF8STRING",      "<ASN1 13>",       "<ASN1 14>",
    "<ASN1 15>",     "SEQUENCE",        "SET",             "NUMERICSTRING",   "PRINTABLESTRING",
    "T61STRING",     "VIDEOTEXSTRING",  "IA5STRING",       "UTCTIME",         "GENERALIZEDTIME",
    "GRAPHICSTRING", "VISIBLESTRING",   "GENERALSTRING",   "UNIVERSALSTRING", "<ASN1 29>",
    "BMPSTRING",
};

// Bytes as lower-case hex joined by colons, per_line to a line, each line
// indented (at most kMaxIndent) and every line but the first started by a
// newline, then a final newline.  The lines are gathered in
// a frame buffer and written a few at a time, not a byte at a time: a key
// or signature dump is hundreds of bytes.
int print_hex_lines(BIO *bp, const unsigned char *buf, size_t len, size_t per_line, int indent) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (indent > kMaxIndent) indent = kMaxIndent;
    if (indent < 0) indent = 0;
    char out[1024];
    // The most that one line can add: a leading newline, the full indent, two digits and a colon
    // per byte, and the final newline. With 15 bytes a line that is 175, with 18 it is 184.
    // per_line must not be zero and must not exceed 298, the largest value whose line still fits
    // the 1024 bytes of out.
    const size_t line_max = 1 + static_cast<size_t>(kMaxIndent) + 3 * per_line + 1;
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        if (i % per_line == 0) {
            // Room is checked only where a line starts; that is enough because line_max covers the
            // whole line and the closing newline after the loop.
            if (n + line_max > sizeof out) {
                if (BIO_write(bp, out, static_cast<int>(n)) != static_cast<int>(n)) return 0;
                n = 0;
            }
            if (i > 0) out[n++] = '\n';
            std::memset(out + n, ' ', static_cast<size_t>(indent));
            n += static_cast<size_t>(indent);
        }
        out[n++] = kHex[buf[i] >> 4];
        out[n++] = kHex[buf[i] & 15];
        // Only the very last byte goes without a colon. 16 bytes at 15 a line give a first line
        // that ends in a colon and a second line with one bare pair.
        if (i + 1 != len) out[n++] = ':';
    }
    // Empty input skips the loop and comes out as a lone newline.
    out[n++] = '\n';
    return BIO_write(bp, out, static_cast<int>(n)) == static_cast<int>(n);
}

// Writes the header line's prefix and tag text; 0 on failure.
int print_header(BIO *bp, long offset, int depth, long hl, long len, int tag, int xclass, int constructed,
                 int indent) {
    char str[128];
    const char *p = constructed ? "cons: " : "prim: ";
    // constructed is the flag word from ASN1_get_object, not a plain 0 or 1. The low bit beside
    // V_ASN1_CONSTRUCTED marks an indefinite length, for which len gives no size, so l=inf is
    // printed instead.
    if (constructed == (V_ASN1_CONSTRUCTED | 1))
        BIO_snprintf(str, sizeof str, "%5ld:d=%-2d hl=%ld l=inf  %s", offset, depth, hl, p);
    else
        BIO_snprintf(str, sizeof str, "%5ld:d=%-2d hl=%ld l=%4ld %s", offset, depth, hl, len, p);

    // The header text becomes the line prefix; a transport that does not
    // take prefixes gets a prefix filter in front of it for this line.
    BIO *target = bp;
    BIO *pushed = nullptr;
    if (BIO_ctrl(bp, BIO_CTRL_SET_PREFIX, 0, str) <= 0) {
        pushed = BIO_new(BIO_prefix_method());
        if (pushed == nullptr) return 0;
        // The tag text now goes through the filter into bp, so the prefix and the indent below are
        // set on the filter.
        target = BIO_push(pushed, bp);
        if (BIO_ctrl(target, BIO_CTRL_SET_PREFIX, 0, str) <= 0) {
            BIO_pop(pushed);
            BIO_free(pushed);
            return 0;
        }
    }
    const long saved_indent = BIO_ctrl(target, BIO_CTRL_GET_INDENT, 0, nullptr);
    // indent is only a switch here: with any nonzero value the tag text is indented by depth, not
    // by the value of indent.
    int ok = BIO_ctrl(target, BIO_CTRL_SET_INDENT, indent ? depth : 0, nullptr) > 0;
    if (ok) {
        char tagtext[32];
        // Private has both class bits set and would also pass the two tests after it, so it has to
        // be tested first.
        if ((xclass & V_ASN1_PRIVATE) == V_ASN1_PRIVATE)
            BIO_snprintf(tagtext, sizeof tagtext, "priv [ %d ] ", tag);
        else if ((xclass & V_ASN1_CONTEXT_SPECIFIC) == V_ASN1_CONTEXT_SPECIFIC)
            BIO_snprintf(tagtext, sizeof tagtext, "cont [ %d ]", tag);
        else if ((xclass & V_ASN1_APPLICATION) == V_ASN1_APPLICATION)
            BIO_snprintf(tagtext, sizeof tagtext, "appl [ %d ]", tag);
        else if (tag > 30)
            BIO_snprintf(tagtext, sizeof tagtext, "<ASN1 %d>", tag);
        else
            BIO_snprintf(tagtext, sizeof tagtext, "%s", ASN1_tag_name(tag));
        ok = BIO_printf(target, "%-18s", tagtext) > 0;
    }
    BIO_ctrl(target, BIO_CTRL_SET_INDENT, saved_indent > 0 ? saved_indent : 0, nullptr);
    // The prefix stays for the rest of this line: it is written once, at
    // the line's start, so it can be cleared now.
    BIO_ctrl(target, BIO_CTRL_SET_PREFIX, 0, nullptr);
    // The filter is unlinked before it is freed, so the caller's chain is left as it was passed
    // in.
    if (pushed != nullptr) {
        BIO_pop(pushed);
        BIO_free(pushed);
    }
    return ok;
}

// Upper-case pairs with no separator, as the dump's value text needs; an n of 0 writes nothing and
// succeeds.
bool hex_bytes(BIO *bp, const unsigned char *p, long n) {
    for (long i = 0; i < n; i++)
        if (BIO_printf(bp, "%02X", p[i]) <= 0) return false;
    return true;
}

// Dumps the TLVs in length bytes at *pp, calling itself for constructed values. Returns 0 on
// failure, 1 when the bytes are used up and 2 when an end-of-contents TLV stopped it; on 1 and 2
// *pp is moved past what was read. offset is the position of *pp in the outermost buffer. *pp
// stays put while the loop runs on p, so offset plus the distance from *pp is the position to
// print.
int parse(BIO *bp, const unsigned char **pp, long length, long offset, int depth, int indent, int dump) {
    const unsigned char *p = *pp;
    const unsigned char *const tot = p + length;
    const unsigned char *op;
    if (depth > kMaxDepth) {
        BIO_puts(bp, "BAD RECURSION DEPTH\n");
        return 0;
    }
    while (length > 0) {
        // op keeps the start of the header: the header length is measured from it, and the
        // decoders below read the whole TLV again from there.
        op = p;
        long len;
        int tag, xclass;
        int j = ASN1_get_object(&p, &len, &tag, &xclass, length);
        // A constructed value longer than what remains is reported below.
        if ((j & ASN1_HDR_ERROR) && (j & V_ASN1_CONSTRUCTED) &&
            vnr_err_code_reason(ERR_peek_newest_code()) == ASN1_R_TOO_LONG)
            j &= ~ASN1_HDR_ERROR;
        // The error bit is cleared above only for constructed values. A primitive value that is
        // too long ends here, so the code below can read len bytes at p.
        if (j & ASN1_HDR_ERROR) {
            BIO_puts(bp, "Error in encoding\n");
            *pp = p;
            return 0;
        }
        long hl = static_cast<long>(p - op);
        // From here length counts what is left after the header, which is what len has to be
        // compared with.
        length -= hl;
        if (!print_header(bp, offset + static_cast<long>(op - *pp), depth, hl, len, tag, xclass, j, indent))
            return 0;
        if (j & V_ASN1_CONSTRUCTED) {
            const unsigned char *ep = p + len;
            if (BIO_write(bp, "\n", 1) <= 0) return 0;
            // The header line is already out when this is found. A SEQUENCE header of 2 bytes that
            // announces 10 in a 5-byte buffer is printed with l=10, then reported as greater than
            // 3.
            if (len > length) {
                BIO_printf(bp, "length is greater than %ld\n", length);
                return 0;
            }
            // The end of an indefinite length is unknown, so the nested call is given everything
            // up to tot and stops at the end-of-contents TLV with 2. Running out of bytes without
            // one also ends the value and is not an error.
            if (j == (V_ASN1_CONSTRUCTED | 1) && len == 0) {
                for (;;) {
                    const unsigned char *sp = p;
                    const int r = parse(bp, &p, static_cast<long>(tot - p), offset + static_cast<long>(p - *pp),
                                        depth + 1, indent, dump);
                    if (r == 0) return 0;
                    if (r == 2 || p >= tot) {
                        // len was 0 and now becomes the bytes used, end marker included, for the
                        // subtraction at the loop's end. For 30 80 02 01 05 00 00 the nested call
                        // uses 5 bytes, and 5 of the 7 were left after the header.
                        len = static_cast<long>(p - sp);
                        break;
                    }
                }
            } else {
                // tmp is what remains of this value's content. One nested call normally takes all
                // of it; an end-of-contents TLV inside makes the call return early with 2, and the
                // loop then goes on with the bytes after it.
                long tmp = len;
                while (p < ep) {
                    const unsigned char *sp = p;
                    if (parse(bp, &p, tmp, offset + static_cast<long>(p - *pp), depth + 1, indent, dump) == 0)
                        return 0;
                    tmp -= static_cast<long>(p - sp);
                }
            }
        } else if (xclass != V_ASN1_UNIVERSAL) {
            // The type behind a tag of another class is not known here, so the content is skipped
            // and only the header line shows.
            p += len;
            if (BIO_write(bp, "\n", 1) <= 0) return 0;
        } else {
            // nl records that a hex dump has already closed the line; dump_cont asks for the raw
            // content after a value that did not decode.
            bool nl = false;
            bool dump_cont = false;
            if (tag == V_ASN1_PRINTABLESTRING || tag == V_ASN1_T61STRING || tag == V_ASN1_IA5STRING ||
                tag == V_ASN1_VISIBLESTRING || tag == V_ASN1_NUMERICSTRING || tag == V_ASN1_UTF8STRING ||
                tag == V_ASN1_UTCTIME || tag == V_ASN1_GENERALIZEDTIME) {
                if (BIO_write(bp, ":", 1) <= 0) return 0;
                if (len > 0 && BIO_write(bp, p, static_cast<int>(len)) != static_cast<int>(len)) return 0;
            } else if (tag == V_ASN1_OBJECT) {
                // The decoder wants the header too, hence op and len + hl, and it gets a copy of
                // the pointer because it advances the one it is given.
                const unsigned char *opp = op;
                ASN1_OBJECT *o = d2i_ASN1_OBJECT(nullptr, &opp, len + hl);
                if (o != nullptr) {
                    if (BIO_write(bp, ":", 1) <= 0) {
                        ASN1_OBJECT_free(o);
                        return 0;
                    }
                    i2a_ASN1_OBJECT(bp, o);
                    ASN1_OBJECT_free(o);
                } else {
                    if (BIO_puts(bp, ":BAD OBJECT") <= 0) return 0;
                    dump_cont = true;
                }
            } else if (tag == V_ASN1_BOOLEAN) {
                // A wrong length is flagged, yet the first byte is still shown if there is one:
                // content 01 02 gives ":BAD BOOLEAN:1:[0102]".
                if (len != 1) {
                    if (BIO_puts(bp, ":BAD BOOLEAN") <= 0) return 0;
                    dump_cont = true;
                }
                if (len > 0) BIO_printf(bp, ":%u", p[0]);
            } else if (tag == V_ASN1_BMPSTRING) {
                // Not shown.
            } else if (tag == V_ASN1_OCTET_STRING) {
                const unsigned char *opp = op;
                ASN1_OCTET_STRING *os = d2i_ASN1_OCTET_STRING(nullptr, &opp, len + hl);
                if (os != nullptr && os->length > 0) {
                    const unsigned char *q = os->data;
                    // One byte outside space to tilde, other than newline, carriage return or tab,
                    // switches the whole string to hexadecimal.
                    bool printable = true;
                    for (int i = 0; i < os->length; i++)
                        if ((q[i] < ' ' && q[i] != '\n' && q[i] != '\r' && q[i] != '\t') || q[i] > '~') {
                            printable = false;
                            break;
                        }
                    if (printable) {
                        if (BIO_write(bp, ":", 1) <= 0 || BIO_write(bp, q, os->length) <= 0) {
                            ASN1_OCTET_STRING_free(os);
                            return 0;
                        }
                    } else if (!dump) {
                        if (BIO_puts(bp, "[HEX DUMP]:") <= 0 || !hex_bytes(bp, q, os->length)) {
                            ASN1_OCTET_STRING_free(os);
                            return 0;
                        }
                    } else {
                        if (BIO_write(bp, "\n", 1) <= 0) {
                            ASN1_OCTET_STRING_free(os);
                            return 0;
                        }
                        // dump is -1 for all bytes, otherwise a limit: for a 20-byte string 16
                        // shows 16 bytes and 64 shows 20.
                        if (BIO_hex_dump_indent(bp, q, (dump == -1 || dump > os->length) ? os->length : dump,
                                                kDumpIndent) <= 0) {
                            ASN1_OCTET_STRING_free(os);
                            return 0;
                        }
                        nl = true;
                    }
                }
                ASN1_OCTET_STRING_free(os);
            } else if (tag == V_ASN1_INTEGER || tag == V_ASN1_ENUMERATED) {
                const unsigned char *opp = op;
                ASN1_INTEGER *bs = tag == V_ASN1_INTEGER ? d2i_ASN1_INTEGER(nullptr, &opp, len + hl)
                                                          : d2i_ASN1_ENUMERATED(nullptr, &opp, len + hl);
                if (bs != nullptr) {
                    if (BIO_write(bp, ":", 1) <= 0) {
                        ASN1_STRING_free(bs);
                        return 0;
                    }
                    // The sign is a bit in the string's type, not part of its data, so it is
                    // printed separately before the digits.
                    if ((bs->type & V_ASN1_NEG) && BIO_write(bp, "-", 1) <= 0) {
                        ASN1_STRING_free(bs);
                        return 0;
                    }
                    const bool ok = bs->length == 0 ? BIO_puts(bp, "00") > 0 : hex_bytes(bp, bs->data, bs->length);
                    ASN1_STRING_free(bs);
                    if (!ok) return 0;
                } else {
                    if (BIO_puts(bp, tag == V_ASN1_INTEGER ? ":BAD INTEGER" : ":BAD ENUMERATED") <= 0) return 0;
                    dump_cont = true;
                }
            } else if (len > 0 && dump) {
                if (BIO_write(bp, "\n", 1) <= 0) return 0;
                if (BIO_hex_dump_indent(bp, p, (dump == -1 || dump > len) ? static_cast<int>(len) : dump,
                                        kDumpIndent) <= 0)
                    return 0;
                nl = true;
            }
            // p has not moved yet and still points at the content, whatever the failed decoder did
            // with its own pointer.
            if (dump_cont) {
                if (BIO_puts(bp, ":[") <= 0 || !hex_bytes(bp, p, len) || BIO_puts(bp, "]") <= 0) return 0;
            }
            if (!nl && BIO_write(bp, "\n", 1) <= 0) return 0;
            p += len;
            // The 2 tells the caller's loop for an indefinite length that its value is complete.
            // At the outermost level it ends the dump, even with bytes left over.
            if (tag == V_ASN1_EOC && xclass == V_ASN1_UNIVERSAL) {
                *pp = p;
                return 2;
            }
        }
        // Every branch that gets here has len equal to the content bytes that p moved over, so
        // length and p stay in step.
        length -= len;
    }
    *pp = p;
    return 1;
}

}  // namespace

extern "C" {

const char *ASN1_tag_name(int tag) {
    // The negative forms are internal types made by adding a bit; without it they name the plain
    // INTEGER and ENUMERATED.
    if (tag == V_ASN1_NEG_INTEGER || tag == V_ASN1_NEG_ENUMERATED) tag &= ~V_ASN1_NEG;
    if (tag < 0 || tag > 30) return "(unknown)";
    return kTagNames[tag];
}

// The decoders' refusals are shown in the dump, not left on the queue.
int ASN1_dump_structure(BIO *bp, const unsigned char *pp, long len, int indent, int dump) {
    ERR_place_mark();
    // Only the local copy of pp is moved. The result can be 2 as well as 1 on success, so callers
    // should test for 0.
    const int ret = parse(bp, &pp, len, 0, 0, indent, dump);
    ERR_unwind_to_mark();
    return ret;
}

int ASN1_dump_structure_plain(BIO *bp, const unsigned char *pp, long len, int indent) {
    return ASN1_dump_structure(bp, pp, len, indent, 0);
}

int ASN1_print_hex_buffer(BIO *bp, const unsigned char *buf, size_t buflen, int indent) {
    return print_hex_lines(bp, buf, buflen, 15, indent);
}

// A negative length is treated as empty and prints just the newline.
int vnr_asn1_signature_dump(BIO *bp, const ASN1_STRING *sig, int indent) {
    return print_hex_lines(bp, sig->data, sig->length > 0 ? static_cast<size_t>(sig->length) : 0, 18, indent);
}

int ASN1_print_bignum(BIO *bp, const char *number, const BIGNUM *num, unsigned char *ign, int indent) {
    (void)ign;
    // A missing number is not an error: nothing is printed and the call succeeds, so optional key
    // parts can be passed straight in.
    if (num == nullptr) return 1;
    if (indent > kMaxIndent) indent = kMaxIndent;
    if (!BIO_write_indent(bp, indent, kMaxIndent)) return 0;
    // Zero has no bytes at all, so it is handled before the byte count is used.
    if (BN_is_zero(num)) return BIO_printf(bp, "%s 0\n", number) > 0;
    const char *neg = BN_is_negative(num) ? "-" : "";
    const int nbytes = (BN_num_bits(num) + 7) / 8;
    // One byte more than the magnitude needs: buf[0] stays zero and the number starts at buf[1].
    auto *buf = static_cast<unsigned char *>(VNR_zalloc(static_cast<size_t>(nbytes) + 1));
    if (buf == nullptr) return 0;
    int ret = 0;
    BN_bn2bin(num, buf + 1);
    // Up to four bytes fit an unsigned long and go on one line: 65537 has 17 bits, so 3 bytes, and
    // prints as 65537 (0x10001).
    if (nbytes <= 4) {
        unsigned long w = 0;
        for (int i = 1; i <= nbytes; i++) w = (w << 8) | buf[i];
        ret = BIO_printf(bp, "%s %s%lu (%s0x%lx)\n", number, neg, w, neg, w) > 0;
    } else if (BIO_printf(bp, "%s%s\n", number, *neg ? " (Negative)" : "") > 0) {
        // With the top bit set the spare zero byte is printed as well, as a DER INTEGER would
        // carry it: a magnitude that starts with 80 is shown as 00:80 and so on, one byte longer.
        const unsigned char *start = (buf[1] & 0x80) ? buf : buf + 1;
        const size_t n = (buf[1] & 0x80) ? static_cast<size_t>(nbytes) + 1 : static_cast<size_t>(nbytes);
        ret = ASN1_print_hex_buffer(bp, start, n, indent + 4);
    }
    CRYPTO_dealloc_wiped(buf, static_cast<size_t>(nbytes) + 1, __FILE__, __LINE__);
    return ret;
}

}  // extern "C"
