#pragma once

#include "foundation/ztString.h"

#include <cstdint>

// Four-character codes: the bytes of an int32, most significant first, are the four characters.
constexpr std::int32_t ZtFourCharCode(const char (&code)[5]) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])));
}
constexpr std::int32_t kZtTypeUnknown = ZtFourCharCode("????");
constexpr std::int32_t kZtTypeFolder = ZtFourCharCode("???@");

// A path in portable form (the string itself) with a file type code and a creator code. The type
// comes from the caller, else from the file system (an existing folder), else from the extension.
class CztFileSpec : public CztString {
public:
    // portable: the path is in portable form already.
    CztFileSpec(const CztString& path, bool portable, std::int32_t type = kZtTypeUnknown,
                std::int32_t creator = kZtTypeUnknown);
    CztFileSpec(const CztString& path, std::int32_t type, std::int32_t creator, bool portable);

    // Resolves the type anew (the file system may have changed).
    std::int32_t GetType() const;
    bool IsFolder() const { return m_nType == kZtTypeFolder; }
    std::int32_t GetCreator() const { return m_nCreator; }

    // The code of the table extension (with its dot) that equals this one without regard to case.
    static std::int32_t TypeFromExtension(const CztString& extension);

private:
    std::int32_t m_nRequestedType;
    std::int32_t m_nType;
    std::int32_t m_nCreator;
};

void ZtRegisterExtension(const CztString& extension, std::int32_t code);
// Empties the extension table and fills it with the program's rows.
void ZtBuildExtensionTable();
// "???@" for an existing folder, "????" for anything else; true when the path exists.
bool ZtStatFileType(const CztString& portablePath, std::int32_t& code);
bool ZtPathExists(const CztString& portablePath);
// A folder gets a trailing "/", a file loses one; leading "./" pieces are dropped.
CztString ZtNormalizeSpecPath(const CztString& portablePath, bool folder);
