#pragma once
// The update server's name, looked up within the version query's budget. A name lookup can
// block far longer than the GUI host may be blocked (a resolver that does not answer), so it
// runs on a thread of its own; when the budget is used up the query goes on without it, and the
// thread ends by itself once the resolver returns.

#include <netdb.h>
#include <netinet/in.h>

enum class LookupResult { found, failed, timedOut };

// The resolver: getaddrinfo, or a stand-in that tests slow down.
using Resolver = int (*)(const char* host, const char* service, const struct addrinfo* hints,
                         struct addrinfo** found);

// The host's first IPv4 address, in address (port 0), within budgetMs milliseconds.
LookupResult lookup_ipv4(const char* host, int budgetMs, sockaddr_in& address,
                         Resolver resolver = getaddrinfo);
