/*
 * Holds the Settings lock from scanReply to the releasing scanReply(nullptr), so the configuration
 * reader never restarts the shared scanner mid-reply.
 */
#include "config/web_reply_scan.h"

#include "config/scanner.h"
#include "config/settings.h"

int scanWebReply(char* reply, int (*onToken)(int token, int value, void* context), void* context) {
    lockSettings(1);
    scanReply(reply);
    int token;
    while ((token = nextToken()) != TokenEnd)
        if (onToken(token, tokenValue, context) != 0)
            break;
    scanReply(nullptr);
    lockSettings(0);
    return 0;
}
