/*
 * publish swaps a strdup copy into current and pushes the replaced copy onto a list only the
 * writer touches. The destructor frees the current copy and every retired one.
 */
#include "base/shared_value.h"

#include <cstdlib>
#include <cstring>

void SharedString::publish(const char* text) {
    char* copy = text ? strdup(text) : nullptr;
    // The acq_rel exchange pairs with the acquire load in get, so a reader that sees the new
    // pointer also sees the copied bytes.
    char* old = current.exchange(copy, std::memory_order_acq_rel);
    if (old)
        retired = new Retired{retired, old};
}

SharedString::~SharedString() {
    free(current.load(std::memory_order_relaxed));
    while (retired) {
        Retired* next = retired->next;
        free(retired->text);
        delete retired;
        retired = next;
    }
}
