/*
 * Turns a path into a portable path string with a type code and, for a folder, a slash at its end.
 * Construction converts the path, finds the type and then normalises the slash, in that order,
 * because the slash depends on the type. The type comes from the caller, the disk or an extension
 * table shared by the process, which registration extends and a rebuild resets.
 */
#include "foundation/ztFileSpec.h"

#include "foundation/ztPath.h"
#include "foundation/ztPortablePath.h"

#include <map>

#include <sys/stat.h>

namespace {

struct ExtensionRow {
    const char16_t* extension;
    std::int32_t code;
};

// The first two rows hold the value of kZtTypeFolder, so a path that reaches the table with an
// empty extension is typed as a folder. Codes must have exactly four characters, as ZtFourCharCode
// takes an array of five.
constexpr ExtensionRow kExtensionRows[] = {
    {u"", ZtFourCharCode("???@")},      {u".", ZtFourCharCode("???@")},    {u".tif", ZtFourCharCode("TIFF")},
    {u".tiff", ZtFourCharCode("TIFF")}, {u".bmp", ZtFourCharCode(".BMP")}, {u".jpg", ZtFourCharCode("JPEG")},
    {u".jpeg", ZtFourCharCode("JPEG")}, {u".png", ZtFourCharCode("PNG ")}, {u".tga", ZtFourCharCode("TPIC")},
    {u".gif", ZtFourCharCode("GIFf")},  {u".sgi", ZtFourCharCode(".SGI")}, {u".dxf", ZtFourCharCode(".DXF")},
    {u".dwg", ZtFourCharCode(".DWG")},  {u".obj", ZtFourCharCode("WOBJ")}, {u".wrl", ZtFourCharCode("VRML")},
    {u".iff", ZtFourCharCode("ILBM")},  {u".vo", ZtFourCharCode("VO  ")},  {u".atl", ZtFourCharCode(".ATL")},
    {u".zts", ZtFourCharCode("ZLMP")},  {u".zlm", ZtFourCharCode("ZLMT")}, {u".lens", ZtFourCharCode("LENS")},
    {u".ztw", ZtFourCharCode("ZTSW")},  {u".zti", ZtFourCharCode("ZTDV")}, {u".ztml", ZtFourCharCode("ZTML")},
    {u".ztio", ZtFourCharCode("ZTIO")}, {u".cam", ZtFourCharCode("ZTCA")}, {u".ztsq", ZtFourCharCode("ZLMQ")},
    {u".dir", ZtFourCharCode("MV85")},  {u".w3d", ZtFourCharCode("SW3D")}, {u".ini", ZtFourCharCode("pref")},
    {u".txt", ZtFourCharCode("TEXT")},  {u".sit", ZtFourCharCode("SIT!")}, {u".psd", ZtFourCharCode("8BPS")},
    {u".mov", ZtFourCharCode("MooV")},
};

using ExtensionMap = std::map<CztString, std::int32_t>;

void PutExtension(ExtensionMap& table, const CztString& extension, std::int32_t code) {
    // Adds a missing dot, so "jpg" and ".jpg" share one key, but leaves an empty extension empty.
    // A code stored earlier under the same key is replaced.
    table[!extension.IsEmpty() && extension.GetAt(0) != u'.' ? u"." + extension : extension] = code;
}

void FillExtensionTable(ExtensionMap& table) {
    table.clear();
    for (const ExtensionRow& row : kExtensionRows) {
        PutExtension(table, row.extension, row.code);
    }
}

// Filled on first use, in place of a static initialiser whose order across files is unknown.
ExtensionMap& ExtensionTable() {
    static ExtensionMap table;
    // Making the fill part of a static's initialisation runs it once, and before a caller gets the
    // table, so the first fill cannot wipe a row that ZtRegisterExtension adds.
    static const bool filled = (FillExtensionTable(table), true);
    (void)filled;
    return table;
}

// The file status of what a portable path names; a trailing separator is ignored.
bool StatPortable(const CztString& portablePath, struct stat& st) {
    if (portablePath.IsEmpty()) {
        return false;
    }
    std::string native;
    if (!ZtNativePath(ZtResolvePortablePath(portablePath), native)) {
        return false;
    }
    // stat fails on a regular file's path that ends in a slash, so one is cut; the size test keeps
    // the root "/" from becoming empty.
    if (native.size() > 1 && native.back() == '/') {
        native.pop_back();
    }
    return ::stat(native.c_str(), &st) == 0;
}

} // namespace

CztFileSpec::CztFileSpec(const CztString& path, bool portable, std::int32_t type, std::int32_t creator)
    : CztString(ZtToPortablePath(portable ? ZtFromPortablePath(path) : path, false)), m_nRequestedType(type),
      m_nType(kZtTypeUnknown), m_nCreator(creator) {
    m_nType = GetType();
    CztString::operator=(ZtNormalizeSpecPath(*this, m_nType == kZtTypeFolder));
}

CztFileSpec::CztFileSpec(const CztString& path, std::int32_t type, std::int32_t creator, bool portable)
    : CztFileSpec(path, portable, type, creator) {}

std::int32_t CztFileSpec::GetType() const {
    if (m_nRequestedType != kZtTypeUnknown) {
        return m_nRequestedType;
    }
    std::int32_t probed = kZtTypeUnknown;
    // The disk wins over the name: an existing folder "shots.txt" is a folder, not "TEXT".
    if (ZtStatFileType(*this, probed) && probed == kZtTypeFolder) {
        return kZtTypeFolder;
    }
    if (!IsEmpty() && GetAt(GetLength() - 1) == u'/') {
        return kZtTypeFolder;
    }
    CztString drive, folder, title, extension;
    ZtSplitPath(*this, drive, folder, title, extension);
    return TypeFromExtension(extension);
}

std::int32_t CztFileSpec::TypeFromExtension(const CztString& extension) {
    // A scan, not a map lookup, because case is ignored: ".JPG" finds ".jpg". "jpg" without its
    // dot finds nothing.
    for (const auto& [key, code] : ExtensionTable()) {
        if (key.EqualsNoCase(extension)) {
            return code;
        }
    }
    return kZtTypeUnknown;
}

void ZtRegisterExtension(const CztString& extension, std::int32_t code) {
    PutExtension(ExtensionTable(), extension, code);
}

// Rows added by ZtRegisterExtension are dropped here.
void ZtBuildExtensionTable() { FillExtensionTable(ExtensionTable()); }

bool ZtStatFileType(const CztString& portablePath, std::int32_t& code) {
    struct stat st {};
    if (!StatPortable(portablePath, st)) {
        code = kZtTypeUnknown;
        return false;
    }
    // An existing regular file gives kZtTypeUnknown together with true, so the code alone does not
    // tell it from a missing path.
    code = S_ISDIR(st.st_mode) ? kZtTypeFolder : kZtTypeUnknown;
    return true;
}

bool ZtPathExists(const CztString& portablePath) {
    struct stat st {};
    return StatPortable(portablePath, st);
}

CztString ZtNormalizeSpecPath(const CztString& portablePath, bool folder) {
    // An empty path names nothing; made a folder it would become the root.
    if (portablePath.IsEmpty()) {
        return portablePath;
    }
    CztString path = portablePath;
    const bool slash = path.GetAt(path.GetLength() - 1) == u'/';
    if (folder && !slash) {
        path += u'/';
    } else if (!folder && slash) {
        path = path.Left(path.GetLength() - 1);
    }
    // Runs after the slash step: "." made a folder is "./" by now and is kept, since stripping it
    // would leave an empty path. "././a.txt" becomes "a.txt".
    while (path.Find(u"./") == 0 && !(path == u"./")) {
        path = path.Mid(2);
    }
    return path;
}
