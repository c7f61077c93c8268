// Tests of the key manager: being written.
#include <gtest/gtest.h>
