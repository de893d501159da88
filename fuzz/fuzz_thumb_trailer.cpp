// The thumbnail file's trailer (title and author after the picture) and its picture, on hostile
// files: a refused file writes nothing, an accepted one stays inside the file, and the texts read
// come back the same through the writer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/render/thumb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ThumbTrailer trailer;
    memset(&trailer, 0xA5, sizeof trailer);
    ThumbTrailer untouched = trailer;
    if (!thumb_parse_trailer(data, size, &trailer)) {
        if (memcmp(&trailer, &untouched, sizeof trailer)) abort();
        return 0;
    }
    if (trailer.image_length > size) abort();
    if (strnlen(trailer.title, sizeof trailer.title) > THUMB_TEXT_MAX) abort();
    if (strnlen(trailer.author, sizeof trailer.author) > THUMB_TEXT_MAX) abort();

    size_t length = 0;
    uint8_t *file = thumb_build_file(data, trailer.image_length, trailer.title, trailer.author, &length);
    if (!file) return 0;
    ThumbTrailer again;
    if (!thumb_parse_trailer(file, length, &again)) abort();
    if (again.image_length != trailer.image_length || memcmp(file, data, trailer.image_length)) abort();
    if (strcmp(again.title, trailer.title) || strcmp(again.author, trailer.author)) abort();
    free(file);

    // The picture part: only a 256 square decodes, and then whole.
    uint8_t *pixels = thumb_decode_image(data, trailer.image_length);
    if (pixels) {
        volatile uint8_t last = pixels[(size_t)THUMB_SIZE * THUMB_SIZE * 4 - 1];
        (void)last;
        free(pixels);
    }
    return 0;
}
