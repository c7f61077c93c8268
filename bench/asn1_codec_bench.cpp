// The template codec: decoding and re-encoding a nested structure of a few
// kilobytes, typed and as a generic SEQUENCE OF ANY; and a certificate
// decoded as SEQUENCE OF ANY beside Botan's BER decoder walking the same
// bytes (its top-level elements taken as objects), with the ratio.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/asn1t.h"
#include "internal/asn1_item.h"
#include "internal/mem.h"

#include <benchmark/benchmark.h>

#include <botan/ber_dec.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Entry ::= SEQUENCE { id OBJECT IDENTIFIER, serial INTEGER, value [0] EXPLICIT OCTET STRING,
//                      names SET OF UTF8String }
struct BenchEntry {
    // These pointers are filled through the template below, which names each member by field name.
    // A member added here needs a matching template line, or decoding, encoding and release will
    // pass over it.
    ASN1_OBJECT *id;
    ASN1_INTEGER *serial;
    ASN1_OCTET_STRING *value;
    // Holds ASN1_UTF8STRING elements, as the SET OF line of the template declares; the stack type
    // itself does not say so.
    VELNOR_SK *names;
};
const ASN1_ITEM_DESC *BenchEntry_item(void);
// The order of the lines is the order of the fields in the encoding. The 0 on the value line is
// the number of its explicit tag, which wraps the OCTET STRING in an outer header of its own.
VNR_ASN1_SEQUENCE(BenchEntry) = {
    VNR_ASN1_FIELD(BenchEntry, id, ASN1_OBJECT),
    VNR_ASN1_FIELD(BenchEntry, serial, ASN1_INTEGER),
    VNR_ASN1_EXP(BenchEntry, value, ASN1_OCTET_STRING, 0),
    VNR_ASN1_SET_OF(BenchEntry, names, ASN1_UTF8STRING),
};
VNR_ASN1_SEQUENCE_END(BenchEntry)

// Doc ::= SEQUENCE { version INTEGER, entries SEQUENCE OF Entry }
struct BenchDoc {
    ASN1_INTEGER *version;
    VELNOR_SK *entries;
};
const ASN1_ITEM_DESC *BenchDoc_item(void);
VNR_ASN1_SEQUENCE(BenchDoc) = {
    VNR_ASN1_FIELD(BenchDoc, version, ASN1_INTEGER),
    VNR_ASN1_SEQUENCE_OF(BenchDoc, entries, BenchEntry),
};
VNR_ASN1_SEQUENCE_END(BenchDoc)

namespace {

// A document of `n` entries, encoded.
std::vector<unsigned char> make_doc(int n) {
    // Creating the item also creates its members, which is why version and entries can be used
    // below without being allocated first.
    auto *doc = reinterpret_cast<BenchDoc *>(ASN1_item_create(BenchDoc_item()));
    ASN1_INTEGER_assign_long(doc->version, 2);
    unsigned char bytes[32];
    for (int i = 0; i < n; ++i) {
        auto *e = reinterpret_cast<BenchEntry *>(ASN1_item_create(BenchEntry_item()));
        // The new entry already has an object in id; it is freed before the pointer is
        // overwritten, otherwise it would leak.
        ASN1_OBJECT_free(e->id);
        // The 1 accepts dotted numbers only and skips the name lookup. Entry 3 gets
        // 1.3.6.1.4.1.99999.3; up to entry 127 the last arc takes one byte.
        e->id = OBJ_txt2obj(("1.3.6.1.4.1.99999." + std::to_string(i)).c_str(), 1);
        // Entry 0 gets 7, one content byte; entries 1 to 63 get 100007 to 6300007, three bytes
        // each. With 64 entries the first therefore takes 77 bytes and the others 79, and the
        // whole document 5065.
        ASN1_INTEGER_assign_long(e->serial, 100000L * i + 7);
        // The cast wraps modulo 256: entry 1 holds 7 to 38, while entry 36 starts at 252 and runs
        // over to 27.
        for (int k = 0; k < 32; ++k) bytes[k] = static_cast<unsigned char>(i * 7 + k);
        ASN1_STRING_set(e->value, bytes, sizeof bytes);
        // The names are not appended in DER order. DER sorts a SET OF by encoded bytes, and the
        // length byte comes before the text, so the sorted order is alpha, delta, charlie.
        for (const char *name : {"delta", "alpha", "charlie"}) {
            ASN1_UTF8STRING *s = ASN1_UTF8STRING_new();
            ASN1_STRING_set(s, name, -1);
            // From here the string belongs to the entry's stack, and below the entry belongs to
            // the document. Neither is freed singly; the release at the end takes the whole tree.
            VELNOR_sk_append(e->names, s);
        }
        VELNOR_sk_append(doc->entries, e);
    }
    // A null pointer asks the encoder to allocate the output, so the bytes are copied into the
    // vector before the buffer is freed.
    unsigned char *der = nullptr;
    int len = ASN1_item_encode(reinterpret_cast<ASN1_VALUE *>(doc), &der, BenchDoc_item());
    std::vector<unsigned char> out(der, der + len);
    VNR_free(der);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(doc), BenchDoc_item());
    return out;
}

// The argument is the number of entries. Building the document is not timed, but releasing the
// decoded tree is, so the figure covers allocation and freeing as well as parsing.
void BM_DecodeTyped(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    std::vector<unsigned char> der = make_doc(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The decoder moves p past what it has read, so each pass needs a fresh pointer to the
        // start.
        const unsigned char *p = der.data();
        ASN1_VALUE *v = ASN1_item_decode(nullptr, &p, static_cast<long>(der.size()), BenchDoc_item());
        benchmark::DoNotOptimize(v);
        ASN1_item_release(v, BenchDoc_item());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(der.size()));
    state.counters["bytes"] = static_cast<double>(der.size());
}
BENCHMARK(BM_DecodeTyped)->Arg(16)->Arg(64);

// The tree is decoded once before the loop, leaving only the encoding and the freeing of its
// output in the timing.
void BM_EncodeTyped(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    std::vector<unsigned char> der = make_doc(static_cast<int>(state.range(0)));
    const unsigned char *p = der.data();
    ASN1_VALUE *v = ASN1_item_decode(nullptr, &p, static_cast<long>(der.size()), BenchDoc_item());
    for (auto _ : state) {
        // Must be null again on each pass; a pointer left from the last pass would refer to freed
        // memory and be taken as a buffer to write to.
        unsigned char *out = nullptr;
        int n = ASN1_item_encode(v, &out, BenchDoc_item());
        benchmark::DoNotOptimize(n);
        VNR_free(out);
    }
    ASN1_item_release(v, BenchDoc_item());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(der.size()));
}
BENCHMARK(BM_EncodeTyped)->Arg(16)->Arg(64);

// Only the outer SEQUENCE is split into elements. BenchDoc has two, version and entries, so the
// stack holds two elements however many entries the document has, and most of the bytes sit in the
// second.
void BM_GenericRoundTrip(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    std::vector<unsigned char> der = make_doc(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const unsigned char *p = der.data();
        ASN1_SEQUENCE_ANY *sk = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
        unsigned char *out = nullptr;
        int n = i2d_ASN1_SEQUENCE_ANY(sk, &out);
        benchmark::DoNotOptimize(n);
        VNR_free(out);
        ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(sk), ASN1_SEQUENCE_ANY_item());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(der.size()));
}
BENCHMARK(BM_GenericRoundTrip)->Arg(64);

// A file that cannot be opened gives an empty vector, not an error; both callers test for that
// before they start timing.
std::vector<unsigned char> certificate() {
    std::ifstream f(VNR_BENCH_CERT, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void BM_CertificateAsSequenceOfAny(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    std::vector<unsigned char> der = certificate();
    if (der.empty()) return state.SkipWithError("no certificate");
    for (auto _ : state) {
        const unsigned char *p = der.data();
        ASN1_SEQUENCE_ANY *sk = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
        // Nothing was decoded, so there is nothing to release before leaving the loop.
        if (!sk) return state.SkipWithError("not decoded");
        ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(sk), ASN1_SEQUENCE_ANY_item());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(der.size()));
}
BENCHMARK(BM_CertificateAsSequenceOfAny);

void BM_BotanBerWalkCertificate(benchmark::State &state) {
    std::vector<unsigned char> der = certificate();
    if (der.empty()) return state.SkipWithError("no certificate");
    for (auto _ : state) {
        Botan::BER_Decoder dec(der.data(), der.size());
        // Steps inside the outer SEQUENCE, so that the loop below sees its elements and not the
        // certificate as one object. It does not descend further, which matches the depth of the
        // decode it is compared with.
        Botan::BER_Decoder seq = dec.start_cons(Botan::SEQUENCE);
        size_t n = 0;
        while (seq.more_items()) {
            Botan::BER_Object obj = seq.get_next_object();
            // Summing the lengths gives the walk a result that can be kept alive, so the compiler
            // cannot drop it.
            n += obj.length();
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(der.size()));
}
BENCHMARK(BM_BotanBerWalkCertificate);
// The two names must be spelled exactly like the registered functions, ours first; the last number
// is the target for the ratio of their times.
VNR_BENCH_PAIR("certificate as SEQUENCE OF ANY / Botan BER walk", "BM_CertificateAsSequenceOfAny",
               "BM_BotanBerWalkCertificate", 1.0);

}  // namespace

VNR_BENCH_RATIO_MAIN();
