#include "wizard/wqCameraOverride.h"

#include "foundation/ztString.h"
#include "imagefile/exif/ztCameraTable.h"

#include <charconv>
#include <fstream>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The number at the start of the field as atof reads it in the C locale: blanks skipped, an optional
// sign, the longest prefix that is a number; 0.0 when none.
double LeadingDouble(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && IsBlank(field[i])) {
        ++i;
    }
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    double value = 0.0;
    // from_chars takes no "+" and never looks at the locale; a following sign is no number.
    if (i < field.size() && field[i] != '+' && field[i] != '-') {
        std::from_chars(field.data() + i, field.data() + field.size(), value);
    }
    return negative ? -value : value;
}

// Whether atol of the field is other than 0: blanks, a sign, then decimal digits.
bool NonZeroLeadingInteger(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && IsBlank(field[i])) {
        ++i;
    }
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        ++i;
    }
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        if (field[i] != '0') {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<std::string> ZtSplitCameraLine(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t comma = line.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
        if (end > start) {
            fields.emplace_back(line.substr(start, end - start));
        }
        start = end + 1;
    }
    return fields;
}

int ZtReadCameraOverrides(std::istream& in) {
    int written = 0;
    std::string line;
    // Lines of any length: a long line no longer ends the reading and drops the entries after it.
    while (std::getline(in, line)) {
        // The file may come from Windows: text mode there drops the carriage return.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string> fields = ZtSplitCameraLine(line);
        if (fields.size() == 2) {
            addCameraTableEntry(CztString(fields[0]), LeadingDouble(fields[1]));
            ++written;
        } else if (fields.size() == 3) {
            addCameraTableEntryWithFlag(
                CztString(fields[0]),
                CztCameraSpec{LeadingDouble(fields[1]), 15.0, NonZeroLeadingInteger(fields[2])});
            ++written;
        }
    }
    return written;
}

int ZtLoadCameraTable(const std::string& path) {
    buildBuiltInCameraTable();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return 0;
    }
    return ZtReadCameraOverrides(file);
}
