#include "support/screen_text.h"

#include "display/font_loader.h"
#include "font/glyph_cell.h"
#include "font/glyph_text.h"

#include <map>
#include <utility>

namespace testing_support {

namespace {

constexpr int blank = 32;
constexpr int firstMark = 129, lastMark = 143, cedilla = 27;

using Picture = std::vector<uint32_t>;

// Rows are 23.04 lines apart and cells 24 high, so the next row overwrites a cell's last line
// (and a double-height cell's last two lines). Those lines are the glyphs' empty bottom row and
// are left out of the comparison.
int comparedLines(bool tall) {
    return tall ? 46 : 23;
}

// Every picture a cell can show at one height and width, mapped to its glyph pair. Plain glyphs
// come first, so that a picture two glyphs share when the cell cuts their right edge reads as the
// plain one.
class GlyphPictures {
  public:
    GlyphPictures(bool tall, int width) {
        uint32_t mask = 0;
        for (int i = 0; i < width; ++i)
            mask |= glyphPixelBit(i);
        auto add = [&](int glyph, int overlay) {
            int lines = comparedLines(tall);
            const uint16_t* g = tall ? tallGlyphRows(glyph) : glyphRows(glyph);
            const uint16_t* o = tall ? tallGlyphRows(overlay) : glyphRows(overlay);
            Picture picture(lines);
            for (int j = 0; j < lines; ++j)
                picture[j] = (g[j] | o[j]) & mask;
            pictures.emplace(std::move(picture), std::make_pair(glyph, overlay));
        };
        for (int glyph = 32; glyph < 127; ++glyph)
            add(glyph, blank);
        for (int glyph = 0; glyph < glyphCount; ++glyph)
            add(glyph, blank);
        for (int letter = 33; letter < 127; ++letter) {
            for (int mark = firstMark; mark <= lastMark; ++mark)
                add(letter, mark);
            add(letter, cedilla);
        }
    }
    const std::pair<int, int>* find(const Picture& picture) const {
        auto found = pictures.find(picture);
        return found == pictures.end() ? nullptr : &found->second;
    }

  private:
    std::map<Picture, std::pair<int, int>> pictures;
};

const GlyphPictures& picturesFor(bool tall, int width) {
    static std::map<std::pair<bool, int>, GlyphPictures> cache;
    auto key = std::make_pair(tall, width);
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.emplace(key, GlyphPictures(tall, width)).first;
    return found->second;
}

struct Cell {
    std::string text = " ";
    bool tall = false;
    int foreground = -1;
};

class Reader {
  public:
    Reader(const uint8_t* s, int x, int y) : screen(s), xres(x), yres(y) {}

    // A boxed cell paints its whole area: its two leftmost pixel columns are background on
    // every line, and its glyph pixels (and a black outline, if any) stand on that background.
    Cell read(int x0, int y0, int width) const {
        Cell cell;
        if (x0 < 0 || x0 + width > xres || y0 < 0)
            return cell;
        uint8_t background = at(x0, y0);
        bool painted = false;
        for (int lines : {48, 24}) {
            if (y0 + lines > yres || !edgeIs(x0, y0, lines, background))
                continue;
            int foreground = foregroundOf(x0, y0, width, lines, background);
            if (foreground < 0)
                return cell; // a boxed space or an empty cell
            painted = true;
            Picture picture(comparedLines(lines == 48));
            for (int j = 0; j < static_cast<int>(picture.size()); ++j)
                for (int i = 0; i < width; ++i)
                    if (at(x0 + i, y0 + j) == foreground)
                        picture[j] |= glyphPixelBit(i);
            if (const auto* pair = picturesFor(lines == 48, width).find(picture)) {
                cell.text = glyphText(pair->first, pair->second);
                cell.tall = lines == 48;
                cell.foreground = foreground;
                return cell;
            }
        }
        if (painted)
            cell.text = "?";
        return cell;
    }

  private:
    uint8_t at(int x, int line) const { return screen[static_cast<size_t>(xres) * line + x]; }

    bool edgeIs(int x0, int y0, int lines, uint8_t background) const {
        for (int j = 0; j < comparedLines(lines == 48); ++j)
            if (at(x0, y0 + j) != background || at(x0 + 1, y0 + j) != background)
                return false;
        return true;
    }

    // The glyph colour: anything but the background and the outline's black, or black itself
    // when the glyph is black.
    int foregroundOf(int x0, int y0, int width, int lines, uint8_t background) const {
        bool black = false;
        for (int j = 0; j < comparedLines(lines == 48); ++j)
            for (int i = 0; i < width; ++i) {
                uint8_t pixel = at(x0 + i, y0 + j);
                if (pixel != background && pixel != 1)
                    return pixel;
                black |= pixel == 1 && background != 1;
            }
        return black ? 1 : -1;
    }

    const uint8_t* screen;
    int xres, yres;
};

} // namespace

std::vector<ScreenRow> readScreenRows(const uint8_t* screen, int xres, int yres, int offsetLines,
                                      int cellWidth) {
    std::vector<ScreenRow> rows(24);
    Reader reader(screen, xres, yres);
    for (int r = 0; r < 24; ++r) {
        // The row below a double-height row shows that row's lower half.
        if (r > 0 && rows[r - 1].doubleHeight) {
            rows[r].text.assign(40, ' ');
            continue;
        }
        int top = static_cast<int>(static_cast<unsigned>(yres) * r / 25) + offsetLines + 1;
        for (int c = 0; c < 40; ++c) {
            int x0 = (c + 1) * cellWidth + (xres - 40 * cellWidth) / 2;
            Cell cell = reader.read(x0, top, cellWidth);
            rows[r].text += cell.text;
            if (cell.foreground >= 0 && rows[r].foreground < 0)
                rows[r].foreground = cell.foreground;
            rows[r].doubleHeight |= cell.tall && cell.text != " ";
        }
    }
    return rows;
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace testing_support
