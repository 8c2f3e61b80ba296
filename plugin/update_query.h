#pragma once
// The version query's pieces: where the update server is, the request, and the answer in what
// the server sends back. The answer is whatever text stands from a "Late" up to the next "!";
// nothing else of the reply (status, headers, length) is looked at.

#include <cstddef>

// The whole query (name lookup, connection and answer) may take this long; the GUI host is
// blocked meanwhile.
constexpr int answerBudgetMs = 5000;
// The request, and the bytes received while looking for the answer, fit in this many bytes.
constexpr size_t queryBufferSize = 8192;

struct UpdateServerAddress {
    char host[256];
    int port;
};

// The built-in server, or QUILP_UPDATE_SERVER ("HOST" or "HOST:PORT") when it is set: tests and
// the receiver emulator point the query at a server of their own.
void update_server_address(UpdateServerAddress& address);

// Formats the GET request for "/quilp_text.php" with the Host, Referer and User-Agent headers
// into buffer and returns its length. Control bytes (a carriage return or line feed would start a
// header of its own) are left out of the texts, and the referer and agent are cut when needed so
// that the request always ends with its empty line.
size_t format_query(char* buffer, size_t size, const char* host, const char* referer,
                    const char* agent);

// The answer within received bytes, or null; its length in *answerLength.
const char* find_answer(const char* data, size_t length, size_t* answerLength);

// Reads from a connected socket until the answer has come (returned as a heap copy) or, with
// null, until the budget is used up, the server closes the connection, or the buffer is full.
char* receive_answer(int socket, int budgetMs);
