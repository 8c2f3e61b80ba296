#pragma once
// The one entry to the configuration scanner for the web interface's replies. The scanner is
// shared with the configuration reader; the Settings lock keeps the two apart.

// Scans reply in place (it needs one spare writable byte after its NUL) and calls onToken with
// each token code and tokenValue until onToken returns non-zero or the input ends; the end of
// input itself is not passed on. Returns 0.
int scanWebReply(char* reply, int (*onToken)(int token, int value, void* context), void* context);
