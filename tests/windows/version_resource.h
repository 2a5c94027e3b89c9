/* Checks the version resource of a loaded tarvix DLL (1.0.0.0, a DLL, its
 * own file name); prints each failure and returns how many there were. */
#ifndef TARVIX_VERSION_RESOURCE_H
#define TARVIX_VERSION_RESOURCE_H

int versionResourceFailures(const char* dll);

#endif
