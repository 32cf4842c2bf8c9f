// Printf-style formatting of UTF-16 text, with the conversions the program's formats use:
// d i u o x X c s p f F e E g G a A and %%, flags "-+ #0", widths and precisions (also "*"), and
// the length modifiers h hh l ll L q j z t I I32 I64. Numbers never depend on the process locale.
#include "foundation/ztString.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

namespace {

// What one % field asks for, filled by the parser in ZtFormatText and read by the Format
// functions. Precision -1 means none was given, which differs from 0: "%f" prints six decimals,
// "%.0f" none.
struct FieldFormat {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    int bits = 32; // operand width for unsigned conversions of signed values
    char16_t conv = 0;
};

// A double given to an integer conversion: truncated, saturated, 0 when not finite.
long long DoubleToInteger(double d) {
    // The bounds lie just inside the range of long long (about 9.223e18), because casting a double
    // beyond that range is undefined.
    return std::isfinite(d) ? static_cast<long long>(std::clamp(d, -9.2e18, 9.2e18)) : 0;
}

// Hands out the arguments strictly in order, one for each conversion and one for each "*". Past
// the end it gives null, which the Format functions accept, so a format with too few arguments
// prints zeros or empty text instead of reading beyond the list.
class ArgReader {
public:
    explicit ArgReader(std::span<const ZtFormatArg> args) : m_args(args) {}

    const ZtFormatArg* Next() { return m_next < m_args.size() ? &m_args[m_next++] : nullptr; }

    // Serves "*" widths and precisions. An argument that is not a number is still used up and
    // counts as 0.
    long long NextInt() {
        const ZtFormatArg* a = Next();
        if (a == nullptr) {
            return 0;
        }
        switch (a->kind) {
        case ZtFormatArg::Kind::Int:
            return a->i;
        case ZtFormatArg::Kind::UInt:
            return static_cast<long long>(a->u);
        case ZtFormatArg::Kind::Double:
            return DoubleToInteger(a->d);
        default:
            return 0;
        }
    }

private:
    std::span<const ZtFormatArg> m_args;
    std::size_t m_next = 0;
};

void Append(std::u16string& out, std::string_view ascii) {
    for (char c : ascii) {
        // Going through unsigned char keeps a byte above 0x7F from being sign-extended to 0xFFxx.
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
}

// Pads an already rendered field: sign or prefix first, then zeros (when asked), then the digits.
void EmitField(std::u16string& out, const FieldFormat& field, std::string_view prefix,
               std::u16string_view body, bool zeroPadAllowed) {
    const int len = static_cast<int>(prefix.size() + body.size());
    // Content longer than the width is kept whole, with no padding.
    const int pad = std::max(field.width - len, 0);
    // With width 8, prefix "-" and body "42" the pad is 5: left gives "-42" and five spaces, zero
    // gives "-0000042", otherwise five spaces come before "-42". The left flag beats the zero
    // flag.
    if (field.left) {
        Append(out, prefix);
        out.append(body);
        out.append(static_cast<std::size_t>(pad), u' ');
    } else if (field.zero && zeroPadAllowed) {
        Append(out, prefix);
        out.append(static_cast<std::size_t>(pad), u'0');
        out.append(body);
    } else {
        out.append(static_cast<std::size_t>(pad), u' ');
        Append(out, prefix);
        out.append(body);
    }
}

std::u16string Widen(std::string_view ascii) {
    std::u16string w;
    Append(w, ascii);
    return w;
}

// Reduces the argument to a magnitude and a sign, renders the digits, then applies precision and
// prefix before the field is padded. A missing argument or a string prints as 0.
void FormatInteger(std::u16string& out, const FieldFormat& field, const ZtFormatArg* arg) {
    const bool isSigned = field.conv == u'd' || field.conv == u'i';
    bool negative = false;
    unsigned long long magnitude = 0;
    long long sval = 0;
    if (arg != nullptr) {
        if (arg->kind == ZtFormatArg::Kind::UInt) {
            magnitude = arg->u;
            sval = static_cast<long long>(arg->u);
        } else if (arg->kind == ZtFormatArg::Kind::Double) {
            sval = DoubleToInteger(arg->d);
            magnitude = static_cast<unsigned long long>(sval);
        } else if (arg->kind == ZtFormatArg::Kind::Int) {
            sval = arg->i;
            magnitude = static_cast<unsigned long long>(sval);
        } else if (arg->kind == ZtFormatArg::Kind::Pointer) {
            magnitude = reinterpret_cast<std::uintptr_t>(arg->p);
            sval = static_cast<long long>(magnitude);
        }
    }
    if (isSigned) {
        // An argument of unsigned kind never gets a minus sign, even under %d, so large values
        // stay positive.
        if (arg != nullptr && arg->kind != ZtFormatArg::Kind::UInt && sval < 0) {
            negative = true;
            // Negating in unsigned arithmetic also works for the smallest long long, whose
            // positive counterpart does not fit the signed type.
            magnitude = 0ULL - static_cast<unsigned long long>(sval);
        }
    } else if (arg != nullptr && arg->kind != ZtFormatArg::Kind::UInt && field.bits < 64) {
        // A negative int printed as unsigned shows its two's complement in the operand's width.
        magnitude &= (1ULL << field.bits) - 1;
    }

    int base = 10;
    if (field.conv == u'x' || field.conv == u'X' || field.conv == u'p') {
        base = 16;
    } else if (field.conv == u'o') {
        base = 8;
    }
    // Octal is the longest case with 22 digits for 64 bits, so the conversion cannot run out of
    // room.
    char buf[72];
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, base);
    std::string digits(buf, res.ptr);
    if (field.conv == u'X' || field.conv == u'p') {
        std::transform(digits.begin(), digits.end(), digits.begin(), [](char c) { return std::toupper(c); });
    }
    int precision = field.precision;
    if (field.conv == u'p') {
        precision = static_cast<int>(2 * sizeof(void*));
    }
    // As in C, zero with an explicit precision of 0 has no digits: "%.0d" of 0 is empty.
    if (precision == 0 && magnitude == 0) {
        digits.clear();
    }
    // Precision counts digits without the sign, so "%.5d" of -42 gives "-00042".
    if (precision > static_cast<int>(digits.size())) {
        digits.insert(0, static_cast<std::size_t>(precision - static_cast<int>(digits.size())), '0');
    }
    std::string prefix;
    if (negative) {
        prefix = "-";
    } else if (isSigned && field.plus) {
        prefix = "+";
    } else if (isSigned && field.space) {
        prefix = " ";
    }
    // Zero gets no "0x", as in C. The base prefix goes after the sign and stays out of the digits,
    // so zero padding lands behind it.
    if (field.alt && magnitude != 0 && field.conv == u'x') {
        prefix += "0x";
    } else if (field.alt && magnitude != 0 && field.conv == u'X') {
        prefix += "0X";
    } else if (field.alt && field.conv == u'o' && (digits.empty() || digits[0] != '0')) {
        // Octal marks its base with a leading zero, added only when there is none: 8 gives "010",
        // but with precision 4 "0010" stays as it is. It also restores the "0" that a precision of
        // 0 removed.
        digits.insert(0, 1, '0');
    }
    // A given precision turns zero padding off: "%08.3d" of 5 is five spaces and "005".
    EmitField(out, field, prefix, Widen(digits), field.precision < 0);
}

// Integer arguments are converted to double; a missing argument or one of another kind prints as
// 0.0.
void FormatFloat(std::u16string& out, const FieldFormat& field, const ZtFormatArg* arg) {
    double value = 0.0;
    if (arg != nullptr) {
        switch (arg->kind) {
        case ZtFormatArg::Kind::Double:
            value = arg->d;
            break;
        case ZtFormatArg::Kind::Int:
            value = static_cast<double>(arg->i);
            break;
        case ZtFormatArg::Kind::UInt:
            value = static_cast<double>(arg->u);
            break;
        default:
            break;
        }
    }
    // Setting bit 0x20 lowercases an ASCII letter, so one switch serves both cases and a
    // difference from the original letter means upper case.
    const char16_t lower = field.conv | 0x20;
    const bool upper = field.conv != lower;
    std::string prefix;
    // The sign bit is tested instead of "< 0" so that negative zero keeps its minus. From here on
    // the value carries no sign, and the prefix alone shows it.
    if (std::signbit(value)) {
        prefix = "-";
        value = -value;
    } else if (field.plus) {
        prefix = "+";
    } else if (field.space) {
        prefix = " ";
    }
    std::string body;
    const bool finite = std::isfinite(value);
    if (!finite) {
        body = std::isnan(value) ? "nan" : "inf";
    } else {
        const int precision = field.precision < 0 ? 6 : field.precision;
        // Room for every digit: 309 before the point of the largest double, the precision after it,
        // and sign, point, exponent and hex prefix.
        std::string digits(static_cast<std::size_t>(precision) + 340, '\0');
        char* const buf = digits.data();
        const std::size_t room = digits.size();
        std::to_chars_result res{};
        switch (lower) {
        case u'f':
            res = std::to_chars(buf, buf + room, value, std::chars_format::fixed, precision);
            break;
        case u'e':
            res = std::to_chars(buf, buf + room, value, std::chars_format::scientific, precision);
            break;
        case u'a':
            // Without a precision the hex form is the shortest that gives back the exact value;
            // the default of 6 does not apply.
            if (field.precision < 0) {
                res = std::to_chars(buf, buf + room, value, std::chars_format::hex);
            } else {
                res = std::to_chars(buf, buf + room, value, std::chars_format::hex, precision);
            }
            break;
        default: // g
            // In the general form precision counts significant digits, and 0 means 1.
            res = std::to_chars(buf, buf + room, value, std::chars_format::general,
                                precision == 0 ? 1 : precision);
            break;
        }
        body.assign(buf, res.ptr);
        if (res.ec != std::errc()) {
            body = "0";
        }
        // to_chars writes no "0x". Held in the prefix, it stays ahead of padding zeros: "%010a" of
        // 1.0 gives "0x00001p+0".
        if (lower == u'a') {
            prefix += "0x";
        }
        // "#" asks for a point even without decimals, placed before an exponent: "%#.0f" of 3
        // gives "3." and "%#.0e" gives "3.e+00".
        if (field.alt && body.find('.') == std::string::npos && lower != u'g') {
            const auto e = body.find_first_of("ep");
            body.insert(e == std::string::npos ? body.size() : e, ".");
        }
    }
    if (upper) {
        std::transform(body.begin(), body.end(), body.begin(), [](char c) { return std::toupper(c); });
        std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](char c) { return std::toupper(c); });
    }
    // Infinity and NaN are padded with spaces even under the zero flag: "%05f" of infinity is two
    // spaces and "inf".
    EmitField(out, field, prefix, Widen(body), finite);
}

// The argument's kind decides how it is read, so %s and %S act alike. A null string prints
// "(null)", while a missing argument or a number gives empty text that is still padded to the
// width.
void FormatText(std::u16string& out, const FieldFormat& field, const ZtFormatArg* arg) {
    std::u16string text;
    if (arg != nullptr) {
        if (arg->kind == ZtFormatArg::Kind::Wide && arg->w != nullptr) {
            text = arg->w;
        } else if (arg->kind == ZtFormatArg::Kind::Narrow && arg->n != nullptr) {
            text = CztString(arg->n).Text();
        } else if (arg->kind == ZtFormatArg::Kind::Wide || arg->kind == ZtFormatArg::Kind::Narrow) {
            text = u"(null)";
        }
    }
    // Precision counts UTF-16 units after widening, not the bytes of a narrow string.
    if (field.precision >= 0 && static_cast<int>(text.size()) > field.precision) {
        // Cut between code points: half a surrogate pair would leave the text without a narrow form.
        std::size_t cut = static_cast<std::size_t>(field.precision);
        // With precision 1 and a text that starts with a surrogate pair, the one unit kept would
        // be the first half, so the cut moves to 0.
        if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) {
            --cut;
        }
        text.resize(cut);
    }
    FieldFormat plain = field;
    plain.zero = false;
    EmitField(out, plain, {}, text, false);
}

void FormatChar(std::u16string& out, const FieldFormat& field, const ZtFormatArg* arg) {
    long long cp = 0;
    if (arg != nullptr && (arg->kind == ZtFormatArg::Kind::Int || arg->kind == ZtFormatArg::Kind::UInt)) {
        cp = arg->i;
    }
    std::u16string text;
    // Values from 0x10000 to 0x10FFFF go through whole as code points; others keep their low 16
    // bits, so 0x110041 becomes 0x41, "A".
    ZtAppendCodePoint(text, static_cast<char32_t>(cp >= 0x10000 && cp <= 0x10FFFF ? cp : cp & 0xFFFF));
    FieldFormat plain = field;
    plain.zero = false;
    EmitField(out, plain, {}, text, false);
}

// Moves p past the digits and stops growing at kMaxLength, so a long run of digits cannot
// overflow. Without digits it returns 0, which makes "%.f" the same as "%.0f".
int ReadNumber(const char16_t*& p) {
    long long n = 0;
    while (*p >= u'0' && *p <= u'9') {
        n = std::min<long long>(n * 10 + (*p - u'0'), CztString::kMaxLength);
        ++p;
    }
    return static_cast<int>(n);
}

} // namespace

std::u16string ZtFormatText(const char16_t* format, std::initializer_list<ZtFormatArg> args) {
    std::u16string out;
    if (format == nullptr) {
        return out;
    }
    ArgReader reader(std::span<const ZtFormatArg>(args.begin(), args.size()));
    const char16_t* p = format;
    // One unit past the limit is rendered, so that the final cut sees whether the last unit kept
    // is the first half of a pair and drops the pair whole.
    while (*p != 0 && out.size() <= static_cast<std::size_t>(CztString::kMaxLength)) {
        if (*p != u'%') {
            out.push_back(*p++);
            continue;
        }
        // Remembered so that an unknown conversion can be copied from its % sign on.
        const char16_t* start = p++;
        if (*p == u'%') {
            out.push_back(u'%');
            ++p;
            continue;
        }
        FieldFormat field;
        // Flags may come in any order and repeat. A "0" here is a flag, not part of the width:
        // "%05d" sets zero and then reads width 5.
        for (;; ++p) {
            if (*p == u'-') {
                field.left = true;
            } else if (*p == u'+') {
                field.plus = true;
            } else if (*p == u' ') {
                field.space = true;
            } else if (*p == u'#') {
                field.alt = true;
            } else if (*p == u'0') {
                field.zero = true;
            } else {
                break;
            }
        }
        if (*p == u'*') {
            long long w = reader.NextInt();
            // A negative "*" width means left alignment: -8 acts like "%-8".
            if (w < 0) {
                field.left = true;
                w = -w;
            }
            field.width = static_cast<int>(std::min<long long>(w, CztString::kMaxLength));
            ++p;
        } else {
            field.width = ReadNumber(p);
        }
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                const long long prec = reader.NextInt();
                // A negative "*" precision counts as none given, which is not the same as 0.
                field.precision =
                    prec < 0 ? -1 : static_cast<int>(std::min<long long>(prec, CztString::kMaxLength));
                ++p;
            } else {
                field.precision = ReadNumber(p);
            }
        }
        // Length modifiers matter only for the width of unsigned conversions.
        if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
            field.bits = 64;
            p += 3;
        } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
            p += 3;
        } else if (*p == u'h') {
            ++p;
            field.bits = 16;
            if (*p == u'h') {
                ++p;
                field.bits = 8;
            }
        } else if (*p == u'l') {
            // A single l leaves the operand at 32 bits; only ll widens it to 64.
            ++p;
            if (*p == u'l') {
                ++p;
                field.bits = 64;
            }
        } else if (*p == u'q' || *p == u'j' || *p == u'z' || *p == u't' || *p == u'I') {
            ++p;
            field.bits = 64;
        } else if (*p == u'L') {
            ++p;
        }
        // This is 0 when the format ends inside a field. The default branch then copies what there
        // is, so "100%" keeps its % sign.
        field.conv = *p;
        switch (field.conv) {
        case u'd':
        case u'i':
        case u'u':
        case u'o':
        case u'x':
        case u'X':
        case u'p':
            FormatInteger(out, field, reader.Next());
            break;
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            FormatFloat(out, field, reader.Next());
            break;
        case u's':
        case u'S':
            FormatText(out, field, reader.Next());
            break;
        case u'c':
        case u'C':
            FormatChar(out, field, reader.Next());
            break;
        default:
            // An unknown conversion is copied as it stands.
            out.append(start, static_cast<std::size_t>(p - start) + (*p != 0 ? 1 : 0));
            break;
        }
        // At the terminator p must stay put, or the loop would read past the end of the format.
        if (*p != 0) {
            ++p;
        }
    }
    // The loop checks the length only between fields, and one field may be as wide as kMaxLength,
    // so the text can be well over the limit here.
    ZtCutToMaxLength(out);
    return out;
}
