// Stand-in for crypto/store: the store framework's shutdown step, which has
// nothing to release yet, and sessions that cannot be opened (no store
// loader is registered), so the certificate store's URI lookup fails
// cleanly: opening raises "unsupported" under the store library, and the
// rest have no session, object or criterion to work on.
//
// Owner: crypto/store/
// Layer: certificates

#include "dravik/store.h"

#include "dravik/err.h"
#include "internal/err.h"
#include "internal/init_hook_table.h"

void vnr_store_cleanup(void) {}

extern "C" {

VNR_STORE_CTX *VNR_STORE_open_ex(const char *, VNR_LIB_CTX *, const char *, const UI_METHOD *, void *,
                                 const VNR_PARAM[], VNR_STORE_post_process_info_fn, void *) {
    VNR_RAISE_RETURN(ERR_LIB_STORE, ERR_R_UNSUPPORTED, nullptr);
}

int VNR_STORE_find(VNR_STORE_CTX *, const VNR_STORE_SEARCH *) { return 0; }
VNR_STORE_INFO *VNR_STORE_load(VNR_STORE_CTX *) { return nullptr; }
int VNR_STORE_eof(VNR_STORE_CTX *) { return 1; }
int VNR_STORE_close_and_free(VNR_STORE_CTX *) { return 1; }

int VNR_STORE_INFO_get_type(const VNR_STORE_INFO *) { return 0; }
const char *VNR_STORE_INFO_get0_NAME(const VNR_STORE_INFO *) { return nullptr; }
X509 *VNR_STORE_INFO_get0_CERT(const VNR_STORE_INFO *) { return nullptr; }
X509_CRL *VNR_STORE_INFO_get0_CRL(const VNR_STORE_INFO *) { return nullptr; }
void VNR_STORE_INFO_free(VNR_STORE_INFO *) {}

VNR_STORE_SEARCH *VNR_STORE_SEARCH_by_name(X509_NAME *) { return nullptr; }
void VNR_STORE_SEARCH_free(VNR_STORE_SEARCH *) {}

}  // extern "C"
