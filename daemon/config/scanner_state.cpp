#include "config/scanner.h"

// The scanner's results live outside the generated code so that every user sees one definition.
int tokenValue = 0;
const char* tokenText = "";
int lineNumber = 1;
