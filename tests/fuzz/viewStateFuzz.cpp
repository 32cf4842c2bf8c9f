// Fuzzes the restore of a project's view state from its document preferences: each input line is
// one typed value, "<i|b|d|s> <name> <value>", as a document could carry any of them under any name
// and type. The display of three views, the step and the stored shot ids are read back from them.
#include "commands/dvCommandHandler.h"
#include "commands/dvViewState.h"
#include "database/core/ztDocumentPreferences.h"
#include "scenegraph/sgDrawContext.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void AddLine(CztDocumentPreferences& preferences, std::string_view line) {
    if (line.size() < 2 || line[1] != ' ') {
        return;
    }
    const char type = line[0];
    line.remove_prefix(2);
    const std::size_t space = line.find(' ');
    const std::string_view name = line.substr(0, space);
    const std::string_view value =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    const CztString key = CztString(std::string(name));
    const char* first = value.data();
    const char* last = value.data() + value.size();
    switch (type) {
    case 'i': {
        std::int32_t number = 0;
        std::from_chars(first, last, number);
        preferences.SetInt(key, number);
        break;
    }
    case 'b':
        preferences.SetBool(key, value == "1");
        break;
    case 'd': {
        double number = 0.0;
        std::from_chars(first, last, number);
        preferences.SetDouble(key, number);
        break;
    }
    case 's':
        preferences.SetString(key, CztString(std::string(value)));
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CztDocumentPreferences preferences;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = input.find('\n', start);
        AddLine(preferences,
                input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    for (int n = 1; n <= 3; ++n) {
        CsgDrawContext context;
        ZtRestoreViewDisplay(preferences, n, context, n == 2);
        std::int32_t stored = 0;
        if (preferences.GetInt(CdvCommandHandler::ViewportKeyName(CztString(u"ShotId"), n), stored)) {
            (void)ZtStoredShotId(stored);
        }
        CztString mode;
        if (preferences.GetString(CdvCommandHandler::ViewportKeyName(CztString(u"DrawingMode"), n), mode)) {
            (void)ZtDrawingModeName(ZtDrawingMode(mode));
        }
    }
    CztString step;
    if (preferences.GetString(CztString(u"DV-Step"), step)) {
        (void)ZtStepEntersModelling(step);
    }
    return 0;
}
