#pragma once

#include "foundation/ztString.h"

// Whole-file gzip compression (level 6, on every core; one standard gzip member) and expansion. Every read,
// write and close is checked; the target is written beside itself and replaces the old target only when all
// of it succeeded, so a false result never leaves a partial or emptied target. Expansion copies a file that
// is not gzip data unchanged, and fails on a damaged or cut-off gzip stream.
bool ZtGzipFile(const CztString& source, const CztString& target);
bool ZtGunzipFile(const CztString& source, const CztString& target);
