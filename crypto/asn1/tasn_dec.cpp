// The BER/DER decoder: one recursive walk over the item descriptor that
// turns an encoding into a value.  Every read is bounded by the length the
// caller gave; item nesting is limited to ASN1_MAX_DECODE_DEPTH levels and
// constructed strings to ASN1_MAX_STRING_NEST levels of segments.

#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"
#include "internal/objects.h"
#include "internal/scope_exit.h"

#include <limits.h>
#include <string.h>

namespace {

// Carried by const reference, unchanged, through the whole walk. It reaches the calls that create
// SEQUENCE and CHOICE values and an extern item's decode_ex; the plain decode handler does not
// receive it.
struct Ctx {
    VNR_LIB_CTX *libctx;
    const char *propq;
};

// A growable buffer for the segments of a constructed string.
struct Collected {
    unsigned char *data = nullptr;
    // Octets gathered so far. It stays at or below room because collected_grow runs before each
    // copy.
    size_t length = 0;
    size_t room = 0;
};

// Makes room for need octets in total, not for need more. Room starts at 64 and doubles until it
// fits, so a need of 100 gives 128 and a need of 300 gives 512. A need above INT_MAX is refused.
// When it returns false the fields of b are as they were.
bool collected_grow(Collected *b, size_t need) {
    if (need <= b->room) return true;
    if (need > static_cast<size_t>(INT_MAX)) return false;
    // Once room is past half of INT_MAX the loop jumps straight to need, so the doubling cannot
    // run over the limit.
    size_t room = b->room ? b->room : 64;
    while (room < need) room = room > static_cast<size_t>(INT_MAX) / 2 ? need : room * 2;
    // The old buffer is wiped when it moves: a segmented string may carry a
    // secret, such as a private key's octets.
    auto *d = static_cast<unsigned char *>(b->data ? VNR_clear_realloc(b->data, b->room, room) : VNR_alloc(room));
    if (!d) return false;
    b->data = d;
    b->room = room;
    return true;
}

// Null is accepted because find_end and collect read headers without a cache.
void tlc_clear(ASN1_HEADER_CACHE *c) {
    if (c) c->valid = 0;
}

// End-of-contents at the cursor: at least two bytes, both zero.  Consumes
// them and forgets the cached header, which described the octets consumed.
bool check_eoc(const unsigned char **in, long len, ASN1_HEADER_CACHE *c) {
    const unsigned char *p = *in;
    // Covers an empty or one-octet remainder, so that both reads below stay inside len.
    if (len < 2) return false;
    if (p[0] == 0 && p[1] == 0) {
        *in += 2;
        tlc_clear(c);
        return true;
    }
    return false;
}

// Declared ahead because the walk is mutually recursive: item_d2i hands each field to
// template_ex_d2i, which comes back through template_noexp_d2i to item_d2i for the field's own
// item. Both return 1 on success, 0 on failure and -1 when an optional value is absent.
int item_d2i(ASN1_VALUE **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item, int tag,
             int aclass, char opt, ASN1_HEADER_CACHE *cache, int depth, const Ctx &cx);
int template_ex_d2i(ASN1_VALUE **slot, const unsigned char **in, long len, const ASN1_FIELD_TEMPLATE *tt,
                    char opt, ASN1_HEADER_CACHE *cache, int depth, const Ctx &cx);

// Reads (or takes from the cache) the header at the cursor and checks its
// tag and class when exptag is 0 or more.  1, 0 on failure, -1 when optional
// and the tag differs.
int check_tlen(long *olen, int *otag, unsigned char *oclass, char *inf, char *cst, const unsigned char **in,
               long len, int exptag, int expclass, char opt, ASN1_HEADER_CACHE *ctx) {
    const unsigned char *p = *in;
    int i = 0, ptag = 0, pclass = 0;
    long plen = 0;
    // A failed read forgets the cached header.
    auto fail = [ctx] {
        tlc_clear(ctx);
        return 0;
    };
    // An empty remainder is a failure even for an optional value, so the loops over fields,
    // elements and segments test what is left before they ask for a header.
    if (len <= 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_SMALL, fail());
    // The cache lets several reads at one position share one parse. An optional field that did not
    // match leaves its header here for the next field, and an ANY reads the same header once for
    // its tag and once for its content.
    if (ctx && ctx->valid) {
        i = ctx->ret;
        plen = ctx->plen;
        pclass = ctx->pclass;
        ptag = ctx->ptag;
        p += ctx->hdrlen;
        // The cached header was read at this position; it must also fit the
        // length this caller allows.
        if (!(i & 0x81) && static_cast<long>(ctx->hdrlen) + plen > len) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_LONG, fail());
        }
    } else {
        i = ASN1_get_object(&p, &plen, &ptag, &pclass, len);
        if (ctx) {
            ctx->ret = i;
            ctx->plen = static_cast<int32_t>(plen);
            ctx->pclass = pclass;
            ctx->ptag = ptag;
            // Kept as a distance rather than a pointer: a later call adds it to its own cursor,
            // which is right only while that cursor still stands on the same header.
            ctx->hdrlen = static_cast<int32_t>(p - *in);
            ctx->valid = 1;
            if (!(i & 0x81) && plen + ctx->hdrlen > len) {
                VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_LONG, fail());
            }
        }
    }
    // The entry was stored before this test, so the failure path has to drop it again.
    if (i & ASN1_HDR_ERROR) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_BAD_OBJECT_HEADER, fail());
    // A negative exptag accepts whatever tag is there. The header is then reported but stays
    // cached, so that a second call at the same position can take it.
    if (exptag >= 0) {
        if (exptag != ptag || expclass != pclass) {
            // The cursor and the output arguments are untouched and the cache stays valid, so the
            // caller can try the next template on the same octets.
            if (opt) return -1;
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_WRONG_TAG, fail());
        }
        // A matched header counts as consumed. If it stayed valid, the next read, which starts at
        // the first content octet, would be given this header again.
        tlc_clear(ctx);
    }
    // An indefinite header carries no length, so the content is given all that is left of the
    // caller's range: with len 10 and a two-octet header, plen becomes 8. The caller then has to
    // look for the end-of-contents itself.
    if (i & ASN1_HDR_INDEFINITE) plen = len - (p - *in);
    if (inf) *inf = static_cast<char>(i & ASN1_HDR_INDEFINITE);
    if (cst) *cst = static_cast<char>((i & ASN1_HDR_CONSTRUCTED) != 0);
    if (olen) *olen = plen;
    if (oclass) *oclass = static_cast<unsigned char>(pclass);
    if (otag) *otag = ptag;
    *in = p;
    return 1;
}

// Finds the end of an indefinite-length encoding by counting the
// end-of-contents pairs of the nested indefinite encodings.
bool find_end(const unsigned char **in, long len) {
    // Starts at one for the encoding whose header the caller has already read. For the content 30
    // 80 00 00 00 00 the count goes 1, 2, 1, 0, and the cursor ends after the sixth octet.
    uint32_t expected_eoc = 1;
    const unsigned char *p = *in;
    while (len > 0) {
        // Tested before the header is read, because 00 00 would also parse as a header with tag 0
        // and length 0.
        if (check_eoc(&p, len, nullptr)) {
            if (--expected_eoc == 0) break;
            len -= 2;
            continue;
        }
        const unsigned char *q = p;
        long plen = 0;
        char inf = 0;
        if (!check_tlen(&plen, nullptr, nullptr, &inf, nullptr, &p, len, -1, 0, 0, nullptr)) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, false);
        }
        if (inf) {
            // One more would wrap the counter to 0, the value that stands for a closed encoding
            // below.
            if (expected_eoc == UINT32_MAX) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, false);
            ++expected_eoc;
        } else {
            // A definite encoding is skipped whole, so zero octets inside it are not mistaken for
            // an end-of-contents pair. An indefinite one is entered instead: only its header is
            // passed and the loop goes on with its contents.
            p += plen;
        }
        len -= p - q;
    }
    if (expected_eoc) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_MISSING_EOC, false);
    *in = p;
    return true;
}

// Gathers the contents of the segments of a constructed string into buf.
bool collect(Collected *buf, const unsigned char **in, long len, char inf, int depth) {
    const unsigned char *p = *in;
    inf &= 1;
    while (len > 0) {
        const unsigned char *q = p;
        if (check_eoc(&p, len, nullptr)) {
            if (!inf) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNEXPECTED_EOC, false);
            // Records that the closing pair was found. If inf is still set after the loop, the
            // octets ran out first.
            inf = 0;
            break;
        }
        long plen = 0;
        char ininf = 0, cst = 0;
        if (!check_tlen(&plen, nullptr, nullptr, &ininf, &cst, &p, len, -1, 0, 0, nullptr)) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, false);
        }
        if (cst) {
            // The outermost string is depth 0, so a constructed segment is refused once
            // ASN1_MAX_STRING_NEST levels lie around it. This bounds the recursion separately from
            // the item depth.
            if (depth >= ASN1_MAX_STRING_NEST) {
                VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_NESTED_ASN1_STRING, false);
            }
            // Nested segments go into the same buffer, in order. For an indefinite one plen
            // reaches to the end of this range, and the nested call leaves p just after its own
            // end-of-contents.
            if (!collect(buf, &p, plen, ininf, depth + 1)) return false;
        } else if (plen) {
            // Reached only for a segment with content. An empty one, such as 04 00, is finished
            // once its header is read and adds nothing.
            if (!collected_grow(buf, buf->length + static_cast<size_t>(plen))) {
                VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_BUF_LIB, false);
            }
            memcpy(buf->data + buf->length, p, static_cast<size_t>(plen));
            buf->length += static_cast<size_t>(plen);
            p += plen;
        }
        len -= p - q;
    }
    if (inf) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_MISSING_EOC, false);
    *in = p;
    return true;
}

// Turns content octets into the value in the slot.
int ex_c2i(ASN1_VALUE **pval, const unsigned char *cont, int len, int utype, char *free_cont,
           const ASN1_ITEM_DESC *item) {
    if (item->kind == ASN1_KIND_PRIMITIVE && item->handlers) {
        const auto *pf = static_cast<const ASN1_PRIMITIVE_HANDLERS *>(item->handlers);
        // The item's own handler takes over the whole conversion, and free_cont with it: if it
        // keeps the content buffer it has to set the flag to 0, or d2i_ex_primitive frees the
        // buffer on return.
        if (pf->from_content) return pf->from_content(pval, cont, len, utype, free_cont, item);
    }
    ASN1_VALUE **opval = nullptr;
    // An ANY holds its value inside an ASN1_TYPE. After this block pval points at that inner
    // value, so the switch fills it like a plain slot, while opval remembers the outer slot for
    // the cleanup.
    if (item->kind == ASN1_KIND_PRIMITIVE && item->utype == V_ASN1_ANY) {
        ASN1_TYPE *typ;
        if (!*pval) {
            typ = ASN1_TYPE_new();
            if (!typ) return 0;
            *pval = reinterpret_cast<ASN1_VALUE *>(typ);
        } else {
            typ = reinterpret_cast<ASN1_TYPE *>(*pval);
        }
        // A different type starts from a null value. With the same type the present value stays,
        // and the cases below work on it as on a reused slot.
        if (utype != typ->type) ASN1_TYPE_assign(typ, utype, nullptr);
        opval = pval;
        pval = &typ->value.asn1_value;
    }
    // On failure an ANY made or reused here goes with the content.
    vnr::scope_exit drop_any([opval] {
        if (opval) {
            ASN1_TYPE_free(reinterpret_cast<ASN1_TYPE *>(*opval));
            *opval = nullptr;
        }
    });
    bool string = false;  // the string types take the content below
    switch (utype) {
    case V_ASN1_OBJECT: {
        const unsigned char *c = cont;
        if (!vnr_c2i_ASN1_OBJECT(reinterpret_cast<ASN1_OBJECT **>(pval), &c, len)) return 0;
        break;
    }
    case V_ASN1_NULL:
        if (len) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_NULL_IS_WRONG_LENGTH, 0);
        // A NULL has no object to point at, so the non-null value 1 marks the slot as present; it
        // must not be dereferenced. Inside an ANY the type alone says that the value is NULL.
        if (!opval) *pval = reinterpret_cast<ASN1_VALUE *>(static_cast<uintptr_t>(1));
        break;
    case V_ASN1_BOOLEAN:
        // The slot itself holds the boolean as an int32_t, not a pointer to one. The octet is kept
        // as read, so FF gives 255 and 01 gives 1.
        if (len != 1) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_BOOLEAN_IS_WRONG_LENGTH, 0);
        *reinterpret_cast<int32_t *>(pval) = cont[0];
        break;
    case V_ASN1_BIT_STRING: {
        const unsigned char *c = cont;
        if (!vnr_c2i_ASN1_BIT_STRING(reinterpret_cast<ASN1_BIT_STRING **>(pval), &c, len)) return 0;
        break;
    }
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED: {
        auto **tint = reinterpret_cast<ASN1_INTEGER **>(pval);
        const unsigned char *c = cont;
        // Both types share the integer reader, so the type is set afterwards. The V_ASN1_NEG bit
        // is carried over, since overwriting it would lose the sign.
        if (!vnr_c2i_ASN1_INTEGER(tint, &c, len)) return 0;
        (*tint)->type = utype | ((*tint)->type & V_ASN1_NEG);
        break;
    }
    case V_ASN1_UTCTIME:
        // YYMMDDHHMMSSZ is 13 characters, and the GeneralizedTime form below, with a four-digit
        // year, is 15. Only the length is tested here; the characters are stored as they come.
        if (len < 13) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UTCTIME_IS_TOO_SHORT, 0);
        string = true;
        break;
    case V_ASN1_GENERALIZEDTIME:
        if (len < 15) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_GENERALIZEDTIME_IS_TOO_SHORT, 0);
        string = true;
        break;
    case V_ASN1_BMPSTRING:
        // A BMPString has two octets to a character, so 5 octets are refused while 4 or 0 pass.
        // The UniversalString test does the same for four octets.
        if (len & 1) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_BMPSTRING_IS_WRONG_LENGTH, 0);
        string = true;
        break;
    case V_ASN1_UNIVERSALSTRING:
        if (len & 3) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNIVERSALSTRING_IS_WRONG_LENGTH, 0);
        string = true;
        break;
    // Takes the other string types, and also a SEQUENCE, a SET or an ASN1_TAG_OTHER value, for
    // which the content is the whole encoding with its header.
    default:
        string = true;
        break;
    }
    if (string) {
        ASN1_STRING *stmp;
        if (!*pval) {
            stmp = ASN1_STRING_new_of_type(utype);
            if (!stmp) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, 0);
            *pval = reinterpret_cast<ASN1_VALUE *>(stmp);
        } else {
            // A reused string may have held another type, for instance when a multi-string field
            // was decoded before with a different tag, so its type is set again.
            stmp = reinterpret_cast<ASN1_STRING *>(*pval);
            stmp->type = utype;
        }
        // Gathered segments already sit in an allocation of their own, which the string takes
        // over; clearing the flag tells d2i_ex_primitive not to free it. Otherwise cont points
        // into the caller's input and has to be copied.
        if (*free_cont) {
            ASN1_STRING_adopt(stmp, const_cast<unsigned char *>(cont), len);
            *free_cont = 0;
        } else if (!ASN1_STRING_set(stmp, cont, len)) {
            VNR_RAISE(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
            // The slot is nulled after the free, so that drop_any does not reach the freed string
            // a second time through its ASN1_TYPE.
            ASN1_STRING_free(stmp);
            *pval = nullptr;
            return 0;
        }
    }
    drop_any.release();
    return 1;
}

// A primitive, ANY or multi-string value with its header.
int d2i_ex_primitive(ASN1_VALUE **pval, const unsigned char **in, long inlen, const ASN1_ITEM_DESC *item, int tag,
                     int aclass, char opt, ASN1_HEADER_CACHE *ctx) {
    if (!pval) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_NULL, 0);
    int utype;
    // item_d2i has already read the tag of a multi-string and matched it against the item's mask.
    // It becomes the type here, and the -1 makes the code below expect that same tag in the
    // universal class.
    if (item->kind == ASN1_KIND_MULTI_STRING) {
        utype = tag;
        tag = -1;
    } else {
        utype = item->utype;
    }
    const unsigned char *p;
    // An ANY matches whatever tag comes. An implicit tag would hide its real type, and an absent
    // optional one could not be told from the field after it, so both are refused. This first read
    // only learns the tag; the cached header serves the second read below.
    if (utype == V_ASN1_ANY) {
        if (tag >= 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_TAGGED_ANY, 0);
        if (opt) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_OPTIONAL_ANY, 0);
        p = *in;
        unsigned char oclass = 0;
        if (!check_tlen(nullptr, &utype, &oclass, nullptr, nullptr, &p, inlen, -1, 0, 0, ctx)) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, 0);
        }
        // Outside the universal class a tag number says nothing about the type: context tag 2 is
        // not an INTEGER. Such a value is kept as a whole encoding.
        if (oclass != V_ASN1_UNIVERSAL) utype = ASN1_TAG_OTHER;
    }
    if (tag == -1) {
        tag = utype;
        aclass = V_ASN1_UNIVERSAL;
    }
    p = *in;
    long plen = 0;
    char inf = 0, cst = 0;
    int ret = check_tlen(&plen, nullptr, nullptr, &inf, &cst, &p, inlen, tag, aclass, opt, ctx);
    if (!ret) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, 0);
    if (ret == -1) return -1;
    Collected buf;
    char free_cont = 0;
    // Gathered segments are wiped on every exit, unless the value took them.
    vnr::scope_exit free_buf([&] {
        if (free_cont && buf.data) VNR_clear_free(buf.data, buf.room);
    });
    const unsigned char *cont;
    long len;
    if (utype == V_ASN1_SEQUENCE || utype == V_ASN1_SET || utype == ASN1_TAG_OTHER) {
        if (utype == ASN1_TAG_OTHER) {
            // The cursor is about to move past the whole value, so a header still cached for its
            // start must not outlive this point.
            tlc_clear(ctx);
        } else if (!cst) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TYPE_NOT_CONSTRUCTED, 0);
        }
        // These values keep their header. For 30 03 02 01 05 the header is 2 octets and plen is 3,
        // so len is 5. For the indefinite 30 80 05 00 00 00 find_end moves p past the closing pair
        // and len is 6.
        cont = *in;
        if (inf) {
            if (!find_end(&p, plen)) return 0;
            len = p - cont;
        } else {
            len = p - cont + plen;
            p += plen;
        }
    } else if (cst) {
        // Universal tag 0 is end-of-contents, primitive by definition (X.690
        // 8.1.5): an ANY that took a constructed one would be written as
        // 00 00, which no reader takes for a value.
        if (utype == V_ASN1_EOC || utype == V_ASN1_NULL || utype == V_ASN1_BOOLEAN || utype == V_ASN1_OBJECT ||
            utype == V_ASN1_INTEGER || utype == V_ASN1_ENUMERATED) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TYPE_NOT_PRIMITIVE, 0);
        }
        // Set before the gathering starts, so that free_buf also wipes what was collected before a
        // failure.
        free_cont = 1;
        if (!collect(&buf, &p, plen, inf, 0)) return 0;
        len = static_cast<long>(buf.length);
        // The extra octet holds a terminating zero that len does not count. Growing here also
        // gives a string with no content a real buffer to hand over.
        if (!collected_grow(&buf, buf.length + 1)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_BUF_LIB, 0);
        buf.data[len] = 0;
        cont = buf.data;
    } else {
        // Nor is an empty one a value: an ANY that took it (from a
        // long-form length, 00 81 00) would be written as 00 00.
        if (utype == V_ASN1_EOC && plen == 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNEXPECTED_EOC, 0);
        // Primitive content is not copied at this point: cont points into the caller's input, and
        // free_cont stays 0.
        cont = p;
        len = plen;
        p += plen;
    }
    // ex_c2i takes the length as an int, so this test has to come before the cast.
    if (len > INT_MAX) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_LONG, 0);
    if (!ex_c2i(pval, cont, static_cast<int>(len), utype, &free_cont, item)) return 0;
    *in = p;
    return 1;
}

// A field without its EXPLICIT tag.
int template_noexp_d2i(ASN1_VALUE **val, const unsigned char **in, long len, const ASN1_FIELD_TEMPLATE *tt,
                       char opt, ASN1_HEADER_CACHE *ctx, int depth, const Ctx &cx) {
    if (!val) return 0;
    const uint32_t flags = tt->flags;
    const int aclass = static_cast<int>(flags & ASN1_FIELD_CLASS_MASK);
    const unsigned char *p = *in;
    ASN1_VALUE *tval;
    // An embedded field lies in the record itself, so val is already its address. The local tval
    // supplies the pointer slot the decoders expect; a later write to *val changes only this
    // local, not the record.
    if (flags & ASN1_FIELD_EMBEDDED) {
        tval = reinterpret_cast<ASN1_VALUE *>(val);
        val = &tval;
    }
    const ASN1_ITEM_DESC *item = vnr_asn1_template_item(tt);
    if (flags & ASN1_FIELD_SK_MASK) {
        int sktag, skaclass;
        // On a list the implicit tag replaces the tag of the outer SEQUENCE or SET. The elements
        // keep their own tags.
        if (flags & ASN1_FIELD_IMPLICIT) {
            sktag = tt->tag;
            skaclass = aclass;
        } else {
            skaclass = V_ASN1_UNIVERSAL;
            sktag = (flags & ASN1_FIELD_SET_OF) ? V_ASN1_SET : V_ASN1_SEQUENCE;
        }
        char sk_eoc = 0;
        // Turns len from the octets available into the octets of list content, which for an
        // indefinite length is the rest of the range.
        int ret = check_tlen(&len, nullptr, nullptr, &sk_eoc, nullptr, &p, len, sktag, skaclass, opt, ctx);
        if (!ret) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, 0);
        if (ret == -1) return -1;
        VELNOR_SK *sk;
        if (!*val) {
            sk = VELNOR_sk_create_empty();
            if (!sk) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB, 0);
            *val = reinterpret_cast<ASN1_VALUE *>(sk);
        } else {
            sk = reinterpret_cast<VELNOR_SK *>(*val);
            // A list left by an earlier decoding is emptied and reused; otherwise the new elements
            // would be added behind the old ones.
            while (VELNOR_sk_count(sk) > 0) {
                auto *vtmp = static_cast<ASN1_VALUE *>(VELNOR_sk_take_last(sk));
                vnr_asn1_item_embed_release(&vtmp, item, 0);
            }
        }
        while (len > 0) {
            const unsigned char *q = p;
            if (check_eoc(&p, len, ctx)) {
                if (!sk_eoc) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNEXPECTED_EOC, 0);
                len -= p - q;
                sk_eoc = 0;
                break;
            }
            ASN1_VALUE *skfield = nullptr;
            // An element is not optional, so -1 counts as a failure as well. The element may be
            // partly built and is not in the list yet, so it has to be released here.
            if (item_d2i(&skfield, &p, len, item, -1, 0, 0, ctx, depth, cx) <= 0) {
                VNR_RAISE(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
                vnr_asn1_item_embed_release(&skfield, item, 0);
                return 0;
            }
            len -= p - q;
            // The list owns the element only once the append has succeeded. Elements appended
            // earlier stay in the list in the caller's slot and are released with it.
            if (!VELNOR_sk_append(sk, skfield)) {
                VNR_RAISE(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB);
                vnr_asn1_item_embed_release(&skfield, item, 0);
                return 0;
            }
        }
        if (sk_eoc) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_MISSING_EOC, 0);
    } else if (flags & ASN1_FIELD_IMPLICIT) {
        // The implicit tag travels down as the tag to expect, in place of the item's own.
        int ret = item_d2i(val, &p, len, item, tt->tag, aclass, opt, ctx, depth, cx);
        if (!ret) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, 0);
        if (ret == -1) return -1;
    } else {
        // The item walker has named the item that failed.
        int ret = item_d2i(val, &p, len, item, -1, 0, opt, ctx, depth, cx);
        if (ret <= 0) return ret;
    }
    *in = p;
    return 1;
}

int template_ex_d2i(ASN1_VALUE **val, const unsigned char **in, long inlen, const ASN1_FIELD_TEMPLATE *tt,
                    char opt, ASN1_HEADER_CACHE *ctx, int depth, const Ctx &cx) {
    if (!val) return 0;
    const uint32_t flags = tt->flags;
    if (!(flags & ASN1_FIELD_EXPLICIT)) return template_noexp_d2i(val, in, inlen, tt, opt, ctx, depth, cx);
    const int aclass = static_cast<int>(flags & ASN1_FIELD_CLASS_MASK);
    const unsigned char *p = *in;
    long len = 0;
    char exp_eoc = 0, cst = 0;
    int ret = check_tlen(&len, nullptr, nullptr, &exp_eoc, &cst, &p, inlen, tt->tag, aclass, opt, ctx);
    const unsigned char *q = p;
    if (!ret) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, 0);
    if (ret == -1) return -1;
    if (!cst) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_EXPLICIT_TAG_NOT_CONSTRUCTED, 0);
    // The explicit tag has already settled that the field is present, so the inner value is read
    // as required: a matching outer tag with nothing inside is an error, not an absent field.
    ret = template_noexp_d2i(val, &p, len, tt, 0, ctx, depth, cx);
    if (!ret) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, 0);
    // What is left after the inner value must be exactly the closing pair for an indefinite
    // wrapper and nothing for a definite one. In A0 03 02 01 05 the inner value uses all 3 octets
    // and len drops to 0.
    len -= p - q;
    if (exp_eoc) {
        if (!check_eoc(&p, len, ctx)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_MISSING_EOC, 0);
    } else if (len) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_EXPLICIT_LENGTH_MISMATCH, 0);
    }
    *in = p;
    return 1;
}

// The item walker.
int item_d2i(ASN1_VALUE **pval, const unsigned char **in, long len, const ASN1_ITEM_DESC *item, int tag,
             int aclass, char opt, ASN1_HEADER_CACHE *ctx, int depth, const Ctx &cx) {
    const ASN1_FIELD_TEMPLATE *errtt = nullptr;
    ASN1_item_callback_fn *cb;
    const ASN1_ITEM_CALLBACKS *aux;
    const unsigned char *p = nullptr;
    int ret = 0;
    if (!pval || !item) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, 0);
    // A failure names the field (or else the item) on the error queue.
    auto fail = [&] {
        if (errtt)
            vnr_asn1_error_field_data(errtt, item);
        else
            vnr_asn1_error_type_data(item);
        return 0;
    };
    if (len <= 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_SMALL, fail());
    cb = vnr_asn1_item_callback(item);
    aux = vnr_asn1_item_callbacks(item);
    // depth is passed by value, so siblings share a level and only nesting adds to it. The entry
    // point starts at 0, which makes the outermost item level 1.
    if (++depth > ASN1_MAX_DECODE_DEPTH) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_NESTED_TOO_DEEP, fail());

    switch (item->kind) {
    case ASN1_KIND_PRIMITIVE:
        // Such an item stands for a single field whose tagging is in its template, so a tag or an
        // optional flag from the caller is refused.
        if (item->templates) {
            if (tag != -1 || opt) {
                VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_OPTIONS_ON_ITEM_TEMPLATE, fail());
            }
            ret = template_ex_d2i(pval, in, len, item->templates, opt, ctx, depth, cx);
        } else {
            ret = d2i_ex_primitive(pval, in, len, item, tag, aclass, opt, ctx);
        }
        return ret;

    case ASN1_KIND_MULTI_STRING: {
        // The tag tells which string type was sent, so an implicit tag cannot replace it. The same
        // holds for a CHOICE, where the tag selects the alternative.
        if (tag != -1) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_BAD_TEMPLATE, fail());
        p = *in;
        int otag = 0;
        unsigned char oclass = 0;
        // Only a look at the header: with exptag -1 it stays cached, for d2i_ex_primitive when the
        // tag is accepted or for the next field when this one is absent.
        ret = check_tlen(nullptr, &otag, &oclass, nullptr, nullptr, &p, len, -1, 0, 1, ctx);
        if (!ret) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, fail());
        if (oclass != V_ASN1_UNIVERSAL) {
            if (opt) return -1;
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_MSTRING_NOT_UNIVERSAL, fail());
        }
        // For this kind utype is a mask of the accepted tags, not a single type.
        if (!(ASN1_tag_mask_bit(otag) & static_cast<uint32_t>(item->utype))) {
            if (opt) return -1;
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_MSTRING_WRONG_TAG, fail());
        }
        return d2i_ex_primitive(pval, in, len, item, otag, 0, 0, ctx);
    }

    case ASN1_KIND_EXTERN: {
        const auto *ef = static_cast<const ASN1_EXTERN_HANDLERS *>(item->handlers);
        if (ef->decode_ex)
            ret = ef->decode_ex(pval, in, len, item, tag, aclass, opt, ctx, cx.libctx, cx.propq);
        else
            ret = ef->decode(pval, in, len, item, tag, aclass, opt, ctx);
        return ret;
    }

    case ASN1_KIND_CHOICE: {
        if (tag != -1) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_BAD_TEMPLATE, fail());
        if (cb && !vnr_asn1_call_cb(cb, ASN1_EVENT_DECODE_BEFORE, pval, item, nullptr)) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_AUX_ERROR, fail());
        }
        // The selector says which alternative a reused value holds, so that alternative has to be
        // released before the selector is reset to -1.
        if (*pval) {
            int i = vnr_asn1_choice_get(pval, item);
            if (i >= 0 && i < item->tcount) {
                const ASN1_FIELD_TEMPLATE *tt = &item->templates[i];
                vnr_asn1_template_release(vnr_asn1_field_ptr(pval, tt), tt);
            }
            vnr_asn1_choice_set(pval, -1, item);
        } else if (!vnr_asn1_item_ex_create_ctx(pval, item, cx.libctx, cx.propq)) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, fail());
        }
        p = *in;
        int i;
        for (i = 0; i < item->tcount; ++i) {
            const ASN1_FIELD_TEMPLATE *tt = &item->templates[i];
            ASN1_VALUE **pchptr = vnr_asn1_field_ptr(pval, tt);
            // Each alternative is tried as optional at the same position. A result of -1 means the
            // tag was not its own and the search goes on; 0 means decoding failed, and no further
            // alternative is tried.
            ret = template_ex_d2i(pchptr, &p, len, tt, 1, ctx, depth, cx);
            if (ret == -1) continue;
            if (ret > 0) break;
            // The selector does not name this alternative yet, so a release of the whole choice
            // could not find it; what it holds is released here.
            vnr_asn1_template_release(pchptr, tt);
            errtt = tt;
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, fail());
        }
        if (i == item->tcount) {
            if (opt) {
                ASN1_item_ex_release(pval, item);
                return -1;
            }
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_NO_MATCHING_CHOICE_TYPE, fail());
        }
        vnr_asn1_choice_set(pval, i, item);
        if (cb && !vnr_asn1_call_cb(cb, ASN1_EVENT_DECODE_AFTER, pval, item, nullptr)) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_AUX_ERROR, fail());
        }
        *in = p;
        return 1;
    }

    case ASN1_KIND_SEQUENCE:
    case ASN1_KIND_NDEF_SEQUENCE: {
        // check_tlen overwrites len with the content length, so the octets available are kept for
        // the lenient case.
        const long tmplen = len;
        p = *in;
        if (tag == -1) {
            tag = V_ASN1_SEQUENCE;
            aclass = V_ASN1_UNIVERSAL;
        }
        char seq_eoc = 0, cst = 0, seq_nolen;
        ret = check_tlen(&len, nullptr, nullptr, &seq_eoc, &cst, &p, len, tag, aclass, opt, ctx);
        if (!ret) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, fail());
        if (ret == -1) return -1;
        if (aux && (aux->flags & ASN1_CB_LENIENT_LENGTH)) {
            // The length in the header is set aside and the fields may use the caller's whole
            // range: 20 octets available and a 2-octet header give 18. seq_nolen then turns off
            // the test for leftover octets.
            len = tmplen - (p - *in);
            seq_nolen = 1;
        } else {
            seq_nolen = seq_eoc;
        }
        if (!cst) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_SEQUENCE_NOT_CONSTRUCTED, fail());
        if (!*pval && !vnr_asn1_item_ex_create_ctx(pval, item, cx.libctx, cx.propq)) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, fail());
        }
        if (cb && !vnr_asn1_call_cb(cb, ASN1_EVENT_DECODE_BEFORE, pval, item, nullptr)) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_AUX_ERROR, fail());
        }

        // Fields whose type follows an earlier field may hold what an earlier
        // decoding into this record left: release them first.
        for (int32_t i = 0; i < item->tcount; ++i) {
            const ASN1_FIELD_TEMPLATE *tt = &item->templates[i];
            if (!(tt->flags & ASN1_FIELD_SELECT_MASK)) continue;
            // With 0 as the last argument a null result is simply passed over. The loops below
            // pass 1 and treat null as a failure.
            const ASN1_FIELD_TEMPLATE *seqtt = vnr_asn1_do_adb(*pval, tt, 0);
            if (seqtt) vnr_asn1_template_release(vnr_asn1_field_ptr(pval, seqtt), seqtt);
        }

        int32_t i;
        for (i = 0; i < item->tcount; ++i) {
            // Resolved in each round rather than ahead of the loop, because the template can
            // depend on a field decoded in an earlier round.
            const ASN1_FIELD_TEMPLATE *seqtt = vnr_asn1_do_adb(*pval, &item->templates[i], 1);
            if (!seqtt) return fail();
            ASN1_VALUE **pseqval = vnr_asn1_field_ptr(pval, seqtt);
            // Leaving the loop keeps i at the first field not yet read, and the last loop below
            // treats it and those after it as absent.
            if (!len) break;
            const unsigned char *q = p;
            if (check_eoc(&p, len, ctx)) {
                if (!seq_eoc) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNEXPECTED_EOC, fail());
                len -= p - q;
                seq_eoc = 0;
                break;
            }
            // The last field is never optional while content remains.
            char isopt = (i == item->tcount - 1) ? 0 : static_cast<char>((seqtt->flags & ASN1_FIELD_OPTIONAL) != 0);
            ret = template_ex_d2i(pseqval, &p, len, seqtt, isopt, ctx, depth, cx);
            if (!ret) {
                // The field's own failure is on the queue: name the field there.
                errtt = seqtt;
                return fail();
            }
            // The octets belong to a later field, so p and len stay put. The release keeps a
            // reused record from showing an old value for a field this encoding lacks.
            if (ret == -1) {
                vnr_asn1_template_release(pseqval, seqtt);
                continue;
            }
            len -= p - q;
        }
        // Still set when the loop ended without meeting the closing pair, as when the last field
        // has just been read.
        if (seq_eoc && !check_eoc(&p, len, ctx)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_MISSING_EOC, fail());
        if (!seq_nolen && len) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_SEQUENCE_LENGTH_MISMATCH, fail());
        // With four fields and content that ends after the second, i is 2 here, so fields 2 and 3
        // must both be optional. Their old values are released.
        for (; i < item->tcount; ++i) {
            const ASN1_FIELD_TEMPLATE *seqtt = vnr_asn1_do_adb(*pval, &item->templates[i], 1);
            if (!seqtt) return fail();
            if (seqtt->flags & ASN1_FIELD_OPTIONAL) {
                vnr_asn1_template_release(vnr_asn1_field_ptr(pval, seqtt), seqtt);
            } else {
                errtt = seqtt;
                VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_FIELD_MISSING, fail());
            }
        }
        // *in still points at the header, so the saved octets run from there to the end of the
        // value. This has to come before the cursor is moved.
        if (!vnr_asn1_encoding_save(pval, *in, static_cast<int>(p - *in), item)) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_AUX_ERROR, fail());
        }
        if (cb && !vnr_asn1_call_cb(cb, ASN1_EVENT_DECODE_AFTER, pval, item, nullptr)) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_AUX_ERROR, fail());
        }
        *in = p;
        return 1;
    }

    default:
        return 0;
    }
}

}  // namespace

int asn1_item_ex_d2i_intern(ASN1_VALUE **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item,
                            int tag, int aclass, char opt, ASN1_HEADER_CACHE *cache, VNR_LIB_CTX *libctx,
                            const char *propq) {
    if (!slot || !item) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, 0);
    const Ctx cx{libctx, propq};
    int rv = item_d2i(slot, in, len, item, tag, aclass, opt, cache, 0, cx);
    // Also done for -1. A value the caller passed in for reuse is released too, so after a failure
    // it must not be used through another pointer.
    if (rv <= 0) ASN1_item_ex_release(slot, item);
    return rv;
}

// Counts the elements of a SEQUENCE without decoding them, or returns -1 on a malformed encoding.
// The tags of the first ntags elements go to tags, but the result is the full count and may be
// larger. For 30 05 02 01 05 05 00 it returns 2 with tags 2 and 5; with ntags 1 it still returns 2
// and stores only the 2.
long vnr_asn1_sequence_count(const unsigned char *in, long len, int *tags, int ntags) {
    const unsigned char *p = in;
    long plen = 0;
    char inf = 0;
    // The header as a SEQUENCE OF reads it (which, as in the decoding of
    // one, does not look at the constructed bit).
    if (check_tlen(&plen, nullptr, nullptr, &inf, nullptr, &p, len, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, 0, nullptr) != 1)
        return -1;
    long count = 0;
    // Each element's header gives where the next begins; an element of
    // indefinite length is skipped to its end-of-contents.
    while (plen > 0) {
        const unsigned char *q = p;
        if (inf && check_eoc(&p, plen, nullptr)) {
            inf = 0;
            break;
        }
        long elen = 0;
        int etag = 0;
        unsigned char eclass = 0;
        char einf = 0;
        if (!check_tlen(&elen, &etag, &eclass, &einf, nullptr, &p, plen, -1, 0, 0, nullptr))
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, -1);
        // A tag number outside the universal class would look like a universal type, so -1 is
        // stored in its place.
        if (count < ntags) tags[count] = eclass == V_ASN1_UNIVERSAL ? etag : -1;
        if (einf) {
            if (!find_end(&p, elen)) return -1;
        } else {
            p += elen;
        }
        plen -= p - q;
        ++count;
    }
    if (inf) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_MISSING_EOC, -1);
    return count;
}

extern "C" {

// Decodes one value and moves *in past it on success. Without a slot a new value is made and
// returned, and the caller owns it; with a slot the value there is reused, or released when
// decoding fails.
ASN1_VALUE *ASN1_item_decode_ex(ASN1_VALUE **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item,
                                VNR_LIB_CTX *libctx, const char *propq) {
    // Zeroed, so it starts out invalid. One cache serves the whole walk of this call.
    ASN1_HEADER_CACHE c = {};
    ASN1_VALUE *tmp = nullptr;
    if (!slot) slot = &tmp;
    if (!in || !*in) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (asn1_item_ex_d2i_intern(slot, in, len, item, -1, 0, 0, &c, libctx, propq) > 0) return *slot;
    return nullptr;
}

ASN1_VALUE *ASN1_item_decode(ASN1_VALUE **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item) {
    return ASN1_item_decode_ex(slot, in, len, item, nullptr, nullptr);
}

// Gives the caller the three-way result, the expected tag and the cache. The cache may be null,
// and each header is then parsed afresh.
int ASN1_item_ex_decode(ASN1_VALUE **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item, int tag,
                        int aclass, char opt, void *cache) {
    return asn1_item_ex_d2i_intern(slot, in, len, item, tag, aclass, opt, static_cast<ASN1_HEADER_CACHE *>(cache),
                                   nullptr, nullptr);
}

}  // extern "C"
