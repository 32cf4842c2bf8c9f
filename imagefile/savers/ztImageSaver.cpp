/*
 * The defaults for formats without strip support: each strip call reports failure.
 */
#include "imagefile/savers/ztImageSaver.h"

bool CztImageSaver::Begin(int, int, int, const CztString&) { return false; }

bool CztImageSaver::WriteRows(const CztImage*, int, const CztRect*) { return false; }

bool CztImageSaver::End() { return false; }

void DoNothing() {}
