// The default provider's tables of the key operations: the build generates
// them from the rows of the key managers, signatures, key exchanges, key
// encapsulations, asymmetric ciphers and symmetric key managers (on the key
// layer, like their dispatch tables), and this start-up hook registers them
// with the default provider, whose query answers from what was registered.

#include "dravik/init.h"
#include "internal/init_hook_table.h"
#include "prov/providercommon.h"
#include "tables/asym_cipher.h"
#include "tables/kem.h"
#include "tables/keyexch.h"
#include "tables/keymgmt.h"
#include "tables/signature.h"
#include "tables/skeymgmt.h"

int vnr_keys_register_default_tables(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    // Once, in the base step; the tables are constant.
    if (opts & VELNOR_INIT_BASE_ONLY) {
        vnr_prov_register_default_key_table(VNR_PROV_OP_KEYMGMT, vnr_default_keymgmt);
        vnr_prov_register_default_key_table(VNR_PROV_OP_KEYEXCH, vnr_default_keyexch);
        vnr_prov_register_default_key_table(VNR_PROV_OP_SIGNATURE, vnr_default_signature);
        vnr_prov_register_default_key_table(VNR_PROV_OP_ASYM_CIPHER, vnr_default_asym_cipher);
        vnr_prov_register_default_key_table(VNR_PROV_OP_KEM, vnr_default_kem);
        vnr_prov_register_default_key_table(VNR_PROV_OP_SKEYMGMT, vnr_default_skeymgmt);
    }
    return 1;
}
