#pragma once
// Rectangle arithmetic for the host's drawing.

#include "platform/host/geometry.h"

namespace host {

eRect intersection(const eRect& a, const eRect& b);
// The smallest rectangle holding both; an empty one adds nothing.
eRect boundingBox(const eRect& a, const eRect& b);
bool contains(const eRect& r, int x, int y);
bool overlapsVertically(const eRect& a, const eRect& b);

} // namespace host
