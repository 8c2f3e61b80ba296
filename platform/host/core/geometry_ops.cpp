/*
 * Half-open rectangle arithmetic: every function reads edges through left, top, right and bottom,
 * where right and bottom lie just outside, so rectangles that merely touch neither intersect nor
 * overlap.
 */
#include "platform/host/core/geometry_ops.h"

#include <algorithm>

namespace host {

eRect intersection(const eRect& a, const eRect& b) {
    int left = std::max(a.left(), b.left()), top = std::max(a.top(), b.top());
    int right = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
    // Rectangles that only touch, e.g. a ending at right 10 and b starting at left 10, give right
    // == left and so the empty rectangle.
    if (right <= left || bottom <= top)
        return eRect();
    return eRect(ePoint(left, top), eSize(right - left, bottom - top));
}

eRect boundingBox(const eRect& a, const eRect& b) {
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    int left = std::min(a.left(), b.left()), top = std::min(a.top(), b.top());
    int right = std::max(a.right(), b.right()), bottom = std::max(a.bottom(), b.bottom());
    return eRect(ePoint(left, top), eSize(right - left, bottom - top));
}

bool contains(const eRect& r, int x, int y) {
    return x >= r.left() && x < r.right() && y >= r.top() && y < r.bottom();
}

bool overlapsVertically(const eRect& a, const eRect& b) {
    return a.top() < b.bottom() && b.top() < a.bottom();
}

} // namespace host
