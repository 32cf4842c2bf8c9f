#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// A fatal libjpeg error, as the JPEG loader and saver see it. It never leaves them.
struct jpg_exception {};

// libjpeg's standard error manager, made not to end the process: a fatal error keeps its text and
// jumps back to the ZtJpegGuard that made the call, which throws jpg_exception; warnings and trace
// messages are dropped.
struct ZtJpegErrorManager {
    jpeg_error_mgr pub; // first, so that libjpeg's pointer to it is a pointer to the whole
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

jpeg_error_mgr* ZtJpegInitErrorManager(ZtJpegErrorManager& manager);

// Runs libjpeg calls. A C++ exception must not cross libjpeg's C frames, so its error exit jumps
// back here instead and the exception starts in this frame. body must hold only trivially
// destructible objects, since a jump skips their destructors.
template <typename F>
void ZtJpegGuard(ZtJpegErrorManager& manager, F&& body) {
    if (setjmp(manager.jump) != 0) {
        throw jpg_exception();
    }
    body();
}
