/*
 * Turns a packed RGB buffer into PNG bytes in memory with libpng's simplified API, and writes
 * those bytes to a file. encodePng makes two passes: the first measures the encoded size, the
 * second encodes into a string of that size. writePngFile encodes first, writes to a ".part" file
 * beside the target, then renames it into place. A failed write leaves no partial file behind.
 */
#include "picture/png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace picture {

bool encodePng(const std::vector<uint8_t>& rgb, int w, int h, bool fast, std::string& png,
               std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    image.flags = fast ? PNG_IMAGE_FLAG_FAST : 0;
    png_alloc_size_t size = 0;
    // With no buffer this pass only measures. A row stride of 0 means rows lie w*3 bytes apart, so
    // 720 pixels give 2160 bytes a row.
    if (png_image_write_get_memory_size(image, size, 0, rgb.data(), 0, nullptr)) {
        png.resize(size);
        if (png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr)) {
            // The write sets size to the bytes it actually produced, so the string ends at the
            // image's last byte.
            png.resize(size);
            return true;
        }
    }
    // Either pass failing lands here, with libpng's own text in image.message.
    error = std::string("PNG: ") + image.message;
    return false;
}

bool writePngFile(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h,
                  std::string& error) {
    std::string png;
    if (!encodePng(rgb, w, h, false, png, error))
        return false;
    std::string partial = path + ".part";
    FILE* file = std::fopen(partial.c_str(), "wb");
    bool written = file && std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // A failed close can mean buffered bytes never reached the file, so it counts as a failed
    // write.
    if (file && std::fclose(file) != 0)
        written = false;
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        // The partial file goes on every failure, whether fopen, fwrite, fclose or rename broke.
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

} // namespace picture
