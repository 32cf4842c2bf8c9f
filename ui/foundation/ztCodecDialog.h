#pragma once

#include "imagefile/savers/ztAVISequenceSaver.h"

#include <cstdint>
#include <vector>

class QWidget;

// The compressor dialog of the AVI writer: the compressors in a list, the current one selected.
// The chosen code, or 0 when the user cancelled.
std::uint32_t ZtChooseAviCodecDialog(QWidget* parent, const std::vector<ZtAviCodec>& codecs,
                                     std::uint32_t current);

// Makes CztAVISequenceSaver::ChooseCodec show the dialog above; the application calls it once.
void ZtInstallAviCodecChooser();
