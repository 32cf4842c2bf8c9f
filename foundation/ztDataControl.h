#pragma once

#include "foundation/ztString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Base of the values a request record keeps by key.
class CztData {
public:
    CztData() = default;
    CztData(const CztData&) = default;
    CztData& operator=(const CztData&) = default;
    virtual ~CztData() = default;
};

class CztStringData : public CztData {
public:
    explicit CztStringData(const CztString& text) : m_text(text) {}
    explicit CztStringData(int value); // rendered with "%d"

    const CztString& GetText() const { return m_text; }

private:
    CztString m_text;
};

// The request and reply record between widgets and the kernel parts that serve numeric ids. The
// asker fills the id and the request; the part that registered the id sets the values it knows.
// Every value setter clears the unhandled flag, so a record nobody answered still says unhandled.
class CztDataControl {
public:
    // Bits of the set-flag word, one per field set.
    enum : std::uint32_t {
        kSetId = 0x1,
        kSetSourceId = 0x2,
        kSetParam = 0x4,
        kSetEnabled = 0x8,
        kSetChecked = 0x10,
        kSetChecked2 = 0x20,
        kSetText = 0x80,
        kSetInt = 0x100,
        kSetDouble = 0x200,
        kSetColor = 0x400,
        kSetBool = 0x800,
        kSetObject = 0x1000,
        kSetRange = 0x10000,
        kSetIntRange = 0x80000,
        kSetNamedValues = 0x100000,
        kSetPointer = 0x400000,
        kSetItems = 0x800000,
        kSetVisible = 0x1000000,
        kSetExtra = 0x2000000,
    };

    using NamedValues = std::map<int, std::unique_ptr<CztStringData>>;

    CztDataControl() = default;
    // A copy owns copies of the keyed values.
    CztDataControl(const CztDataControl& other) = default;
    CztDataControl(CztDataControl&& other) noexcept = default;
    CztDataControl& operator=(const CztDataControl& other) = default;
    CztDataControl& operator=(CztDataControl&& other) noexcept = default;
    virtual ~CztDataControl() = default;

    void Reset();
    // Reset, then the id and param; the source id only when >= 0, the extra only when not -1.
    void Init(int id, int sourceId, int param, int extra);

    int GetId() const { return m_nId; }
    int GetSourceId() const { return m_nSourceId; }
    int GetParam() const { return m_nParam; }
    int GetExtra() const { return m_nExtra; }
    std::uint32_t GetSetFlags() const { return m_nSetFlags; }

    // What the asker wants refreshed: 1 value, 2 second id's value, 4 enabled, 8 visibility;
    // 0x20 or 0x40 also asks for the value range.
    void SetRequestFlags(int flags) { m_nRequestFlags = flags; }
    int GetRequestFlags() const { return m_nRequestFlags; }
    bool WantsRange() const { return (m_nRequestFlags & 0x60) != 0; }

    // The states; enabled and visible do not count as an answer.
    void SetEnabled(bool b);
    bool GetEnabled() const { return m_bEnabled; }
    void SetVisible(bool b);
    bool GetVisible() const { return m_bVisible; }
    bool HasVisible() const { return Has(kSetVisible); }
    void SetChecked(bool b);
    bool GetChecked() const { return m_bChecked; }
    bool HasChecked() const { return Has(kSetChecked); }
    void SetChecked2(bool b);
    void SetUnhandled(bool b) { m_bUnhandled = b; }
    bool GetUnhandled() const { return m_bUnhandled; }

    void SetText(const CztString& text);
    const CztString& GetText() const { return m_text; }
    bool HasText() const { return Has(kSetText); }
    void SetInt(int n);
    int GetInt() const { return static_cast<std::int32_t>(m_nIntOrPointer); }
    bool HasInt() const { return Has(kSetInt); }
    void SetDouble(double x);
    double GetDouble() const { return m_dValue; }
    bool HasDouble() const { return Has(kSetDouble); }
    void SetColor(const std::uint8_t color[3]);
    const std::uint8_t* GetColor() const { return m_color; }
    void SetBool(bool b);
    bool GetBool() const { return m_bValue; }
    bool HasBool() const { return Has(kSetBool); }

    // The pointer shares its storage with the int.
    void SetPointer(void* p);
    void* GetPointer() const { return reinterpret_cast<void*>(m_nIntOrPointer); }
    bool HasPointer() const { return Has(kSetPointer); }
    void SetObject(void* p);

    void SetRange(double minimum, double maximum);
    void GetRange(double& minimum, double& maximum) const;
    void SetIntRange(int first, int second);
    bool GetIntRange(int& first, int& second) const;
    bool HasRange() const { return Has(kSetRange) || Has(kSetIntRange); }

    void AddItem(int n);
    const std::vector<int>& GetItems() const { return m_items; }
    bool HasItems() const { return Has(kSetItems); }
    void ClearItems();

    // An empty keyed list that counts as an answer.
    void SetNamedValues();
    // Replaces a value stored under the same key.
    void AddNamedString(int key, const CztString& text);
    void AddNamedValue(int key, int value);
    // The keyed values in key order.
    const NamedValues& GetNamedValues() const { return m_namedValues.values; }

private:
    // The keyed values, copied deeply with the record.
    struct OwnedNamedValues {
        OwnedNamedValues() = default;
        OwnedNamedValues(const OwnedNamedValues& other);
        OwnedNamedValues(OwnedNamedValues&& other) noexcept = default;
        OwnedNamedValues& operator=(const OwnedNamedValues& other);
        OwnedNamedValues& operator=(OwnedNamedValues&& other) noexcept = default;
        NamedValues values;
    };

    bool Has(std::uint32_t bit) const { return (m_nSetFlags & bit) != 0; }
    void Answer(std::uint32_t bits) {
        m_nSetFlags |= bits;
        m_bUnhandled = false;
    }

    int m_nRequestFlags = 0;
    std::uint32_t m_nSetFlags = 0;
    std::vector<int> m_items;
    OwnedNamedValues m_namedValues;
    CztString m_text;
    double m_dValue = 0.0;
    std::uintptr_t m_nIntOrPointer = 0;
    std::uint8_t m_color[3] = {0, 0, 0};
    bool m_bValue = false;
    bool m_bEnabled = true;
    bool m_bVisible = true;
    bool m_bChecked = false;
    bool m_bChecked2 = false;
    bool m_bUnhandled = true;
    double m_dRangeMin = 0.0;
    double m_dRangeMax = 0.0;
    int m_nIntRangeFirst = 0;
    int m_nIntRangeSecond = 0;
    int m_nId = -1;
    int m_nSourceId = -1;
    int m_nParam = -1;
    int m_nExtra = -1;
};
