// Fuzzes the built-in DER decoders of keys: the first byte picks one of the
// default provider's DER decoder rows (a key type and structure, or the
// SubjectPublicKeyInfo decoder that names the key type), the second a
// selection; the rest is decoded through the row's dispatch table from a
// core transport, and a decoded key is loaded through its key manager and
// compared with itself.  A decoder must refuse what it cannot read, never
// crash, leak or read out of bounds.

#include "fuzz_support.h"

#include "decoder_harness.h"

#include "dravik/err.h"

namespace {

constexpr int kSelections[] = {0, 0x01, 0x02, 0x03, 0x04, 0x80, 0x84, 0x87};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 2) return 0;
    VNR_PROVIDER *prov = VNR_PROVIDER_load(nullptr, "default");
    vnrfuzz::check(prov != nullptr, "the default provider loads");
    std::vector<d2k::row> rows;
    for (d2k::row &r : d2k::decoder_rows(prov)) {
        if (r.props.find("input=der") != std::string::npos) rows.push_back(r);
    }
    vnrfuzz::check(!rows.empty(), "the default provider offers DER decoders");
    const d2k::row &r = rows[data[0] % rows.size()];
    const int selection = kSelections[data[1] % (sizeof kSelections / sizeof kSelections[0])];
    {
        d2k::outcome out;
        d2k::run(out, r.fns, VNR_PROVIDER_get_ctx(prov), nullptr, data + 2, size - 2, selection);
        vnrfuzz::check(out.ret == 0 || out.ret == 1, "decode gives 0 or 1");
        if (out.pkey != nullptr) vnrfuzz::check(EVP_PKEY_eq(out.pkey, out.pkey) == 1, "a decoded key equals itself");
    }
    ERR_clear_queue();
    VNR_PROVIDER_unload(prov);
    return 0;
}
