/*
 * Makes a fatal libjpeg error keep its message in the manager and jump to the caller's setjmp,
 * which must be armed beforehand, instead of ending the process.
 */
#include "imagefile/jpgException.h"

#include "imagefile/savers/ztImageSaver.h"

namespace {

void ErrorExit(j_common_ptr cinfo) {
    // Valid only while pub is the manager's first member, so that both share one address.
    auto* manager = reinterpret_cast<ZtJpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

void EmitMessage(j_common_ptr, int) { DoNothing(); }
void OutputMessage(j_common_ptr) { DoNothing(); }

} // namespace

jpeg_error_mgr* ZtJpegInitErrorManager(ZtJpegErrorManager& manager) {
    jpeg_error_mgr* err = jpeg_std_error(&manager.pub);
    err->error_exit = &ErrorExit;
    err->emit_message = &EmitMessage;
    err->output_message = &OutputMessage;
    manager.message[0] = '\0';
    return err;
}
