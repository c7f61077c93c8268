#include "slh_dsa_test_util.h"
#include "test_helpers.h"
