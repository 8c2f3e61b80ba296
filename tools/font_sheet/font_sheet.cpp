// font_sheet: draws the daemon's glyphs into a PNG contact sheet, the way the renderer puts
// them on the screen, so that a person can judge the font before a viewer has to read it.
//
//   font_sheet SHEET.png [FONT.fnt]
//
// With a font file, its table replaces the built-in one it stands for, as in the daemon.

#include "display/font_loader.h"
#include "font/glyph_cell.h"
#include "font/glyph_text.h"
#include "picture/png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

struct Colour {
    uint8_t r, g, b;
};

constexpr Colour paper{16, 16, 16};
constexpr Colour cellLight{40, 44, 72};
constexpr Colour cellDark{28, 30, 52};
constexpr Colour ink{240, 240, 240};
constexpr Colour yellow{250, 230, 40};
constexpr Colour boxBlack{0, 0, 0};
constexpr Colour rule{90, 90, 90};

constexpr int cellWidth = 15; // the renderer's default cell width

class Image {
  public:
    Image(int w, int h) : width(w), height(h), pixels(size_t(w) * h, paper) {}
    void set(int x, int y, Colour c) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[size_t(y) * width + x] = c;
    }
    void fill(int x, int y, int w, int h, Colour c) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                set(x + i, y + j, c);
    }
    // False with why set ("PATH: reason"); nothing is left behind then.
    bool write(const char* path, std::string& why) const;

    int width, height;
    std::vector<Colour> pixels;
};

bool Image::write(const char* path, std::string& why) const {
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (const Colour& c : pixels)
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
    return picture::writePngFile(path, rgb, width, height, why);
}

// Draws one cell like the renderer: every pixel of the cell area, glyph OR overlay, each cell
// pixel as a scale x scale block.
void drawCell(Image& image, int x0, int y0, int glyph, int overlay, bool tall, int scale,
              Colour foreground, Colour background) {
    const int rows = tall ? tallGlyphHeight : normalGlyphHeight;
    uint32_t words[tallGlyphHeight];
    composeCell(tall ? tallGlyphRows(glyph) : glyphRows(glyph),
                tall ? tallGlyphRows(overlay) : glyphRows(overlay), rows, words);
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cellWidth; ++i) {
            const bool on = words[j] & glyphPixelBit(i);
            image.fill(x0 + i * scale, y0 + j * scale, scale, scale, on ? foreground : background);
        }
    }
}

// Cells for a UTF-8 text: each character becomes the glyph (and mark) whose text it is.
std::vector<std::pair<int, int>> cellsFor(const char* text) {
    std::vector<std::pair<int, int>> cells;
    for (const char* p = text; *p;) {
        int best = 0;
        std::pair<int, int> cell{glyphSpace, glyphSpace};
        auto consider = [&](int glyph, int overlay) {
            std::string t = glyphText(glyph, overlay);
            int n = static_cast<int>(t.size());
            if (n > best && std::strncmp(p, t.c_str(), n) == 0) {
                best = n;
                cell = {glyph, overlay};
            }
        };
        for (int g = 0; g < glyphCount; ++g)
            consider(g, glyphSpace);
        for (int g = 'A'; g <= 'z'; ++g)
            for (int m = glyphFirstMark; m <= glyphLastMark; ++m)
                consider(g, m);
        cells.push_back(cell);
        p += best > 0 ? best : 1;
    }
    return cells;
}

int drawText(Image& image, int x, int y, const char* text, bool tall, int scale, Colour fg,
             Colour bg) {
    for (auto [glyph, overlay] : cellsFor(text)) {
        drawCell(image, x, y, glyph, overlay, tall, scale, fg, bg);
        x += cellWidth * scale;
    }
    return x;
}

const char* const usage =
    "usage: font_sheet [--help] SHEET.png [FONT.fnt]\n"
    "Draws the daemon's glyphs, and sample rows, into the PNG picture SHEET;\n"
    "with FONT (a Windows raster font of 145 glyphs), its glyphs instead of\n"
    "the built-in ones. Exit status: 0 done, 1 a file failed, 2 bad usage.\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "font_sheet: %s\n", message.c_str());
    return 1;
}

int refuseUsage(const std::string& message) {
    std::fprintf(stderr, "font_sheet: %s\n%s", message.c_str(), usage);
    return 2;
}

// 0 once the font file's glyphs are installed, else 1 after saying why.
int installFont(const char* path) {
    // Looked at first: the font reader only says that it failed, and would wait on a FIFO.
    struct stat status;
    if (stat(path, &status) != 0)
        return fail(std::string("cannot use ") + path + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return fail(std::string("cannot use ") + path +
                    (S_ISDIR(status.st_mode) ? ": it is a folder" : ": it is not a regular file"));
    int isTall = 0;
    uint16_t* table = loadFontFile(path, &isTall);
    if (!table)
        return fail(std::string("cannot use ") + path +
                    ": not a raster font of 145 glyphs, 1 to 48 rows high");
    fontLoader.install(table, isTall);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The font file is one of this machine, as given, not one inside a receiver root: the font
    // reader would put QUILP_ROOT in front of it.
    unsetenv("QUILP_ROOT");
    static const option options[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    opterr = 0;
    for (int code; (code = getopt_long(argc, argv, "+h", options, nullptr)) != -1;) {
        if (code == 'h') {
            std::fputs(usage, stdout);
            return 0;
        }
        return refuseUsage(std::string("unknown option ") + argv[optind - 1]);
    }
    int given = argc - optind;
    if (given < 1 || given > 2)
        return refuseUsage(given < 1 ? "no SHEET.png to write"
                                     : "more than SHEET.png and FONT.fnt given");
    const char* sheet = argv[optind];
    if (!*sheet)
        return refuseUsage("SHEET.png is an empty name");
    if (given == 2 && installFont(argv[optind + 1]) != 0)
        return 1;

    const int scale = 3; // the glyph grid, enlarged to judge single pixels
    const int columns = 16;
    const int pitchX = (cellWidth + 1) * scale;
    const int pitchY = (normalGlyphHeight + 1) * scale;
    const int gridRows = (glyphCount + columns - 1) / columns;
    const int textScale = 2; // the samples, at twice the size a television shows them

    Image image(40 * cellWidth * textScale + 16, gridRows * pitchY + 580);
    for (int g = 0; g < glyphCount; ++g) {
        const int x = scale + (g % columns) * pitchX, y = scale + (g / columns) * pitchY;
        const Colour back = ((g % columns) + (g / columns)) % 2 ? cellDark : cellLight;
        drawCell(image, x, y, g, glyphSpace, false, scale, ink, back);
    }

    int y = gridRows * pitchY + 16;
    image.fill(0, y - 8, image.width, 2, rule);
    // Marks laid over letters, as packet 26 and the national sets place them.
    drawText(image, 8, y, " éèàùâêîôûëïüçñáíóúìòãõåāčšžőą ", false, textScale, ink, boxBlack);
    y += normalGlyphHeight * textScale + 8;
    drawText(image, 8, y, " ÉÀÇÊÈÔÑŠŽ ÄÖÅÜØÆ ß£¤§½¡¿°←→↑― ", false, textScale, ink, boxBlack);
    y += normalGlyphHeight * textScale + 8;
    drawText(image, 8, y, "0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\x7f", false, textScale,
             ink, boxBlack);
    y += normalGlyphHeight * textScale + 16;
    // Subtitle rows as a viewer sees them, white and yellow in a black box.
    drawText(image, 8, y, " Où êtes-vous ? Ça va très bien, merci. ", false, textScale, ink,
             boxBlack);
    y += normalGlyphHeight * textScale;
    drawText(image, 8, y, " Jetzt müssen wir gehen, schöne Grüße! ", false, textScale, yellow,
             boxBlack);
    y += normalGlyphHeight * textScale;
    drawText(image, 8, y, " Quickly, jump over the lazy dog (pqg). ", false, textScale, ink,
             boxBlack);
    y += normalGlyphHeight * textScale + 16;
    drawText(image, 8, y, " Double height: Ça, élève, Ärger! ", true, textScale, ink, boxBlack);

    std::string why;
    if (!image.write(sheet, why))
        return fail("cannot write " + why);
    return 0;
}
