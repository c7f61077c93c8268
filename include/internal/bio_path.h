// The status of a path as the DOS reports it: whether it names a file, a
// directory or nothing that can be had (with the error number that stands
// for the DOS's reason).  The configuration's includes and the "file" store
// loader ask it before they open a path.
#pragma once

enum class vnr_path_kind { missing, file, directory };

// The kind of path; for a missing one *err receives the error number.
vnr_path_kind vnr_path_status(const char *path, int *err);
