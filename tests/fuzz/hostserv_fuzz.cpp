// Fuzzes the reader of host:service texts.  The first byte picks which part a
// lone name is, the rest (up to its first NUL) is the text.  What is read
// must lie in the text: each part is a piece of it, and the service holds no
// colon.  A text without brackets and with one colon splits at that colon.

#include "fuzz_support.h"

#include "dravik/bio_socket.h"
#include "dravik/crypto.h"
#include "dravik/err.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The part as it stands in the text: an empty part and "*" read as none.
bool part_of(const std::string &text, const char *part) {
    return part == nullptr || (part[0] != '\0' && text.find(part) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1 || size > 1024) return 0;
    const int prio = (data[0] & 1) ? BIO_PARSE_PRIO_SERV : BIO_PARSE_PRIO_HOST;
    const std::string text(reinterpret_cast<const char *>(data + 1),
                           strnlen(reinterpret_cast<const char *>(data + 1), size - 1));
    char *host = nullptr, *service = nullptr;
    if (BIO_parse_hostserv(text.c_str(), &host, &service, prio) == 1) {
        check(part_of(text, host) && part_of(text, service));
        check(service == nullptr || std::strchr(service, ':') == nullptr);
        const size_t colon = text.find(':');
        if (!text.empty() && text[0] != '[' && colon != std::string::npos) {
            const std::string h = text.substr(0, colon), s = text.substr(colon + 1);
            check(h.empty() || h == "*" ? host == nullptr : host != nullptr && h == host);
            check(s.empty() || s == "*" ? service == nullptr : service != nullptr && s == service);
        }
    }
    CRYPTO_dealloc(host, __FILE__, __LINE__);
    CRYPTO_dealloc(service, __FILE__, __LINE__);
    ERR_clear_queue();
    return 0;
}
