#pragma once
// The receiver box and its software image, as the version query reports them, and the query
// itself: one per plug-in call, which keeps the update server's answer for the rest of the call.

#include "plugin/update_query.h"

#include <cstdio>

class version {
  public:
    // Placeholders, then "/proc/bus/dreambox" and "/.version" (or "/etc/image-version").
    version();
    ~version();
    version(const version&) = delete;
    version& operator=(const version&) = delete;

    // type, nim, rev and vers joined by "-".
    char* get_version();
    // comment and creator joined by "::".
    char* get_browser();
    // The update server's answer to a query with these referer and agent texts, or null. Once
    // an answer came, it is returned again without a new query. The whole query, name lookup
    // and connection included, ends within budgetMs.
    char* next_version(const char* referer, const char* agent, int budgetMs = answerBudgetMs);

    // The parsers of the box's and the image's files, over an open file.
    void read_box(FILE* file);
    void read_image(FILE* file);

  private:
    char* vers;
    char* comment;
    char* creator;
    char* browser = nullptr;
    char* answer = nullptr;
    char* type;
    char* rev;
    char* nim;
    char* ident = nullptr;
};
