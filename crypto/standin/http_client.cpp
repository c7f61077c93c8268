// Stand-in for crypto/http: the GET of a URL, which fails cleanly (the
// HTTP library's "unsupported" on the error queue) until the client exists.
//
// Owner: crypto/http/
// Layer: certificates

#include "dravik/http.h"

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

#include <cstring>

// Refuses every fetch without using its arguments, and splits URLs into separately allocated
// strings. VNR_parse_url clears the caller's outputs, has split_url mark each part as a range
// inside the URL, then copies only the parts asked for. The splitting allocates nothing, so
// cleanup matters only from the first copy on, where a scope guard frees whatever was already
// handed out unless the call reaches its end.
extern "C" BIO *VNR_HTTP_get(const char *, const char *, const char *, BIO *, BIO *, VNR_HTTP_bio_cb_t, void *, int,
                             const VELNOR_SK *, const char *, int, size_t, int) {
    VNR_RAISE_RETURN(ERR_LIB_HTTP, ERR_R_UNSUPPORTED, nullptr);
}

// The URL splitter is whole: the name-constraint check of URIs (RFC 5280
// 4.2.1.10) needs the scheme and host of a URI before the client lands.
// The HTTP reason texts come with the client, so its parse errors are
// raised with the common "passed invalid argument".
namespace {

// Each part is a half-open range [start, end) into the caller's URL or into a literal default, so
// nothing here is owned and the URL must outlive it. The null ends are placeholders: split_url
// sets them all before it returns true, and copy_part relies on that when it subtracts the
// pointers.
struct url_parts {
    const char *scheme = "", *scheme_end = nullptr;
    const char *user = "", *user_end = nullptr;
    const char *host = nullptr, *host_end = nullptr;
    const char *port = "0", *port_end = nullptr;
    const char *path = nullptr, *path_end = nullptr;
    const char *query = "", *query_end = nullptr;
    const char *frag = "", *frag_end = nullptr;
    unsigned long port_num = 0;
};

const char *first_of(const char *p, char c) { return std::strchr(p, c); }

// Finds the parts; false on a parse error (raised).
bool split_url(const char *url, bool want_query, url_parts &u) {
    const char *p = url;
    u.scheme_end = u.scheme;
    if (const char *sep = std::strstr(p, "://")) {
        if (sep == p) VNR_RAISE_RETURN(ERR_LIB_HTTP, ERR_R_PASSED_INVALID_ARGUMENT, false);
        u.scheme = p;
        u.scheme_end = sep;
        p = sep + 3;
    }
    u.user_end = u.user;
    if (const char *at = first_of(p, '@')) {
        u.user = p;
        u.user_end = at;
        p = at + 1;
    }
    u.host = p;
    // A bracketed host is taken up to its closing bracket first, because the colons inside it
    // would otherwise be read as the start of a port. The brackets stay in the host: "[::1]:80"
    // gives host "[::1]" and port "80".
    if (*p == '[') {
        const char *close = first_of(p, ']');
        if (close == nullptr) VNR_RAISE_RETURN(ERR_LIB_HTTP, ERR_R_PASSED_INVALID_ARGUMENT, false);
        p = close + 1;
    } else if (const char *c = first_of(p, ':')) {
        p = c;
    } else if (const char *s = first_of(p, '/')) {
        p = s;
    } else if (const char *q = first_of(p, '?')) {
        p = q;
    } else if (const char *h = first_of(p, '#')) {
        p = h;
    } else {
        p += std::strlen(p);
    }
    u.host_end = p;
    const bool port_given = *p == ':';
    if (port_given) u.port = ++p;
    u.port_end = u.port;
    {
        // With no port in the URL this parses the default "0", giving number 0, and p stays at the
        // end of the host. Blanks are skipped only for the number: in "h: 80" port_end stays on
        // the blank, so the delimiter check below rejects the URL.
        const char *q = u.port;
        while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r' || *q == '\f' || *q == '\v') q++;
        if (*q < '0' || *q > '9') VNR_RAISE_RETURN(ERR_LIB_HTTP, ERR_R_PASSED_INVALID_ARGUMENT, false);
        unsigned long n = 0;
        for (; *q >= '0' && *q <= '9'; q++) {
            n = n * 10 + static_cast<unsigned long>(*q - '0');
            // Checking after every digit keeps n small enough that the next multiplication cannot
            // overflow, however long the digit run is.
            if (n > 65535) VNR_RAISE_RETURN(ERR_LIB_HTTP, ERR_R_PASSED_INVALID_ARGUMENT, false);
        }
        u.port_num = n;
        while (*u.port_end >= '0' && *u.port_end <= '9') u.port_end++;
        if (port_given) p = u.port_end;
    }
    if (*p != '\0' && *p != '/' && *p != '?' && *p != '#')
        VNR_RAISE_RETURN(ERR_LIB_HTTP, ERR_R_PASSED_INVALID_ARGUMENT, false);
    u.path = p;
    u.path_end = p + std::strlen(p);
    u.query_end = u.query;
    u.frag_end = u.frag;
    const char *q = first_of(p, '?');
    if (q != nullptr && want_query) {
        u.path_end = q;
        u.query = q + 1;
        u.query_end = u.path + std::strlen(u.path);
    }
    if (const char *h = first_of(q != nullptr ? q : p, '#')) {
        if (q != nullptr && want_query) u.query_end = h;
        else u.path_end = h;
        u.frag = h + 1;
        u.frag_end = h + 1 + std::strlen(h + 1);
    }
    return true;
}

bool copy_part(char **out, const char *b, const char *e) {
    // A null out means the caller did not ask for this part, which counts as success.
    if (out == nullptr) return true;
    *out = VNR_strndup(b, static_cast<size_t>(e - b));
    return *out != nullptr;
}

}  // namespace

extern "C" int VNR_parse_url(const char *url, char **pscheme, char **puser, char **phost, char **pport,
                             int *pport_num, char **ppath, char **pquery, char **pfrag) {
    char **outs[] = {pscheme, phost, pport, puser, pquery, pfrag, ppath};
    // Done before any check, so that an early failure leaves null strings, not stale pointers.
    for (char **o : outs)
        if (o != nullptr) *o = nullptr;
    if (pport_num != nullptr) *pport_num = 0;
    if (url == nullptr) VNR_RAISE_RETURN(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER, 0);
    url_parts u;
    if (!split_url(url, pquery != nullptr, u)) return 0;
    vnr::scope_exit undo([&] {
        for (char **o : outs)
            if (o != nullptr) {
                VNR_free(*o);
                *o = nullptr;
            }
    });
    if (!copy_part(pscheme, u.scheme, u.scheme_end) || !copy_part(phost, u.host, u.host_end) ||
        !copy_part(pport, u.port, u.port_end) || !copy_part(puser, u.user, u.user_end) ||
        !copy_part(pquery, u.query, u.query_end) || !copy_part(pfrag, u.frag, u.frag_end))
        return 0;
    if (pport_num != nullptr) *pport_num = static_cast<int>(u.port_num);
    if (ppath != nullptr) {
        const size_t n = static_cast<size_t>(u.path_end - u.path);
        if (n > 0 && u.path[0] == '/') {
            *ppath = VNR_strndup(u.path, n);
        } else {
            *ppath = static_cast<char *>(VNR_alloc(n + 2));
            if (*ppath != nullptr) {
                (*ppath)[0] = '/';
                std::memcpy(*ppath + 1, u.path, n);
                (*ppath)[n + 1] = '\0';
            }
        }
        if (*ppath == nullptr) return 0;
    }
    // From here the caller owns the strings; returning without this would free them.
    undo.release();
    return 1;
}
