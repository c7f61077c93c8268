// Child providers: the mirrors, in a child context, of the providers
// activated in its parent.
#pragma once

#include "dravik/core.h"

int vnr_provider_init_as_child(VNR_LIB_CTX *ctx, const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in);
void vnr_provider_deinit_child(VNR_LIB_CTX *ctx);
int vnr_provider_up_ref_parent(VNR_PROVIDER *prov, int activate);
int vnr_provider_free_parent(VNR_PROVIDER *prov, int deactivate);
int vnr_child_provider_init(const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in, const VNR_DISPATCH **out,
                            void **provctx);
// The front end's setting of a context's default properties (mirrored: as a
// parent's, which the child's own setting overrides), which the front end
// registers at start-up so that a child takes its parent's.
using vnr_child_default_properties_fn = int (*)(VNR_LIB_CTX *ctx, const char *propq, int loadconfig, int mirrored);
void vnr_provider_child_set_default_properties(vnr_child_default_properties_fn fn);
void *vnr_child_provider_part_new(VNR_LIB_CTX *ctx);
void vnr_child_provider_part_free(void *part);
