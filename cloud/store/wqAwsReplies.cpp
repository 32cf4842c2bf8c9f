/*
 * Turns the services' XML replies, and the status and header lines of their HTTP answers, into
 * plain values. The XML parsers hand a visitor to Walk, which streams the document once and passes
 * the path of open elements, so a visitor can tell equal names apart by their parent. The list
 * parsers also require the expected root element, so a well-formed document of another kind is
 * refused. They append to the caller's vectors while reading, so after a false result these may
 * already hold part of a reply.
 */
#include "cloud/store/wqAwsReplies.h"

#include <QXmlStreamReader>

#include <charconv>

namespace {

// The services' replies are small; a deeper or longer one is not theirs.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxItems = 1'000'000;

// Accepts a whole non-negative decimal number with optional white space around it: " 42 " gives
// 42, while "", "12x", "-5" and a number too large for 64 bits are refused. The value may already
// be overwritten when the result is false, as with "-5".
bool ToInt64(const QString& text, std::int64_t& value) {
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* end = bytes.constData() + bytes.size();
    auto [p, ec] = std::from_chars(bytes.constData(), end, value);
    return ec == std::errc() && p == end && value >= 0;
}

// Walks the document, handing each element's name, the name of its parent and its text (for elements
// with text only) to the visitor; false on malformed XML, a DTD, or a document too deep.
template <typename Visitor>
bool Walk(const QByteArray& xml, Visitor&& visit) {
    QXmlStreamReader reader(xml);
    std::vector<QString> path;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        // Entities are declared in a DTD, so stopping here keeps a reply from expanding its own.
        case QXmlStreamReader::DTD:
            return false;
        case QXmlStreamReader::StartElement:
            path.push_back(reader.name().toString());
            if (path.size() > kMaxDepth) {
                return false;
            }
            // The visitor hears of an element before its text, with the element itself last in the
            // path. The list parsers rely on this to add a blank entry that later text fills.
            visit(path, QString(), false);
            break;
        case QXmlStreamReader::Characters:
            // Indentation between elements arrives as characters too and is dropped here.
            if (!path.empty() && !reader.isWhitespace()) {
                visit(path, reader.text().toString(), true);
            }
            break;
        case QXmlStreamReader::EndElement:
            if (!path.empty()) {
                path.pop_back();
            }
            break;
        default:
            break;
        }
    }
    // The loop also ends on a parse error, so this check is what tells a cut-off or empty document
    // from a complete one.
    return !reader.hasError();
}

// Without a parent the name matches at any depth.
bool Is(const std::vector<QString>& path, const char* name, const char* parent = nullptr) {
    if (path.empty() || path.back() != QLatin1String(name)) {
        return false;
    }
    return parent == nullptr || (path.size() >= 2 && path[path.size() - 2] == QLatin1String(parent));
}

} // namespace

bool CwqParseListBucket(const QByteArray& xml, std::vector<CwqBucketEntry>& entries, bool& truncated,
                        std::string& nextMarker) {
    truncated = false;
    nextMarker.clear();
    bool root = false;
    bool ok = true;
    const bool wellFormed =
        Walk(xml, [&](const std::vector<QString>& path, const QString& text, bool isText) {
            if (path.size() == 1 && !isText) {
                root = path[0] == QLatin1String("ListBucketResult");
            }
            if (!isText) {
                if (Is(path, "Contents") && entries.size() < kMaxItems) {
                    entries.push_back({});
                }
                return;
            }
            if (Is(path, "Key", "Contents") && !entries.empty()) {
                // Appended, not assigned, because the reader can deliver one element's text in
                // several pieces, for instance around a CDATA section.
                entries.back().key += text.toStdString();
            } else if (Is(path, "Size", "Contents") && !entries.empty()) {
                // One unreadable size fails the whole page, and later good sizes do not reset
                // that.
                ok = ok && ToInt64(text, entries.back().size);
            } else if (Is(path, "IsTruncated", "ListBucketResult")) {
                truncated = text.trimmed() == QLatin1String("true");
            } else if (Is(path, "NextMarker", "ListBucketResult")) {
                nextMarker = text.toStdString();
            }
        });
    // A listing may be truncated without naming a marker; the last key then serves as one. If the
    // page ends with key "a/7", the next request can go on after "a/7".
    if (truncated && nextMarker.empty() && !entries.empty()) {
        nextMarker = entries.back().key;
    }
    // A truncated page that names no way on would be asked for again and again.
    return wellFormed && root && ok && !(truncated && nextMarker.empty());
}

// Returns the first code with usable characters, reduced to at most 64 ASCII letters and digits.
// The result of Walk is ignored on purpose: a code read before the XML breaks still counts, and a
// body without one gives an empty string.
std::string CwqParseErrorCode(const QByteArray& xml) {
    std::string code;
    Walk(xml, [&](const std::vector<QString>& path, const QString& text, bool isText) {
        if (isText && Is(path, "Code") && code.empty()) {
            for (QChar c : text) {
                if (c.isLetterOrNumber() && c.unicode() < 128 && code.size() < 64) {
                    code += static_cast<char>(c.unicode());
                }
            }
        }
    });
    return code;
}

bool CwqParseListQueues(const QByteArray& xml, std::vector<std::string>& queueUrls) {
    bool root = false;
    const bool wellFormed =
        Walk(xml, [&](const std::vector<QString>& path, const QString& text, bool isText) {
            if (path.size() == 1 && !isText) {
                root = path[0] == QLatin1String("ListQueuesResponse");
            }
            if (isText && Is(path, "QueueUrl") && queueUrls.size() < kMaxItems) {
                queueUrls.push_back(text.trimmed().toStdString());
            }
        });
    return wellFormed && root;
}

bool CwqParseQueryWithAttributes(const QByteArray& xml, std::vector<CwqAwsQueryItem>& items,
                                 std::string& nextToken) {
    nextToken.clear();
    bool root = false;
    // Counts the items of this reply only. The vector may already hold items from earlier pages,
    // and while this is zero no text may be written to its last element.
    std::size_t added = 0;
    const bool wellFormed =
        Walk(xml, [&](const std::vector<QString>& path, const QString& text, bool isText) {
            if (path.size() == 1 && !isText) {
                root = path[0] == QLatin1String("QueryWithAttributesResponse");
            }
            if (!isText) {
                if (Is(path, "Item", "QueryWithAttributesResult") && added < kMaxItems) {
                    items.push_back({});
                    ++added;
                } else if (Is(path, "Attribute", "Item") && added > 0 &&
                           items.back().attributes.size() < kMaxItems) {
                    // A blank name and value pair; an attribute without value text keeps an empty
                    // value, and repeated names stay separate pairs.
                    items.back().attributes.emplace_back();
                }
                return;
            }
            if (Is(path, "NextToken", "QueryWithAttributesResult")) {
                nextToken += text.trimmed().toStdString();
            } else if (added == 0) {
                return;
            } else if (Is(path, "Name", "Item")) {
                items.back().name += text.toStdString();
            } else if (Is(path, "Name", "Attribute") && !items.back().attributes.empty()) {
                items.back().attributes.back().first += text.toStdString();
            } else if (Is(path, "Value", "Attribute") && !items.back().attributes.empty()) {
                items.back().attributes.back().second += text.toStdString();
            }
        });
    return wellFormed && root;
}

// Splits "HTTP/1.1 404 Not Found" into 404 and "Not Found"; "HTTP/2 200" is valid too and gives an
// empty reason. The outputs are written only once every check has passed.
bool CwqParseStatusLine(std::string_view line, int& status, std::string& reason) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    if (!line.starts_with("HTTP/")) {
        return false;
    }
    const std::size_t space = line.find(' ');
    // Ensures three characters follow the space, so both substr calls below stay in range.
    if (space == std::string_view::npos || line.size() < space + 4) {
        return false;
    }
    const std::string_view digits = line.substr(space + 1, 3);
    int value = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + 3, value);
    if (ec != std::errc() || p != digits.data() + 3 || value < 100 || value > 999) {
        return false;
    }
    const std::string_view rest = line.substr(space + 4);
    // Refuses a longer number: "2000" would leave "0" here.
    if (!rest.empty() && rest.front() != ' ') {
        return false;
    }
    status = value;
    reason = std::string(rest.empty() ? rest : rest.substr(1));
    return true;
}

// Splits at the first colon, so a value may contain more: "Content-Length: 42\r\n" gives
// "content-length" and "42". A line without a colon, such as the blank one ending the headers,
// returns false.
bool CwqParseHeaderLine(std::string_view line, std::string& name, std::string& value) {
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) {
        return false;
    }
    name.clear();
    for (char c : line.substr(0, colon)) {
        // The cast matters where char is signed: bytes above 127 would otherwise be negative and
        // count as control characters.
        if (c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 33 || c == 127) {
            return false;
        }
        name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::string_view rest = line.substr(colon + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() &&
           (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r' || rest.back() == '\n')) {
        rest.remove_suffix(1);
    }
    value = std::string(rest);
    return true;
}
