/*
 * Fills and copies the record that carries a request to the part serving an id and brings the
 * reply back. A value setter stores its value and marks the matching bit through Answer, which
 * also clears the unhandled flag, so the asker can tell a reply from an untouched record. Init has
 * to come before any value, because it wipes the record first.
 */
#include "foundation/ztDataControl.h"

#include <utility>

CztStringData::CztStringData(int value) { m_text.Format(u"%d", value); }

// The map holds unique pointers, which cannot be copied, so each text is cloned under its key.
// This is what lets the record keep its defaulted copy.
CztDataControl::OwnedNamedValues::OwnedNamedValues(const OwnedNamedValues& other) {
    for (const auto& [key, value] : other.values) {
        values.emplace(key, std::make_unique<CztStringData>(*value));
    }
}

CztDataControl::OwnedNamedValues& CztDataControl::OwnedNamedValues::operator=(const OwnedNamedValues& other) {
    if (this != &other) {
        // The clone is complete before anything is replaced, so an allocation that throws leaves
        // the old values in place.
        OwnedNamedValues copy(other);
        values = std::move(copy.values);
    }
    return *this;
}

// Also puts the request flags back to 0, so SetRequestFlags has to follow Init.
void CztDataControl::Reset() { *this = CztDataControl(); }

void CztDataControl::Init(int id, int sourceId, int param, int extra) {
    Reset();
    m_nId = id;
    m_nParam = param;
    m_nSetFlags |= kSetId | kSetParam;
    // Init(7, -1, 3, -1) leaves the flags at 0x5, while a source id of 0 is valid and gives 0x7.
    if (sourceId >= 0) {
        m_nSourceId = sourceId;
        m_nSetFlags |= kSetSourceId;
    }
    if (extra != -1) {
        m_nExtra = extra;
        m_nSetFlags |= kSetExtra;
    }
}

void CztDataControl::SetEnabled(bool b) {
    m_bEnabled = b;
    m_nSetFlags |= kSetEnabled;
}

void CztDataControl::SetVisible(bool b) {
    m_bVisible = b;
    m_nSetFlags |= kSetVisible;
}

void CztDataControl::SetChecked(bool b) {
    m_bChecked = b;
    Answer(kSetChecked);
}

void CztDataControl::SetChecked2(bool b) {
    m_bChecked2 = b;
    Answer(kSetChecked2);
}

void CztDataControl::SetText(const CztString& text) {
    m_text = text;
    Answer(kSetText);
}

void CztDataControl::SetInt(int n) {
    // Sign-extended, so that GetInt gives n back whatever the width of the shared storage.
    m_nIntOrPointer = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(n));
    Answer(kSetInt);
}

void CztDataControl::SetDouble(double x) {
    m_dValue = x;
    Answer(kSetDouble);
}

void CztDataControl::SetColor(const std::uint8_t color[3]) {
    for (int i = 0; i < 3; ++i) {
        m_color[i] = color[i];
    }
    Answer(kSetColor);
}

void CztDataControl::SetBool(bool b) {
    m_bValue = b;
    Answer(kSetBool);
}

void CztDataControl::SetPointer(void* p) {
    m_nIntOrPointer = reinterpret_cast<std::uintptr_t>(p);
    Answer(kSetPointer);
}

void CztDataControl::SetObject(void* p) {
    m_nIntOrPointer = reinterpret_cast<std::uintptr_t>(p);
    // Both bits are set, so HasPointer holds for an object too and GetPointer returns it.
    Answer(kSetObject | kSetPointer);
}

void CztDataControl::SetRange(double minimum, double maximum) {
    m_dRangeMin = minimum;
    m_dRangeMax = maximum;
    Answer(kSetRange);
}

void CztDataControl::GetRange(double& minimum, double& maximum) const {
    minimum = m_dRangeMin;
    maximum = m_dRangeMax;
}

void CztDataControl::SetIntRange(int first, int second) {
    m_nIntRangeFirst = first;
    m_nIntRangeSecond = second;
    Answer(kSetIntRange);
}

// The result is true even when no int range was set; both numbers are then 0.
bool CztDataControl::GetIntRange(int& first, int& second) const {
    first = m_nIntRangeFirst;
    second = m_nIntRangeSecond;
    return true;
}

void CztDataControl::AddItem(int n) {
    m_items.push_back(n);
    Answer(kSetItems);
}

void CztDataControl::ClearItems() {
    m_items.clear();
    // The unhandled flag is left alone, so an answered record still counts as answered.
    m_nSetFlags &= ~static_cast<std::uint32_t>(kSetItems);
}

void CztDataControl::SetNamedValues() {
    m_namedValues.values.clear();
    Answer(kSetNamedValues);
}

void CztDataControl::AddNamedString(int key, const CztString& text) {
    m_namedValues.values[key] = std::make_unique<CztStringData>(text);
    Answer(kSetNamedValues);
}

void CztDataControl::AddNamedValue(int key, int value) {
    m_namedValues.values[key] = std::make_unique<CztStringData>(value);
    Answer(kSetNamedValues);
}
