#pragma once

#include <csetjmp>

#include <png.h>

// An error or warning of libpng, as the PNG loader and saver see it. It never leaves them.
struct png_exception {};

// What the last libpng error or warning said; handed to libpng as its error pointer.
struct ZtPngErrorText {
    char message[256] = {};
};

// The error and the warning callback alike: keeps the text and jumps back to the ZtPngGuard that
// made the call, so that every warning ends the operation as an error does.
void ZtPngFail(png_structp png, png_const_charp message);

// Runs libpng calls. A C++ exception must not cross libpng's C frames, so the callbacks jump back
// here instead and the exception starts in this frame. body must hold only trivially destructible
// objects, since a jump skips their destructors.
template <typename F>
void ZtPngGuard(png_structp png, F&& body) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        throw png_exception();
    }
    body();
}
