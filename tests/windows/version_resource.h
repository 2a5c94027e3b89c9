/* Checks the version resource of a loaded tarvix DLL (its version,
 * TARVIX_DLL_VERSION_MAJOR.MINOR.PATCH.0 as its build sets it, a DLL, its own
 * file name); prints each failure and returns how many there were. */
#ifndef TARVIX_VERSION_RESOURCE_H
#define TARVIX_VERSION_RESOURCE_H

int versionResourceFailures(const char* dll);

#endif
