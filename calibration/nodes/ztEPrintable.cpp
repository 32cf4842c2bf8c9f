/*
 * Prints an object as an indented block: Print writes the header, lets SelfPrint add its lines
 * further in, then writes the footer. The stream operator starts this at indentation 0.
 */
#include "calibration/nodes/ztEPrintable.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr char kBlanks[kZtMaxIndent + 1] = "                                        ";
static_assert(sizeof(kBlanks) == kZtMaxIndent + 1);

} // namespace

// Steps by two up to the limit: 38 gives 40, and 40 stays 40.
int ZtNextIndent(int indent) { return std::min(indent + 2, kZtMaxIndent); }

std::ostream& ZtIndent(std::ostream& out, int indent) {
    // The clamp keeps the count within kBlanks; a negative indentation writes nothing.
    return out.write(kBlanks, std::clamp(indent, 0, kZtMaxIndent));
}

void CztPrintable::Print(std::ostream& out, int indent) const {
    PrintHeader(out, indent);
    SelfPrint(out, ZtNextIndent(indent));
    PrintFooter(out, indent);
}

void CztPrintable::PrintHeader(std::ostream& out, int indent) const {
    // The address of the whole object, so that every base of one node prints the same number.
    const auto address = reinterpret_cast<std::intptr_t>(dynamic_cast<const void*>(this));
    ZtIndent(out, indent) << GetClassName() << " (" << address << ")" << std::endl;
}

void CztPrintable::PrintFooter(std::ostream& out, int indent) const { ZtIndent(out, indent) << std::endl; }

std::ostream& operator<<(std::ostream& out, const CztPrintable& printable) {
    printable.Print(out, 0);
    return out;
}
