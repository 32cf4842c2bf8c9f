/*
 * Maps frame numbers to file names and file names back to patterns. In one direction
 * ZtPatternToFormat turns a run of placeholders into an integer conversion, and ZtFrameFileName
 * fills in the number or picks an item from a bracketed list. In the other, ScanFolder replaces
 * the last number of a name with a placeholder and, when asked, finds the neighbouring frames on
 * disk. No state is kept between calls; GetFrameFileName only reads the pattern, range and step of
 * the open sequence.
 */
#include "database/sequences/ztSequenceFileName.h"

#include "database/sequences/ztImageSequence.h"
#include "foundation/ztPath.h"

#include <charconv>
#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace {

// The start of the file name in the path; brackets of a list may hold separators.
std::size_t NameStart(const CztString& path) {
    return static_cast<std::size_t>(path.GetLength() - ZtSequenceFileName(path).GetLength());
}

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// printf's "%d", "%Nd" and "%0Nd" for one number.
std::u16string FormatNumber(int value, bool zeroPad, int width) {
    char digits[16];
    const long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
    std::string body(digits, std::to_chars(digits, digits + sizeof digits, magnitude).ptr);
    const std::string sign = value < 0 ? "-" : "";
    const std::size_t length = body.size() + sign.size();
    const std::size_t pad = length < static_cast<std::size_t>(width) ? width - length : 0;
    // Zeros go between sign and digits, spaces before the sign: -7 at width 4 gives "-007" or "
    // -7".
    body = zeroPad ? sign + std::string(pad, '0') + body : std::string(pad, ' ') + sign + body;
    return Ascii(body);
}

// The name with its first integer conversion replaced by the frame number. Names come from
// documents and users, so they are never handed to printf.
std::u16string FormatFrame(const std::u16string& name, int frame) {
    // Keeps the width at 999 or less, so that a name cannot demand huge padding. A longer width is
    // not taken as a conversion and is copied as text.
    constexpr std::size_t kMaxWidthDigits = 3;
    std::u16string out;
    bool converted = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == u'%' && !converted) {
            std::size_t j = i + 1;
            const bool zeroPad = j < name.size() && name[j] == u'0';
            j += zeroPad ? 1 : 0;
            int width = 0;
            std::size_t widthDigits = 0;
            while (j < name.size() && IsDigit(name[j]) && widthDigits < kMaxWidthDigits) {
                width = width * 10 + (name[j] - u'0');
                ++j;
                ++widthDigits;
            }
            if (j < name.size() && name[j] == u'd') {
                out += FormatNumber(frame, zeroPad, width);
                converted = true;
                i = j;
                continue;
            }
        }
        // A "%" that starts no conversion lands here without using up the replacement: "a%_%03d"
        // with frame 7 becomes "a%_007".
        out += name[i];
    }
    return out;
}

// The list selection of a name whose first "[" is at open.
std::u16string SelectFromList(const std::u16string& folder, const std::u16string& name, std::size_t open,
                              int frame) {
    // Items count from 0 and the frame number is the index itself, not its distance from the first
    // frame. For "shot[ab{xyz}].tif" frames 0, 1 and 2 give "shota.tif", "shotb.tif" and
    // "shotxyz.tif".
    std::u16string selected;
    int index = 0;
    bool found = false;
    bool unclosedGroup = false;
    std::size_t close = std::u16string::npos;
    std::size_t i = open + 1;
    while (i < name.size()) {
        const char16_t c = name[i];
        if (c == u']') {
            close = i;
            break;
        }
        if (c == u'}') {
            ++i;
            continue;
        }
        std::u16string item;
        if (c == u'{') {
            const std::size_t end = name.find(u'}', i + 1);
            if (end == std::u16string::npos) {
                unclosedGroup = true;
                break;
            }
            item = name.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            item.assign(1, c);
            ++i;
        }
        // The loop goes on after a match, because the closing bracket is still to be found.
        if (index++ == frame) {
            selected = std::move(item);
            found = true;
        }
    }
    if (unclosedGroup) {
        // The bracket is looked for again from the start of the list: for "a[b{c]d" frame 0 gives
        // "abd" and frame 1 gives "ad".
        close = name.find(u']', open + 1);
    }
    const std::u16string before = folder + name.substr(0, open);
    const std::u16string after = close == std::u16string::npos ? std::u16string() : name.substr(close + 1);
    if (!found) {
        // Past the last item there is no frame; a broken group leaves only the text around the list.
        return unclosedGroup ? before + after : std::u16string();
    }
    if (!selected.empty() && selected[0] == u'!') {
        return selected.substr(1); // the whole path
    }
    return before + selected + after;
}

} // namespace

CztString ZtPatternToFormat(const CztString& name) {
    const std::u16string& text = name.Text();
    const std::size_t nameStart = NameStart(name);
    // Only the first run in the file name counts; placeholders in folder names stay as they are.
    const std::size_t run = text.find_first_of(u"*#", nameStart);
    if (run == std::u16string::npos) {
        return name;
    }
    const char16_t c = text[run];
    std::size_t end = run;
    while (end < text.size() && text[end] == c) {
        ++end;
    }
    CztString replacement;
    if (c == u'#') {
        // The format writes a literal "%0", the run length and "d": "img_####.jpg" becomes
        // "img_%04d.jpg".
        replacement.Format(u"%%0%dd", static_cast<int>(end - run));
    } else {
        replacement = u"%d";
    }
    return CztString(text.substr(0, run) + replacement.Text() + text.substr(end));
}

CztString ZtFrameFileName(int frame, const CztString& pattern, int first, int last, int step) {
    step = step < 1 ? 1 : step;
    if (pattern.IsEmpty() || frame < first || frame > last ||
        (static_cast<long long>(frame) - first) % step != 0) {
        return CztString();
    }
    CztString format = pattern;
    if (format.Text().find_first_of(u"*#[") != std::u16string::npos) {
        format = ZtPatternToFormat(format);
    }
    const std::size_t nameStart = NameStart(format);
    const std::u16string folder = format.Text().substr(0, nameStart);
    const std::u16string name = format.Text().substr(nameStart);
    // Whichever mark comes first decides how the name is read; the other kind is then plain text.
    const std::size_t mark = name.find_first_of(u"%[");
    if (mark == std::u16string::npos) {
        // Without a mark every frame in range shares one name.
        return format;
    }
    if (name[mark] == u'%') {
        return CztString(folder + FormatFrame(name, frame));
    }
    return CztString(SelectFromList(folder, name, mark, frame));
}

CztString CztImageSequence::GetFrameFileName(int frame) {
    // The pattern of a single file is its literal name, so it must not be run through the
    // placeholder rules.
    if (m_bSingleFile) {
        return m_strPattern;
    }
    return ZtFrameFileName(frame, m_strPattern, m_nFirst, m_nLast, m_nStep);
}

CztString CztImageSequence::MakePattern(const CztString& name) {
    int first = 0;
    int last = 0;
    return ScanFolder(name, &first, &last, false);
}

namespace {

// The value of the digits at the start of text, held at INT_MAX; -1 when there are none.
long long LeadingNumber(const std::u16string& text, std::size_t start) {
    long long value = -1;
    for (std::size_t i = start; i < text.size() && IsDigit(text[i]); ++i) {
        value = value < 0 ? 0 : value;
        // Capping at each digit keeps the product within 64 bits however long the run is.
        value = std::min<long long>(value * 10 + (text[i] - u'0'), INT_MAX);
    }
    return value;
}

} // namespace

CztString CztImageSequence::ScanFolder(const CztString& name, int* first, int* last, bool scan) {
    *first = 0;
    *last = 0;
    const std::u16string& text = name.Text();
    const bool windows = ZtIsWindowsStylePath(name);
    // The search runs backwards from the end, so the last number counts: "shot2_take15.jpg" gives
    // "shot2_take*.jpg". Reaching a separator first means the file name has no digits, and it
    // comes back unchanged with both bounds 0.
    std::size_t q = text.size();
    while (q > 0) {
        const char16_t c = text[q - 1];
        if (c == u'/' || (windows && (c == u'\\' || c == u':'))) {
            return name;
        }
        if (IsDigit(c)) {
            break;
        }
        --q;
    }
    if (q == 0) {
        return name;
    }
    std::size_t p = q - 1;
    while (p > 0 && IsDigit(text[p - 1])) {
        --p;
    }
    const std::size_t runLength = q - p;
    // "0007" counts as padded and gives "####"; "1234" and a lone "0" give "*".
    const bool padded = text[p] == u'0' && runLength > 1;
    const std::u16string before = text.substr(0, p);
    const std::u16string after = text.substr(q);
    CztString pattern(before + (padded ? std::u16string(runLength, u'#') : u"*") + after);
    const int value = static_cast<int>(LeadingNumber(text, p));
    if (!scan) {
        *first = value;
        *last = value;
        return pattern;
    }

    const bool exists = ZtFileIsReadable(name);
    if (exists) {
        *first = value;
        *last = value;
    }
    // The folder's files of the same name but for the number: a padded number has exactly as many
    // characters, an unpadded one any number of digits without a leading zero. Names are compared
    // exactly (case-sensitively) and never read as wildcards, so brackets in them are harmless.
    const std::size_t nameStart = before.find_last_of(windows ? u"/\\:" : u"/") + 1;
    // With no separator nameStart is 0, since npos plus 1 wraps around, and everything before the
    // number is the prefix.
    const std::u16string prefix = before.substr(nameStart);
    std::string folder;
    if (!ZtNativePath(CztString(before.substr(0, nameStart).empty() ? u"." : before.substr(0, nameStart)),
                      folder)) {
        return pattern;
    }
    std::set<long long> numbers;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // A separate error code, so that an entry whose type cannot be read is skipped without
        // ending the walk.
        std::error_code kindError;
        if (!it->is_regular_file(kindError)) {
            continue;
        }
        const CztString candidate(it->path().filename().string());
        const std::u16string& c = candidate.Text();
        if (c.size() < prefix.size() + after.size() || c.compare(0, prefix.size(), prefix) != 0 ||
            c.compare(c.size() - after.size(), after.size(), after) != 0) {
            continue;
        }
        // Cannot wrap below zero: the length test above has rejected names too short for prefix
        // and suffix together.
        const std::size_t middle = c.size() - prefix.size() - after.size();
        if (padded ? middle != runLength : middle == 0) {
            continue;
        }
        const std::size_t digits = prefix.size();
        // "img007.jpg" is not part of "img*.jpg", while "img0.jpg" is.
        if (!padded && c[digits] == u'0' && digits + 1 < c.size() && IsDigit(c[digits + 1])) {
            continue;
        }
        const long long number = LeadingNumber(c, digits);
        if (number >= 0) {
            numbers.insert(number);
        }
    }
    if (numbers.empty()) {
        return pattern;
    }
    if (!exists) {
        *first = static_cast<int>(*numbers.begin());
    }
    // With files 3, 4, 5 and 8 and a first frame of 4, next stops at 6 and the last frame is 5. 64
    // bits allow the step past INT_MAX.
    long long next = *first;
    while (numbers.count(next) != 0) {
        ++next;
    }
    *last = static_cast<int>(next - 1);
    return pattern;
}
