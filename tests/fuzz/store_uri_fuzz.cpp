// Fuzzes the URI handling of store sessions: the input up to its first NUL
// is the URI.  A recording loader is registered under "file", "rec", "c" and
// the empty scheme (so no provider loader ever reads a real file), records
// every open it is asked for and returns one name, the URI, per session
// (registered afresh for each input);
// its open for "file" fails when the URI's first byte is odd.  The oracle
// computes the candidate schemes on its own (RFC 3986 section 3.1: the
// text before the first ':' of the first 255 bytes; "file" first unless
// that scheme is "file" or is followed by "//") and checks that exactly
// the registered candidates were asked, in order, up to the first that
// opened; that a session opens exactly then and leaves no error entry; and
// that it yields the URI once, then its end.

#include "fuzz_support.h"

#include "dravik/crypto.h"
#include "dravik/err.h"
#include "dravik/store.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct recorder {
    std::vector<std::string> asked;  // scheme per open
    bool file_fails = false;
};
recorder *g_rec = nullptr;  // the harness's own; the library keeps none

struct session {
    std::string uri;
    bool done = false;
};

VNR_STORE_LOADER_CTX *rec_open(const VNR_STORE_LOADER *loader, const char *uri, const UI_METHOD *, void *) {
    const std::string scheme = VNR_STORE_LOADER_get0_scheme(loader);
    g_rec->asked.push_back(scheme);
    if (scheme == "file" && g_rec->file_fails) return nullptr;
    auto *s = new session{uri, false};
    return reinterpret_cast<VNR_STORE_LOADER_CTX *>(s);
}

VNR_STORE_INFO *rec_load(VNR_STORE_LOADER_CTX *ctx, const UI_METHOD *, void *) {
    auto *s = reinterpret_cast<session *>(ctx);
    if (s->done) return nullptr;
    s->done = true;
    char *copy = static_cast<char *>(CRYPTO_alloc(s->uri.size() + 1, __FILE__, __LINE__));
    std::memcpy(copy, s->uri.c_str(), s->uri.size() + 1);
    return VNR_STORE_INFO_new_NAME(copy);
}

int rec_eof(VNR_STORE_LOADER_CTX *ctx) { return reinterpret_cast<session *>(ctx)->done ? 1 : 0; }
int rec_error(VNR_STORE_LOADER_CTX *) { return 0; }
int rec_close(VNR_STORE_LOADER_CTX *ctx) {
    delete reinterpret_cast<session *>(ctx);
    return 1;
}

const char *const kSchemes[] = {"file", "rec", "c", ""};

void register_all() {
    for (const char *scheme : kSchemes) {
        VNR_STORE_LOADER *l = VNR_STORE_LOADER_new(nullptr, scheme);
        VNR_STORE_LOADER_set_open(l, rec_open);
        VNR_STORE_LOADER_set_load(l, rec_load);
        VNR_STORE_LOADER_set_eof(l, rec_eof);
        VNR_STORE_LOADER_set_error(l, rec_error);
        VNR_STORE_LOADER_set_close(l, rec_close);
        vnrfuzz::check(VNR_STORE_register_loader(l) == 1, "the recording loader registers");
    }
}

void unregister_all() {
    for (const char *scheme : kSchemes) VNR_STORE_LOADER_free(VNR_STORE_unregister_loader(scheme));
}

bool registered(const std::string &s) {
    for (const char *k : kSchemes)
        if (s == k) return true;
    return false;
}

bool equal_nocase(const std::string &a, const char *b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

std::vector<std::string> candidates(const std::string &uri) {
    const std::string copy = uri.substr(0, 255);
    const size_t colon = copy.find(':');
    if (colon == std::string::npos) return {"file"};
    const std::string scheme = copy.substr(0, colon);
    if (equal_nocase(scheme, "file")) return {"file"};
    if (copy.compare(colon + 1, 2, "//") == 0) return {scheme};
    return {"file", scheme};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    // The loaders are registered for each input and freed after it, so
    // none is left when the opener closes.
    static recorder rec;
    g_rec = &rec;
    register_all();
    const std::string uri(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    rec.asked.clear();
    rec.file_fails = size > 0 && (data[0] & 1) != 0;

    std::vector<std::string> expected;
    bool opens = false;
    for (const std::string &c : candidates(uri)) {
        if (!registered(c)) continue;
        expected.push_back(c);
        if (c != "file" || !rec.file_fails) {
            opens = true;
            break;
        }
    }

    ERR_clear_queue();
    VNR_STORE_CTX *ctx = VNR_STORE_open(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
    vnrfuzz::check(rec.asked == expected, "the registered candidates are asked in order");
    vnrfuzz::check((ctx != nullptr) == opens, "a session opens exactly when a candidate opens");
    if (ctx != nullptr) {
        vnrfuzz::check(ERR_peek_oldest_code() == 0, "an opened session leaves no error entry");
        vnrfuzz::check(VNR_STORE_eof(ctx) == 0, "a new session is not at its end");
        VNR_STORE_INFO *info = VNR_STORE_load(ctx);
        vnrfuzz::check(info != nullptr && VNR_STORE_INFO_get_type(info) == VNR_STORE_INFO_NAME &&
                           uri == VNR_STORE_INFO_get0_NAME(info),
                       "the loader gets the whole URI");
        VNR_STORE_INFO_free(info);
        vnrfuzz::check(VNR_STORE_load(ctx) == nullptr && VNR_STORE_eof(ctx) == 1, "then the end");
        vnrfuzz::check(VNR_STORE_close_and_free(ctx) == 1, "the session closes");
    } else if (expected.size() < candidates(uri).size()) {
        // A scheme no loader is registered for went to the provider fetch.
        vnrfuzz::check(ERR_peek_oldest_code() != 0, "a failed fetch says why");
    }
    unregister_all();
    ERR_clear_queue();
    return 0;
}
