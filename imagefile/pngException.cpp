/*
 * Keeps libpng's message, cut to fit its buffer, then jumps back to the guard.
 */
#include "imagefile/pngException.h"

#include <cstdio>

void ZtPngFail(png_structp png, png_const_charp message) {
    if (auto* text = static_cast<ZtPngErrorText*>(png_get_error_ptr(png))) {
        std::snprintf(text->message, sizeof text->message, "%s", message ? message : "");
    }
    png_longjmp(png, 1);
}
