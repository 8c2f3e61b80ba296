#pragma once
// The plug-in's two string helpers: strings owned by an object are heap copies, replaced whole.

// Frees the string in *slot (if any) and stores a heap copy of text there (null for a null
// text); returns the new copy.
char* replace(char** slot, const char* text);

// Removes the trailing bytes of value 32 or less (blanks, line ends, other control bytes).
void trim(char* text);
