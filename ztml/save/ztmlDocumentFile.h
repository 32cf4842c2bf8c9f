#pragma once

#include "foundation/ztString.h"

#include <cwchar>
#include <locale>
#include <string>

class CxmlDocument;

// The conversion facet of the UTF-16 document writers: each wide unit goes to the file as two
// bytes, low byte first, whatever the width of wchar_t (32 bits here, so "no conversion" would
// write four).
class NullCodecvt : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    explicit NullCodecvt(std::size_t refs = 0) : std::codecvt<wchar_t, char, std::mbstate_t>(refs) {}

protected:
    result do_out(state_type& state, const wchar_t* from, const wchar_t* fromEnd, const wchar_t*& fromNext,
                  char* to, char* toEnd, char*& toNext) const override;
    result do_in(state_type& state, const char* from, const char* fromEnd, const char*& fromNext, wchar_t* to,
                 wchar_t* toEnd, wchar_t*& toNext) const override;
    result do_unshift(state_type& state, char* to, char* toEnd, char*& toNext) const override;
    int do_encoding() const noexcept override { return 2; }
    bool do_always_noconv() const noexcept override { return false; }
    int do_length(state_type& state, const char* from, const char* end, std::size_t max) const override;
    int do_max_length() const noexcept override { return 2; }
};

// Writes the document to the file through an atomic replacement: wide, as UTF-16LE without a
// byte-order mark and with LF line ends; narrow, as ISO-8859-1 with CR LF line ends. False when any
// write, the sync or the rename fails; the file at the path is then as it was.
bool ZtWriteDocumentFile(const CxmlDocument& document, const CztString& path, bool wide);

// The bytes ZtWriteDocumentFile would write.
std::string ZtDocumentBytes(const CxmlDocument& document, bool wide);
