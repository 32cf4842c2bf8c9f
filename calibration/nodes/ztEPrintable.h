#pragma once

#include <ostream>

// Objects of the calibration engine print themselves as an indented tree: a header line, their own
// lines two columns further in, and an empty indented footer line. Every line ends with a flush, so
// that a dump cut short by a crash still shows what was printed.

// Indentation is a count of blanks from 0 to 40; deeper levels print flush at 40.
inline constexpr int kZtMaxIndent = 40;

int ZtNextIndent(int indent);
// Writes the blanks of an indentation, clamped to [0, 40].
std::ostream& ZtIndent(std::ostream& out, int indent);

class CztSelfPrintable {
public:
    virtual const char* GetClassName() const = 0;
    // The object's own lines at the given indentation.
    virtual void SelfPrint(std::ostream& out, int indent) const = 0;
    virtual ~CztSelfPrintable() = default;
};

class CztPrintable : public CztSelfPrintable {
public:
    // Header, own lines one level further in, footer.
    virtual void Print(std::ostream& out, int indent) const;
    // The class name and the object's address as a signed decimal.
    virtual void PrintHeader(std::ostream& out, int indent) const;
    virtual void PrintFooter(std::ostream& out, int indent) const;
};

std::ostream& operator<<(std::ostream& out, const CztPrintable& printable);
