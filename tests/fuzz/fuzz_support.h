// What the fuzz targets share: the opener every input runs in, and the
// replay driver's entry point (replay_main.cpp) that runs the targets over
// their corpus without libFuzzer.
#pragma once

#include "unit_fixture.h"

namespace vnrfuzz {

// The opener of the process, made on first use and closed at exit (before
// the leak checker looks).  The C library's allocator is installed before the
// library allocates anything: the opener's pool keeps every block on a list,
// so a block the library loses would otherwise stay reachable and no leak
// would ever be reported.  Aborts when the allocator cannot be installed.
vnrtest::UnitOpener &opener();

}  // namespace vnrfuzz
