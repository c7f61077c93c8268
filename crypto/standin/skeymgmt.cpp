// Stand-in for the symmetric key managers (see internal/skeymgmt.h):
// only the layout of the opaque symmetric key record, which the provider
// ciphers read when they are initialised with an opaque key.  Nothing makes
// such a record yet.
//
// Owner: providers/implementations/skeymgmt/

#include "internal/skeymgmt.h"

static_assert(sizeof(PROV_SKEY) > 0);
