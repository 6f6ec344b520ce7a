/*
 * The shared options, starting at their defaults, and the initially empty program name.
 */
#include "options.h"

OPTIONS Opt = OPT_DEFAULTS;
char szProgName[CCHPROGNAME];
