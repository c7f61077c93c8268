// A stand-in for a key manager's import function, for the tests of the
// key ASN.1 methods' export: it keeps what it was given.
#pragma once

#include "dravik/params.h"

namespace vnrtest {

struct Received {
    int calls = 0, selection = 0;
    VNR_PARAM *params = nullptr;
    Received() = default;
    Received(const Received &) = delete;
    Received &operator=(const Received &) = delete;
    ~Received() { VNR_PARAM_release(params); }
};

// The import function: keydata is a Received.
inline int recording_import(void *keydata, int selection, const VNR_PARAM params[]) {
    auto *r = static_cast<Received *>(keydata);
    r->calls++;
    r->selection = selection;
    VNR_PARAM_release(r->params);
    r->params = VNR_PARAM_dup(params);
    return 1;
}

}  // namespace vnrtest
