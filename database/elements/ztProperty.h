#pragma once

#include "foundation/ztString.h"

#include <cstdint>

// A named, typed value of a scene-graph node. The type of a property is told by a dynamic type
// test; the fields are public and owners read and write them directly.
class CztProperty {
public:
    explicit CztProperty(const CztString& name) : m_sName(name) {}
    virtual ~CztProperty() = default;

    CztString m_sName;
    // Set on the node's named properties that the project writer stores.
    bool m_bPersistent = true;
};

class CztIntProperty : public CztProperty {
public:
    explicit CztIntProperty(const CztString& name) : CztProperty(name) {}
    std::int32_t m_nValue = 0;
};

class CztDoubleProperty : public CztProperty {
public:
    explicit CztDoubleProperty(const CztString& name) : CztProperty(name) {}
    double m_dValue = 0.0;
};

class CztBoolProperty : public CztProperty {
public:
    explicit CztBoolProperty(const CztString& name) : CztProperty(name) {}
    bool m_bValue = false;
};

class CztStringProperty : public CztProperty {
public:
    explicit CztStringProperty(const CztString& name) : CztProperty(name) {}
    CztString m_sValue;
};
