#pragma once
// Positions and sizes on the receiver's screen, in pixels; x grows to the right, y downwards.

class ePoint {
  public:
    ePoint() = default;
    ePoint(int x, int y) : xValue(x), yValue(y) {}
    int x() const { return xValue; }
    int y() const { return yValue; }

  private:
    int xValue = 0, yValue = 0;
};

class eSize {
  public:
    eSize() = default;
    eSize(int width, int height) : widthValue(width), heightValue(height) {}
    int width() const { return widthValue; }
    int height() const { return heightValue; }

  private:
    int widthValue = 0, heightValue = 0;
};

// A rectangle: its top left corner and its size; right() and bottom() lie just outside it.
class eRect {
  public:
    eRect() = default;
    eRect(ePoint origin, eSize size) : topLeft(origin), extent(size) {}
    int left() const { return topLeft.x(); }
    int top() const { return topLeft.y(); }
    int width() const { return extent.width(); }
    int height() const { return extent.height(); }
    int right() const { return left() + width(); }
    int bottom() const { return top() + height(); }
    ePoint origin() const { return topLeft; }
    eSize size() const { return extent; }
    bool isEmpty() const { return width() <= 0 || height() <= 0; }

  private:
    ePoint topLeft;
    eSize extent;
};
