// Autonomous-system identifier delegation (RFC 3779 section 3): the
// ASIdentifiers items, construction by program and from configuration
// text, the canonical form (section 3.2.3.4), the subset test, the printer
// and the path validation of section 3.3.  Numbers are compared as ASN.1
// INTEGERs and stepped through big numbers, never narrowed to a machine
// word, so AS numbers up to 4,294,967,295 compare alike on every leg.
// Variable time: identifiers are public.

#include "dravik/x509v3_addr.h"

#include "dravik/bio_transport.h"
#include "dravik/bn.h"
#include "dravik/x509.h"
#include "dravik/x509_verr.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_cache.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "internal/x509_vfy.h"
#include "internal/x509_vfy_check.h"
#include "internal/x509v3.h"
#include "internal/x509v3_types.h"

#include <cstring>

extern "C" {

// The code describes the four nested ASIdentifiers types to the ASN.1 layer and implements the
// operations on them. Text entries go from v2i_ASIdentifiers through the two add functions into
// unsorted lists, which X509v3_asid_canonize then sorts and merges. The containment test walks
// both lists once in ascending order, so it relies on canonical input. Path validation carries the
// child's lists up the chain and replaces them with each parent's list that covers them. Absent
// kinds are null pointers and inheritance is a separate choice type, and the helpers treat both
// apart from an empty list.
VNR_ASN1_SEQUENCE(ASRange) = {
    VNR_ASN1_FIELD(ASRange, min, ASN1_INTEGER),
    VNR_ASN1_FIELD(ASRange, max, ASN1_INTEGER),
};
VNR_ASN1_SEQUENCE_END(ASRange)

VNR_ASN1_CHOICE(ASIdOrRange) = {
    VNR_ASN1_FIELD(ASIdOrRange, u.id, ASN1_INTEGER),
    VNR_ASN1_FIELD(ASIdOrRange, u.range, ASRange),
};
// The type member tells which member of u is live, so code that turns an id into a range has to
// change type and u together.
VNR_ASN1_CHOICE_END(ASIdOrRange, type)

VNR_ASN1_CHOICE(ASIdentifierChoice) = {
    VNR_ASN1_FIELD(ASIdentifierChoice, u.inherit, ASN1_NULL),
    VNR_ASN1_SEQUENCE_OF(ASIdentifierChoice, u.asIdsOrRanges, ASIdOrRange),
};
VNR_ASN1_CHOICE_END(ASIdentifierChoice, type)

VNR_ASN1_SEQUENCE(ASIdentifiers) = {
    VNR_ASN1_EXP_OPT(ASIdentifiers, asnum, ASIdentifierChoice, 0),
    VNR_ASN1_EXP_OPT(ASIdentifiers, rdi, ASIdentifierChoice, 1),
};
// Both kinds are optional, and an absent one is a null pointer. That differs from an empty list:
// choice_is_canonical accepts null but refuses a list with no entries.
VNR_ASN1_SEQUENCE_END(ASIdentifiers)

VNR_ASN1_ITEM_FUNCS(ASRange, ASRange)
VNR_ASN1_ITEM_FUNCS(ASIdOrRange, ASIdOrRange)
VNR_ASN1_ITEM_FUNCS(ASIdentifierChoice, ASIdentifierChoice)
VNR_ASN1_ITEM_FUNCS(ASIdentifiers, ASIdentifiers)

const ASN1_ITEM_DESC *ASRange_it(void) { return ASRange_item(); }
const ASN1_ITEM_DESC *ASIdOrRange_it(void) { return ASIdOrRange_item(); }
const ASN1_ITEM_DESC *ASIdentifierChoice_it(void) { return ASIdentifierChoice_item(); }
const ASN1_ITEM_DESC *ASIdentifiers_it(void) { return ASIdentifiers_item(); }

}  // extern "C"

namespace {

void free_integer(ASN1_INTEGER *a) { ASN1_INTEGER_free(a); }
// Releases the texts that handles hold in this code: the decimal strings from i2s_ASN1_INTEGER and
// the VNR_strdup copy made while parsing a range.
void free_text(char *p) { VNR_free(p); }
void free_bn(BIGNUM *b) { BN_free(b); }

// The entry stays owned by the list; callers only borrow it.
ASIdOrRange *entry_at(const ASIdOrRanges *l, int i) { return static_cast<ASIdOrRange *>(VELNOR_sk_get(l, i)); }

// The lowest and highest number of an entry.
bool extract_min_max(const ASIdOrRange *aor, ASN1_INTEGER **min, ASN1_INTEGER **max) {
    if (aor == nullptr) return false;
    switch (aor->type) {
    // For a single id both outputs point at the same integer object, so a caller that takes over
    // or frees one has dealt with the other as well.
    case ASIdOrRange_id: *min = *max = aor->u.id; return *min != nullptr;
    case ASIdOrRange_range:
        // A range without its body, or with an end missing, counts as unreadable, which lets
        // callers compare the results without further null checks.
        if (aor->u.range == nullptr) return false;
        *min = aor->u.range->min;
        *max = aor->u.range->max;
        return *min != nullptr && *max != nullptr;
    default: return false;
    }
}

// Entry ordering: ids by value, ranges by min then max, an id against a
// range's min.
int entry_compare(const void *pa, const void *pb) {
    // The comparator receives pointers to the list's slots, not the entries themselves, hence the
    // double indirection.
    const ASIdOrRange *a = *static_cast<const ASIdOrRange *const *>(pa);
    const ASIdOrRange *b = *static_cast<const ASIdOrRange *const *>(pb);
    if (a->type == ASIdOrRange_id && b->type == ASIdOrRange_id) return ASN1_INTEGER_compare(a->u.id, b->u.id);
    if (a->type == ASIdOrRange_range && b->type == ASIdOrRange_range) {
        if (int r = ASN1_INTEGER_compare(a->u.range->min, b->u.range->min)) return r;
        return ASN1_INTEGER_compare(a->u.range->max, b->u.range->max);
    }
    // An id and a range starting at the same number compare equal: 5 against 5-9 gives 0. Their
    // order after sorting does not matter, because choice_canonize rejects the pair as overlapping
    // either way.
    if (a->type == ASIdOrRange_id) return ASN1_INTEGER_compare(a->u.id, b->u.range->min);
    return ASN1_INTEGER_compare(a->u.range->min, b->u.id);
}

// Hands out the address of the field, so that the add functions can install a new choice there. A
// selector other than the two known kinds gives null.
ASIdentifierChoice **choice_of(ASIdentifiers *asid, int which) {
    switch (which) {
    case V3_ASID_ASNUM: return &asid->asnum;
    case V3_ASID_RDI: return &asid->rdi;
    default: return nullptr;
    }
}

bool is_inherit(const ASIdentifierChoice *c) { return c != nullptr && c->type == ASIdentifierChoice_inherit; }

// Where the adjacency arithmetic failed, if it did.
enum class step { ok, bn, asn1 };

// *next = a + 1, through a big number (bn and *next reused).
step plus_one(const ASN1_INTEGER *a, BIGNUM **bn, ASN1_INTEGER **next) {
    // The big number is created on first use and kept by the caller, so a walk over a long list
    // allocates it once.
    if (*bn == nullptr) *bn = BN_new();
    if (*bn == nullptr || ASN1_INTEGER_as_BN(a, *bn) == nullptr || !BN_add_word(*bn, 1)) return step::bn;
    // On failure *next keeps its old value, so the caller still owns whatever it passed in.
    ASN1_INTEGER *r = ASN1_INTEGER_from_BN(*bn, *next);
    if (r == nullptr) return step::asn1;
    *next = r;
    return step::ok;
}

// Absent and inherited choices are canonical by definition, an empty list is not. Otherwise
// neighbouring entries are compared in pairs, and each pair must ascend with at least one unused
// number between them.
int choice_is_canonical(const ASIdentifierChoice *choice) {
    if (choice == nullptr || choice->type == ASIdentifierChoice_inherit) return 1;
    if (choice->type != ASIdentifierChoice_asIdsOrRanges || VELNOR_sk_count(choice->u.asIdsOrRanges) <= 0) return 0;
    const ASIdOrRanges *list = choice->u.asIdsOrRanges;
    vnr::handle<BIGNUM, free_bn> bn;
    vnr::handle<ASN1_INTEGER, free_integer> next;
    for (int i = 0; i < VELNOR_sk_count(list) - 1; i++) {
        ASN1_INTEGER *a_min = nullptr, *a_max = nullptr, *b_min = nullptr, *b_max = nullptr;
        if (!extract_min_max(entry_at(list, i), &a_min, &a_max) ||
            !extract_min_max(entry_at(list, i + 1), &b_min, &b_max))
            return 0;
        // The lower ends must rise strictly, so duplicates fail here, as do ranges whose ends are
        // reversed.
        if (ASN1_INTEGER_compare(a_min, b_min) >= 0 || ASN1_INTEGER_compare(a_min, a_max) > 0 ||
            ASN1_INTEGER_compare(b_min, b_max) > 0)
            return 0;
        // plus_one works on raw pointers, so the handles give up their objects for the call. They
        // take them back before the result is examined, otherwise the early returns would leak
        // them.
        BIGNUM *b = bn.release();
        ASN1_INTEGER *n = next.release();
        const step s = plus_one(a_max, &b, &n);
        bn.reset(b);
        next.reset(n);
        // An arithmetic failure also returns 0, the same as "not canonical"; only the raised error
        // tells the two apart.
        if (s == step::bn) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_BN_LIB, 0);
        if (s == step::asn1) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, 0);
        // One test covers both overlap and adjacency. After 1-5 the next number is 6, so a
        // following entry that starts at 6 is refused and one that starts at 7 passes.
        if (ASN1_INTEGER_compare(next.get(), b_min) >= 0) return 0;
    }
    // A list of one entry never enters the loop, so this is the only place where a lone reversed
    // range such as 9-3 is caught.
    const ASIdOrRange *last = entry_at(list, VELNOR_sk_count(list) - 1);
    if (last != nullptr && last->type == ASIdOrRange_range) {
        ASN1_INTEGER *min = nullptr, *max = nullptr;
        if (!extract_min_max(last, &min, &max) || ASN1_INTEGER_compare(min, max) > 0) return 0;
    }
    return 1;
}

// Works in place: sort, then fuse neighbours that touch. For 5, 1-3, 4 the sorted list is 1-3, 4,
// 5; the first entry grows to 1-4, then to 1-5. A failure can leave the list sorted and partly
// merged, so the caller should not go on using it as canonical.
int choice_canonize(ASIdentifierChoice *choice) {
    if (choice == nullptr || choice->type == ASIdentifierChoice_inherit) return 1;
    if (choice->type != ASIdentifierChoice_asIdsOrRanges || VELNOR_sk_count(choice->u.asIdsOrRanges) <= 0)
        VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR, 0);
    ASIdOrRanges *list = choice->u.asIdsOrRanges;
    // Lists made by X509v3_asid_add_id_or_range carry entry_compare as their comparator, and the
    // pair loop below depends on ascending order.
    VELNOR_sk_qsort(list);
    vnr::handle<BIGNUM, free_bn> bn;
    vnr::handle<ASN1_INTEGER, free_integer> next;
    // The index moves on only when a gap is found. After a merge the grown entry is compared with
    // its new neighbour, which lets a run of adjacent numbers collapse into one range.
    for (int i = 0; i < VELNOR_sk_count(list) - 1;) {
        ASIdOrRange *a = entry_at(list, i), *b = entry_at(list, i + 1);
        ASN1_INTEGER *a_min = nullptr, *a_max = nullptr, *b_min = nullptr, *b_max = nullptr;
        if (!extract_min_max(a, &a_min, &a_max) || !extract_min_max(b, &b_min, &b_max)) return 0;
        if (ASN1_INTEGER_compare(a_min, b_min) > 0 || ASN1_INTEGER_compare(a_min, a_max) > 0 ||
            ASN1_INTEGER_compare(b_min, b_max) > 0)
            return 0;
        // Overlap is an error and is not merged away: 1-5 with 5-9 fails, and so does the same id
        // given twice.
        if (ASN1_INTEGER_compare(a_max, b_min) >= 0) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR, 0);
        BIGNUM *bb = bn.release();
        ASN1_INTEGER *n = next.release();
        const step s = plus_one(a_max, &bb, &n);
        bn.reset(bb);
        next.reset(n);
        if (s == step::bn) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_BN_LIB, 0);
        if (s == step::asn1) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, 0);
        if (ASN1_INTEGER_compare(next.get(), b_min) != 0) {
            i++;
            continue;
        }
        // Adjacent: a grows to reach b's highest number, b goes.
        if (a->type == ASIdOrRange_id) {
            // Nothing has been moved yet at this point, so a failed allocation leaves both entries
            // intact.
            ASRange *r = ASRange_new();
            if (r == nullptr) return 0;
            ASN1_INTEGER_free(r->min);
            ASN1_INTEGER_free(r->max);
            // The old id object becomes the lower end of the new range. Overwriting u afterwards
            // drops the entry's former reference, so the integer keeps a single owner.
            r->min = a_min;
            r->max = b_max;
            a->type = ASIdOrRange_range;
            a->u.range = r;
        } else {
            // The old upper end can go now, since its last uses, the comparison and plus_one, are
            // behind us.
            ASN1_INTEGER_free(a->u.range->max);
            a->u.range->max = b_max;
        }
        // The upper number of b now belongs to a, so it is detached before b is freed; otherwise
        // it would be released twice. If b is a range, its lower end is freed along with it.
        if (b->type == ASIdOrRange_id)
            b->u.id = nullptr;
        else
            b->u.range->max = nullptr;
        // The list slot points at freed memory until the removal on the next line, so nothing may
        // read the list in between.
        ASIdOrRange_free(b);
        VELNOR_sk_remove_at(list, i + 1);
    }
    const ASIdOrRange *last = entry_at(list, VELNOR_sk_count(list) - 1);
    if (last != nullptr && last->type == ASIdOrRange_range) {
        ASN1_INTEGER *min = nullptr, *max = nullptr;
        if (!extract_min_max(last, &min, &max) || ASN1_INTEGER_compare(min, max) > 0) return 0;
    }
    // The finished list is put through the full check, so success here means the same as success
    // of choice_is_canonical.
    return choice_is_canonical(choice);
}

// 1 when every entry of child lies in parent (both canonical).
bool asid_contains(const ASIdOrRanges *parent, const ASIdOrRanges *child) {
    // A null child list claims nothing and is contained in anything, even in a null parent.
    if (child == nullptr || parent == child) return true;
    if (parent == nullptr) return false;
    // The parent index is never reset, as both lists ascend. With parent 10-20, 30-40 and child
    // 12, 15-18, 35, the first two children stay on 10-20 and the third moves on to 30-40.
    int p = 0;
    for (int c = 0; c < VELNOR_sk_count(child); c++) {
        ASN1_INTEGER *c_min = nullptr, *c_max = nullptr;
        if (!extract_min_max(entry_at(child, c), &c_min, &c_max)) return false;
        for (;; p++) {
            ASN1_INTEGER *p_min = nullptr, *p_max = nullptr;
            if (p >= VELNOR_sk_count(parent)) return false;
            if (!extract_min_max(entry_at(parent, p), &p_min, &p_max)) return false;
            // This parent entry ends before the child does, so it cannot hold the child; try the
            // next one.
            if (ASN1_INTEGER_compare(p_max, c_max) < 0) continue;
            // The first parent entry reaching far enough must also start early enough. A child
            // 15-35 skips 10-20, meets 30-40 and fails, because canonical parents leave real gaps
            // between entries.
            if (ASN1_INTEGER_compare(p_min, c_min) > 0) return false;
            break;
        }
    }
    return true;
}

// Gives null for an absent choice and for inheritance alike, so callers that must tell those two
// apart look at the type themselves.
const ASIdOrRanges *list_of(const ASIdentifierChoice *c) {
    return c != nullptr && c->type == ASIdentifierChoice_asIdsOrRanges ? c->u.asIdsOrRanges : nullptr;
}

// The extension cache has to be filled before as_ids is read. The result is borrowed from the
// certificate and must not be freed.
ASIdentifiers *cached_ids(X509 *x) {
    vnr_x509v3_cache_extensions(x);
    return x->as_ids;
}

// The walk's running result: 1, or the callback's last answer to a
// validation error; 0 ends the walk.
struct walk {
    X509_STORE_CTX *ctx;
    int ret = 1;
    bool error(X509 *x, int depth, int code) {
        // Without a context there is no callback that could overrule an error, so the first one is
        // final.
        if (ctx == nullptr) {
            ret = 0;
            return false;
        }
        // A nonzero answer accepts the error and lets the walk continue, which is why the code
        // after each check must cope with invalid data.
        ret = vnr_x509_verify_cb_cert(ctx, x, depth, code);
        return ret != 0;
    }
};

// RFC 3779 section 3.3 over a chain, from its first certificate's
// identifiers or from the given ones (ext, with no context).
int asid_validate_chain(X509_STORE_CTX *ctx, VELNOR_SK *chain, ASIdentifiers *ext) {
    // A context needs its callback, because walk::error calls it without testing; without a
    // context, explicit identifiers are required as the starting point.
    if (chain == nullptr || VELNOR_sk_count(chain) <= 0 || (ctx == nullptr && ext == nullptr) ||
        (ctx != nullptr && ctx->verify_cb == nullptr)) {
        if (ctx != nullptr) ctx->error = X509_V_ERR_UNSPECIFIED;
        return 0;
    }
    walk w{ctx};
    int i;
    X509 *x = nullptr;
    if (ext != nullptr) {
        // Starting at -1 makes the loop begin with certificate 0 as the parent of the given
        // identifiers. There is no certificate for them yet, so x stays null.
        i = -1;
    } else {
        i = 0;
        x = static_cast<X509 *>(VELNOR_sk_get(chain, 0));
        ext = cached_ids(x);
        // A first certificate without the extension claims no numbers, so there is nothing to
        // validate.
        if (ext == nullptr) return 1;
    }
    if ((!choice_is_canonical(ext->asnum) || !choice_is_canonical(ext->rdi)) &&
        !w.error(x, i, X509_V_ERR_INVALID_EXTENSION))
        return 0;
    // Per kind (AS numbers, routing domains): the child's list and whether
    // it inherits.
    const ASIdOrRanges *child[2] = {nullptr, nullptr};
    bool inherit[2] = {false, false};
    const ASIdentifierChoice *ext_choice[2] = {ext->asnum, ext->rdi};
    for (int k = 0; k < 2; k++) {
        // An absent kind leaves a null list and no inheritance, so a parent is not tested for it.
        if (ext_choice[k] == nullptr) continue;
        if (ext_choice[k]->type == ASIdentifierChoice_inherit)
            inherit[k] = true;
        else
            child[k] = list_of(ext_choice[k]);
    }
    const int count = VELNOR_sk_count(chain);
    for (i++; i < count; i++) {
        x = static_cast<X509 *>(VELNOR_sk_get(chain, i));
        if (x == nullptr) {
            if (ctx != nullptr) ctx->error = X509_V_ERR_UNSPECIFIED;
            return 0;
        }
        ASIdentifiers *ids = cached_ids(x);
        if (ids == nullptr) {
            // A parent without identifiers cannot cover a claimed list. If the callback accepts
            // this, the claim is kept and compared with the next certificate up.
            if ((child[0] != nullptr || child[1] != nullptr) && !w.error(x, i, X509_V_ERR_UNNESTED_RESOURCE)) return 0;
            continue;
        }
        if ((!choice_is_canonical(ids->asnum) || !choice_is_canonical(ids->rdi)) &&
            !w.error(x, i, X509_V_ERR_INVALID_EXTENSION))
            return 0;
        const ASIdentifierChoice *parent[2] = {ids->asnum, ids->rdi};
        for (int k = 0; k < 2; k++) {
            if (parent[k] == nullptr) {
                if (child[k] != nullptr) {
                    if (!w.error(x, i, X509_V_ERR_UNNESTED_RESOURCE)) return 0;
                    // Once the error has been accepted the claim is dropped, so the same missing
                    // coverage is not reported again further up.
                    child[k] = nullptr;
                    inherit[k] = false;
                }
                continue;
            }
            // An inheriting parent adds no limits of its own, so the pending claim is carried past
            // it. For 5 below "inherit" below 1-10, the 5 is tested directly against 1-10.
            if (parent[k]->type != ASIdentifierChoice_asIdsOrRanges) continue;
            // An inheriting child takes over the parent's list unchecked; otherwise the parent
            // must contain it. Either way the parent's list becomes the claim to be tested at the
            // next level.
            if (inherit[k] || asid_contains(list_of(parent[k]), child[k])) {
                child[k] = list_of(parent[k]);
                inherit[k] = false;
            } else if (!w.error(x, i, X509_V_ERR_UNNESTED_RESOURCE)) {
                return 0;
            }
        }
    }
    // The trust anchor may not inherit.
    if (ASIdentifiers *ids = cached_ids(x)) {
        // After the loop x is the last certificate of the chain, at depth count - 1. There is
        // nobody above it to inherit from.
        if (is_inherit(ids->asnum) && !w.error(x, count - 1, X509_V_ERR_UNNESTED_RESOURCE)) return 0;
        if (is_inherit(ids->rdi) && !w.error(x, count - 1, X509_V_ERR_UNNESTED_RESOURCE)) return 0;
    }
    return w.ret;
}

// Returns false on an unknown type or when a number cannot be turned into text. What was written
// before that stays in the output.
bool print_choice(BIO *out, const ASIdentifierChoice *choice, int indent, const char *heading) {
    if (choice == nullptr) return true;
    BIO_printf(out, "%*s%s:\n", indent, "", heading);
    switch (choice->type) {
    // The "%*s" with an empty string prints only padding, here two columns deeper than the
    // heading.
    case ASIdentifierChoice_inherit: BIO_printf(out, "%*sinherit\n", indent + 2, ""); return true;
    case ASIdentifierChoice_asIdsOrRanges:
        for (int i = 0; i < VELNOR_sk_count(choice->u.asIdsOrRanges); i++) {
            const ASIdOrRange *aor = entry_at(choice->u.asIdsOrRanges, i);
            switch (aor->type) {
            case ASIdOrRange_id: {
                vnr::handle<char, free_text> s(i2s_ASN1_INTEGER(nullptr, aor->u.id));
                if (!s) return false;
                BIO_printf(out, "%*s%s\n", indent + 2, "", s.get());
                break;
            }
            case ASIdOrRange_range: {
                vnr::handle<char, free_text> lo(i2s_ASN1_INTEGER(nullptr, aor->u.range->min));
                if (!lo) return false;
                // The lower end is printed before the upper one is converted, so a failure in
                // between leaves a half-finished line.
                BIO_printf(out, "%*s%s-", indent + 2, "", lo.get());
                vnr::handle<char, free_text> hi(i2s_ASN1_INTEGER(nullptr, aor->u.range->max));
                if (!hi) return false;
                BIO_printf(out, "%s\n", hi.get());
                break;
            }
            default: return false;
            }
        }
        return true;
    default: return false;
    }
}

}  // namespace

extern "C" {

// Asking twice for inheritance succeeds the second time too, but a kind that already holds numbers
// is left alone and the result is 0.
int X509v3_asid_add_inherit(ASIdentifiers *asid, int which) {
    if (asid == nullptr) return 0;
    ASIdentifierChoice **choice = choice_of(asid, which);
    if (choice == nullptr) return 0;
    if (*choice == nullptr) {
        vnr::handle<ASIdentifierChoice, ASIdentifierChoice_free> c(ASIdentifierChoice_new());
        if (!c) return 0;
        c->u.inherit = ASN1_NULL_new();
        if (c->u.inherit == nullptr) return 0;
        c->type = ASIdentifierChoice_inherit;
        *choice = c.release();
    }
    return (*choice)->type == ASIdentifierChoice_inherit;
}

// A null max means a single id. On success the list owns min and max; on every 0 return they still
// belong to the caller. Order, overlap and reversed ends are not checked here, so
// X509v3_asid_canonize has to follow once the entries are in.
int X509v3_asid_add_id_or_range(ASIdentifiers *asid, int which, ASN1_INTEGER *min, ASN1_INTEGER *max) {
    if (asid == nullptr) return 0;
    ASIdentifierChoice **choice = choice_of(asid, which);
    if (choice == nullptr) return 0;
    if (*choice != nullptr && (*choice)->type != ASIdentifierChoice_asIdsOrRanges) return 0;
    if (*choice == nullptr) {
        vnr::handle<ASIdentifierChoice, ASIdentifierChoice_free> c(ASIdentifierChoice_new());
        if (!c) return 0;
        // The comparator is attached at creation because choice_canonize sorts without naming one.
        // If a later step fails, this new list stays in place empty, and an empty list is not
        // canonical.
        c->u.asIdsOrRanges = VELNOR_sk_create(entry_compare);
        if (c->u.asIdsOrRanges == nullptr) return 0;
        c->type = ASIdentifierChoice_asIdsOrRanges;
        *choice = c.release();
    }
    vnr::handle<ASIdOrRange, ASIdOrRange_free> aor(ASIdOrRange_new());
    if (!aor || !VELNOR_sk_reserve((*choice)->u.asIdsOrRanges, 1)) return 0;
    if (max == nullptr) {
        aor->type = ASIdOrRange_id;
        aor->u.id = min;
    } else {
        aor->type = ASIdOrRange_range;
        aor->u.range = ASRange_new();
        if (aor->u.range == nullptr) return 0;
        // The integers that came with the new range are released before the caller's objects take
        // their places.
        ASN1_INTEGER_free(aor->u.range->min);
        aor->u.range->min = min;
        ASN1_INTEGER_free(aor->u.range->max);
        aor->u.range->max = max;
    }
    if (!VELNOR_sk_append((*choice)->u.asIdsOrRanges, aor.get())) {
        // Hand min and max back to the caller.
        if (aor->type == ASIdOrRange_id)
            aor->u.id = nullptr;
        else
            aor->u.range->min = aor->u.range->max = nullptr;
        return 0;
    }
    // The list owns the entry now, so the handle must let go of it.
    aor.release();
    return 1;
}

// True as soon as either kind inherits; null identifiers inherit nothing.
int X509v3_asid_inherits(ASIdentifiers *asid) {
    return asid != nullptr && (is_inherit(asid->asnum) || is_inherit(asid->rdi));
}

int X509v3_asid_is_canonical(ASIdentifiers *asid) {
    return asid == nullptr || (choice_is_canonical(asid->asnum) && choice_is_canonical(asid->rdi));
}

// The AS numbers are processed first. If they fail, the routing domains are untouched, while the
// first list may already have been changed.
int X509v3_asid_canonize(ASIdentifiers *asid) {
    if (asid == nullptr) return 1;
    if (!choice_canonize(asid->asnum)) return 0;
    return choice_canonize(asid->rdi);
}

// Tests whether a lies within b; both must be canonical for the answer to hold. The same object on
// both sides passes at once, but otherwise inheritance on either side gives 0, since the actual
// numbers are not known here.
int X509v3_asid_subset(ASIdentifiers *a, ASIdentifiers *b) {
    if (a == nullptr || a == b) return 1;
    if (b == nullptr) return 0;
    if (X509v3_asid_inherits(a) || X509v3_asid_inherits(b)) return 0;
    // A kind present in a must be present in b as well; a kind absent from a puts no demand on b.
    if (a->asnum != nullptr && (b->asnum == nullptr || !asid_contains(list_of(b->asnum), list_of(a->asnum)))) return 0;
    if (a->rdi != nullptr && (b->rdi == nullptr || !asid_contains(list_of(b->rdi), list_of(a->rdi)))) return 0;
    return 1;
}

int X509v3_asid_validate_path(X509_STORE_CTX *ctx) {
    if (ctx->chain == nullptr || VELNOR_sk_count(ctx->chain) <= 0 || ctx->verify_cb == nullptr) {
        ctx->error = X509_V_ERR_UNSPECIFIED;
        return 0;
    }
    return asid_validate_chain(ctx, ctx->chain, nullptr);
}

// Null identifiers pass before the chain is even looked at. With no context, the first violation
// ends the walk with 0.
int X509v3_asid_validate_resource_set(VELNOR_SK *chain, ASIdentifiers *ext, int allow_inheritance) {
    if (ext == nullptr) return 1;
    if (chain == nullptr || VELNOR_sk_count(chain) <= 0) return 0;
    // Without permission to inherit, a set that inherits in either kind is refused before the
    // chain is walked.
    if (!allow_inheritance && X509v3_asid_inherits(ext)) return 0;
    return asid_validate_chain(nullptr, chain, ext);
}

int i2r_ASIdentifiers(const X509V3_EXT_METHOD *, ASIdentifiers *asid, BIO *out, int indent) {
    return print_choice(out, asid->asnum, indent, "Autonomous System Numbers") &&
           print_choice(out, asid->rdi, indent, "Routing Domain Identifiers");
}

ASIdentifiers *v2i_ASIdentifiers(const X509V3_EXT_METHOD *, X509V3_CTX *, VELNOR_SK *values) {
    vnr::handle<ASIdentifiers, ASIdentifiers_free> asid(ASIdentifiers_new());
    if (!asid) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_X509V3_LIB, nullptr);
    for (int i = 0; i < VELNOR_sk_count(values); i++) {
        CONF_VALUE *val = static_cast<CONF_VALUE *>(VELNOR_sk_get(values, i));
        // The substitutes keep the "%s" arguments of the error messages from being null.
        const char *name = val->name != nullptr ? val->name : "<NULL>";
        const char *value = val->value != nullptr ? val->value : "<NULL>";
        int which;
        if (val->name != nullptr && !vnr_v3_name_cmp(val->name, "AS")) {
            which = V3_ASID_ASNUM;
        } else if (val->name != nullptr && !vnr_v3_name_cmp(val->name, "RDI")) {
            which = V3_ASID_RDI;
        } else {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_EXTENSION_NAME_ERROR, "name=%s, value=%s", name, value);
            return nullptr;
        }
        if (val->value == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR, nullptr);
        if (std::strcmp(val->value, "inherit") == 0) {
            // Fails if numbers were already given for this kind. The reverse order, numbers after
            // "inherit", is refused later by X509v3_asid_add_id_or_range.
            if (!X509v3_asid_add_inherit(asid.get(), which)) {
                VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_INHERITANCE, "name=%s, value=%s", name, value);
                return nullptr;
            }
            continue;
        }
        const char *v = val->value;
        // The offsets mark the parts of a range. In "10 - 20", i1 is 2, just past the first
        // number; i2 first finds the dash at 3 and then the second number at 5; i3 is 7, the end
        // of the text.
        size_t i1 = std::strspn(v, "0123456789");
        vnr::handle<ASN1_INTEGER, free_integer> min, max;
        if (v[i1] == '\0') {
            ASN1_INTEGER *n = nullptr;
            if (!X509V3_get_value_int(val, &n)) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_X509V3_LIB, nullptr);
            min.reset(n);
        } else {
            size_t i2 = i1 + std::strspn(v + i1, " \t");
            if (v[i2] != '-') {
                VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_ASNUMBER, "name=%s, value=%s", name, value);
                return nullptr;
            }
            i2++;
            i2 += std::strspn(v + i2, " \t");
            const size_t i3 = i2 + std::strspn(v + i2, "0123456789");
            // Refuses both a missing second number, as in "10-", and anything trailing, as in
            // "10-20x".
            if (i3 == i2 || v[i3] != '\0') {
                VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_ASRANGE, "name=%s, value=%s", name, value);
                return nullptr;
            }
            // The split writes a terminator at i1, so it is done on a copy and the configuration
            // entry stays unchanged. The offsets hold for the copy as well.
            vnr::handle<char, free_text> s(VNR_strdup(v));
            if (!s) return nullptr;
            s.get()[i1] = '\0';
            min.reset(s2i_ASN1_INTEGER(nullptr, s.get()));
            max.reset(s2i_ASN1_INTEGER(nullptr, s.get() + i2));
            if (!min || !max) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_X509V3_LIB, nullptr);
            // Reversed ends such as 20-10 are refused here, while equal ends are let through as a
            // range.
            if (ASN1_INTEGER_compare(min.get(), max.get()) > 0)
                VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR, nullptr);
        }
        // For a single number max is still empty, and the null it yields selects the id form.
        if (!X509v3_asid_add_id_or_range(asid.get(), which, min.get(), max.get()))
            VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_X509V3_LIB, nullptr);
        // The list took both integers, so the handles must release them or they would be freed
        // twice.
        min.release();
        max.release();
    }
    // Canonized only after the last entry, so the configuration may list numbers in any order. 3
    // followed by 1-2 ends up as 1-3, while overlapping entries make the whole conversion fail.
    if (!X509v3_asid_canonize(asid.get())) return nullptr;
    return asid.release();
}

}  // extern "C"

// Configuration text enters through v2i and printing goes through i2r, which writes to the BIO
// directly instead of building a name and value list.
const X509V3_EXT_METHOD vnr_v3_asid =
    vnr::v3_row(291, 0, ASIdentifiers_item,
                {.v2i = vnr::v3_v2i<v2i_ASIdentifiers>, .i2r = vnr::v3_i2r<i2r_ASIdentifiers>});
