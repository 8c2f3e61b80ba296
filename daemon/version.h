#pragma once
// The daemon's identity as it appears in traces, the banner, the scripts and the usage text.

#define QUILP_VERSION "0.42"
#define QUILP_BUILD_DATE "Jul 12 2006"
// Begins with a space: the banner and the script comment print it right after other text.
#define QUILP_VERSION_TEXT " quilp_text version " QUILP_VERSION
