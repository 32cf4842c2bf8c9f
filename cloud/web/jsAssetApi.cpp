// The asset web API, the scene metadata and the readers of its JSON replies.
#include "cloud/web/jsinterop.h"

#include "foundation/ztApplication.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

using Pairs = QList<QPair<QString, QString>>;

// Sent as it stands in the thumbnailData parameter by AddKilvoPhoto and AddKilvoPhotoSceneFile;
// AssetApiGet encodes it.
constexpr const char* kThumbnailData =
    "{ \"version\":1, \"camera\":{\"eye\":[5.0,6.0,7.0], \"up\":[0.0,0.0,1.0], \"view\":[1.0,0.0,0.0], "
    "\"fov\":0.3 }, \"world\":{ \"up\":[0.0,0.0,1.0],\"front\":[1.0,0.0,0.0]}}";

// An empty code is not a failure here. Callers therefore also depend on the wanted member being
// absent from a bad reply.
bool IsFailureCode(const QString& code) { return code == "101" || code == "102"; }

// The service may wrap an object reply in one pair of parentheses.
QJsonValue ParseReply(const QString& reply) {
    QByteArray bytes = reply.trimmed().toUtf8();
    // The length test keeps a lone parenthesis from being treated as a pair.
    if (bytes.size() >= 2 && bytes.front() == '(' && bytes.back() == ')') {
        bytes = bytes.mid(1, bytes.size() - 2);
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // An empty or malformed reply becomes Undefined rather than null, a difference Walk relies on.
    // A bare number or string also ends here, since a QJsonDocument holds only an object or an
    // array at its root.
    if (error.error != QJsonParseError::NoError) {
        return QJsonValue(QJsonValue::Undefined);
    }
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// Turns any JSON value into text: nested objects and arrays come back as compact JSON, which can
// be given to the readers again as a reply. Null and Undefined both become an empty string, so a
// caller cannot tell a missing member from an empty one.
QString ValueText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return value.toVariant().toString();
    case QJsonValue::Bool:
        return value.toBool() ? "true" : "false";
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

// Walks a dotted path; false when a null lies on the way.
bool Walk(const QString& reply, const QString& path, QJsonValue& current) {
    current = ParseReply(reply);
    // Each step replaces the current value by the named member. For {"a":{"b":5}} and "a.b" it
    // goes from the root to {"b":5} and then to 5. A missing member or a value that is not an
    // object gives Undefined, which stays Undefined to the end and still returns true; only null
    // stops the walk. A root array has no named members, so JsonRootArrayField reads that form.
    for (const QString& part : path.split('.')) {
        current = current.isObject() ? current.toObject().value(part) : QJsonValue(QJsonValue::Undefined);
        if (current.isNull()) {
            return false;
        }
    }
    return true;
}

// A text as a JSON string, quotes included.
QString JsonString(const QString& text) {
    // QJsonDocument cannot write a bare string, so the text is put in an array of one element and
    // the two brackets are cut off again. The text a"b thus gives ["a\"b"] and then "a\"b", with
    // the escaping done by Qt.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

// A missing member, a null on the way and an unreadable reply all give the same empty text.
QString jsinterop::JsonValue(const QString& reply, const QString& path) {
    QJsonValue current;
    return Walk(reply, path, current) ? ValueText(current) : QString();
}

// Gives one entry per array element, in order. An element that is not an object, or lacks the
// member, adds an empty text instead of being skipped, so lists read from the same array for
// different members stay aligned by index.
QStringList jsinterop::JsonArrayField(const QString& reply, const QString& path, const QString& member) {
    QJsonValue current;
    QStringList out;
    if (!Walk(reply, path, current) || !current.isArray()) {
        return out;
    }
    for (const QJsonValue element : current.toArray()) {
        out << ValueText(element.toObject().value(member));
    }
    return out;
}

QString jsinterop::JsonFindInArray(const QString& reply, const QString& path, const QString& keyMember,
                                   const QString& wanted, const QString& valueMember) {
    QJsonValue current;
    QString result;
    if (!Walk(reply, path, current) || !current.isArray()) {
        return result;
    }
    // The last match wins.
    for (const QJsonValue element : current.toArray()) {
        // This is a substring test, not equality: a wanted text of "12" also matches "3124", and
        // an empty one matches every element, which leaves the value of the last.
        if (ValueText(element.toObject().value(keyMember)).contains(wanted)) {
            result = ValueText(element.toObject().value(valueMember));
        }
    }
    return result;
}

QStringList jsinterop::JsonRootArrayField(const QString& reply, const QString& member) {
    const QJsonValue root = ParseReply(reply);
    QStringList out;
    // toArray gives an empty array for any other kind of value, so a reply that is an object or
    // cannot be parsed yields an empty list.
    for (const QJsonValue element : root.toArray()) {
        out << ValueText(element.toObject().value(member));
    }
    return out;
}

// Builds the metadata object that CreateAsset and UpdateAssetMetadata send. It is not a pure text
// function: looking up the category name makes a web request first, and the fallback below also
// covers a lookup that fails.
QString jsinterop::CreateAssetMetadata(const QString& title, const QString& description, const QString& tags,
                                       const QString& categoryId, const QString& parentAssetId,
                                       const QString& sceneStatus) {
    QString category = GetCategoryNameForID(categoryId);
    if (category.isEmpty()) {
        category = "aircraft";
    }
    // The status goes bare as the service expects; anything but digits goes quoted so it stays one value.
    static const QRegularExpression digits("^[0-9]+$");
    // A status of "3" is written as 3, while "done" is written as "done" with its quotes. An empty
    // status does not match the digits either and becomes an empty JSON string.
    const QString status = digits.match(sceneStatus).hasMatch() ? sceneStatus : JsonString(sceneStatus);
    QString text = "{\"title\":" + JsonString(title) + ",\"description\":" + JsonString(description) +
                   ",\"tags\":" + JsonString(tags) + ",\"category\":" + JsonString(category) +
                   ",\"resolution\":\"0\",\"sceneStatus\":" + status +
                   ",\"sceneId\":\"0\",\"software\":\"KILVO_DESKTOP_PC\",\"version\":" +
                   JsonString(QString::fromStdU16String(CztApplication::VersionText().Text()));
    // The member is left out altogether for an asset without a parent, instead of being sent
    // empty.
    if (!parentAssetId.isEmpty()) {
        text += ", \"parentAssetId\":" + JsonString(parentAssetId);
    }
    return text + " }";
}

// The common path of the calls that carry the application code and session. Values are encoded but
// names are not, so names must be plain literals. The text is returned whatever the status, and
// each caller decides what counts as success.
QString jsinterop::AssetApiGet(const QString& path, const Pairs& query, int& status) {
    QStringList parts;
    for (const auto& [name, value] : query) {
        parts << name + "=" + UrlEncode(value);
    }
    QString text;
    SendRequest(m_hosts.api + path + "?" + parts.join('&'), text, status, false, 0, QByteArray());
    return text;
}

QString jsinterop::CreateAsset(const QString& metadata) {
    int status = -1;
    const QString text = AssetApiGet("/Kilvo/v1/CreateAsset",
                                     {{"type", "desktop"},
                                      {"afc", m_strApplicationCode},
                                      {"session", m_strSessionId},
                                      {"metadata", metadata}},
                                     status);
    // The HTTP status is not consulted. After a failed connection with no text, CODE reads as
    // empty and passes the test, but ASSETID is empty too, so the caller still gets an empty id.
    return IsFailureCode(JsonValue(text, "CODE")) ? QString() : JsonValue(text, "ASSETID");
}

// Success is judged by the HTTP status alone; the reply text is dropped. The deletion, publishing
// and photo calls below work the same way.
bool jsinterop::UpdateAssetMetadata(const QString& assetId, const QString& metadata) {
    int status = -1;
    AssetApiGet("/Kilvo/v1/UpdateAssetMetadata",
                {{"afc", m_strApplicationCode},
                 {"session", m_strSessionId},
                 {"assetId", assetId},
                 {"metadata", metadata}},
                status);
    return status == 200;
}

bool jsinterop::RequestAssetDeletion(const QString& assetId) {
    int status = -1;
    AssetApiGet("/Kilvo/v1/DeleteAsset",
                {{"afc", m_strApplicationCode}, {"session", m_strSessionId}, {"assetId", assetId}}, status);
    return status == 200;
}

bool jsinterop::PublishAsset(const QString& assetId, bool gallery) {
    int status = -1;
    AssetApiGet("/Kilvo/v1/PublishAsset",
                {{"afc", m_strApplicationCode},
                 {"session", m_strSessionId},
                 {"assetId", assetId},
                 {"gallery", gallery ? "true" : "false"}},
                status);
    return status == 200;
}

// The identifiers travel in a single fileItemId parameter, exactly as the caller joined them.
bool jsinterop::AddKilvoPhoto(const QString& assetId, const QString& fileItemIds, bool generateThumbnail) {
    int status = -1;
    AssetApiGet("/Kilvo/v1/AddKilvoPhoto",
                {{"afc", m_strApplicationCode},
                 {"session", m_strSessionId},
                 {"assetId", assetId},
                 {"generateThumbnail", generateThumbnail ? "true" : "false"},
                 {"fileItemId", fileItemIds},
                 {"ModelToCentimeters", "-1"},
                 {"thumbnailData", kThumbnailData}},
                status);
    return status == 200;
}

// Returns the raw JSON, to be taken apart with the Json readers above; empty unless the status is
// 200.
QString jsinterop::GetPhotoScenesForAsset(const QString& assetId) {
    int status = -1;
    const QString text = AssetApiGet(
        "/Kilvo/v1/GetPhotoScenesForAsset",
        {{"afc", m_strApplicationCode}, {"session", m_strSessionId}, {"assetId", assetId}}, status);
    return status == 200 ? text : QString();
}

// Reads its reply like CreateAsset: failure codes and a missing photoSceneId both end as an empty
// id.
QString jsinterop::CreateKilvoPhotoScene(const QString& assetId) {
    int status = -1;
    const QString text = AssetApiGet("/Kilvo/v1/CreateKilvoPhotoScene",
                                     {{"afc", m_strApplicationCode},
                                      {"session", m_strSessionId},
                                      {"assetId", assetId},
                                      {"resolution", "0"}},
                                     status);
    return IsFailureCode(JsonValue(text, "CODE")) ? QString() : JsonValue(text, "photoSceneId");
}

QString jsinterop::AddKilvoPhotoSceneFile(const QString& assetId, const QString& fileName,
                                          const QString& photoSceneId, const QString& fileItemId,
                                          const QString& fileType) {
    int status = -1;
    const QString text = AssetApiGet("/Kilvo/v1/AddKilvoPhotoSceneFile",
                                     {{"afc", m_strApplicationCode},
                                      {"session", m_strSessionId},
                                      {"assetId", assetId},
                                      {"photoSceneId", photoSceneId},
                                      {"fileItemId", fileItemId},
                                      {"fileType", fileType},
                                      {"fileName", fileName},
                                      {"ModelToCentimeters", "-1"},
                                      {"thumbnailData", kThumbnailData}},
                                     status);
    // Here Answered judges the reply, not the failure codes used by the two create calls. An
    // accepted reply without the member still gives an empty id.
    return Answered(text, status) ? JsonValue(text, "sceneFileId") : QString();
}

bool jsinterop::DeleteKilvoPhotoScene(const QString& assetId, const QString& photoSceneId) {
    int status = -1;
    AssetApiGet("/Kilvo/v1/DeleteKilvoPhotoScene",
                {{"afc", m_strApplicationCode},
                 {"session", m_strSessionId},
                 {"assetId", assetId},
                 {"photoSceneId", photoSceneId}},
                status);
    return status == 200;
}

// Needs neither application code nor session, so it builds its address directly instead of going
// through AssetApiGet. CreateAssetMetadata depends on the empty result for an unknown category or
// a failed request.
QString jsinterop::GetCategoryNameForID(const QString& categoryId) {
    QString text;
    int status = -1;
    SendRequest(m_hosts.api + "/Utility/v1/GetCategoryNameForID?categoryId=" + UrlEncode(categoryId), text,
                status, true, 2, QByteArray());
    return Answered(text, status) ? JsonValue(text, "categoryName") : QString();
}

QString jsinterop::GetAssetInfo(const QString& assetId) {
    QString text;
    int status = -1;
    // The identifier is part of the path here, not a query value, and is encoded all the same. The
    // host is the site, not the API host used by AssetApiGet.
    SendRequest(m_hosts.site + "/API/v1/Asset/" + UrlEncode(assetId), text, status, true, 0, QByteArray());
    return Answered(text, status) ? text : QString();
}

// Asks the site which server takes uploads; an empty text means that none could be learned.
// GetDownloadServer does the same for downloads with its own member name.
QString jsinterop::GetUploadServer() {
    QString text;
    int status = -1;
    SendRequest(m_hosts.site + "/API/v1/Server/Upload", text, status, true, 0, QByteArray());
    return Answered(text, status) ? JsonValue(text, "UPLOAD") : QString();
}

QString jsinterop::GetDownloadServer() {
    QString text;
    int status = -1;
    SendRequest(m_hosts.site + "/API/v1/Server/Download", text, status, true, 0, QByteArray());
    return Answered(text, status) ? JsonValue(text, "DOWNLOAD") : QString();
}
