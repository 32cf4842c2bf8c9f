#pragma once

#include "foundation/ztString.h"
#include "scenegraph/sgKernelAction.h"
#include "scenegraph/sgTransformValue.h"

#include <cstdint>

class CsgScene_Itf;
class CsgTransformed;
class CsgWorldSpace;

// One typed property of one node, set through the kernel's immediate setters: by data id, or by
// name when the id is the named-property id. Do and redo set the new value, undo the old one; an
// action whose values are equal is still recorded and still refreshes.
template <typename T>
class CsgTypedPropertyAction : public CsgKernelAction {
public:
    static constexpr std::int32_t kNamedPropertyId = 15000499;

    CsgTypedPropertyAction(CztEntity* node, std::int32_t id, const T& newValue, const T& oldValue)
        : m_pNode(node), m_nId(id), m_newValue(newValue), m_oldValue(oldValue) {}
    CsgTypedPropertyAction(CztEntity* node, const CztString& name, const T& newValue, const T& oldValue)
        : m_pNode(node), m_nId(kNamedPropertyId), m_sName(name), m_newValue(newValue), m_oldValue(oldValue) {}

    void Do() override { Apply(m_newValue); }
    void Undo() override { Apply(m_oldValue); }
    void Redo() override { Do(); }

    std::int32_t GetPropertyId() const { return m_nId; }
    const CztString& GetPropertyName() const { return m_sName; }

private:
    void Apply(const T& value);

    CztEntity* m_pNode;
    std::int32_t m_nId;
    CztString m_sName;
    T m_newValue;
    T m_oldValue;
};

extern template class CsgTypedPropertyAction<double>;
extern template class CsgTypedPropertyAction<std::int32_t>;
extern template class CsgTypedPropertyAction<bool>;
extern template class CsgTypedPropertyAction<CztString>;

class CsgSetDoublePropertyAction : public CsgTypedPropertyAction<double> {
public:
    using CsgTypedPropertyAction::CsgTypedPropertyAction;
    const char* GetClassName() const override { return "CsgSetDoublePropertyAction"; }
    CztString GetLabel() const override { return CztString("Set Double Property"); }
};

class CsgSetIntPropertyAction : public CsgTypedPropertyAction<std::int32_t> {
public:
    using CsgTypedPropertyAction::CsgTypedPropertyAction;
    const char* GetClassName() const override { return "CsgSetIntPropertyAction"; }
    CztString GetLabel() const override { return CztString("Set Int Property"); }
};

class CsgSetBoolPropertyAction : public CsgTypedPropertyAction<bool> {
public:
    using CsgTypedPropertyAction::CsgTypedPropertyAction;
    const char* GetClassName() const override { return "CsgSetBoolPropertyAction"; }
    CztString GetLabel() const override { return CztString("Set Bool Property"); }
};

class CsgSetStringPropertyAction : public CsgTypedPropertyAction<CztString> {
public:
    using CsgTypedPropertyAction::CsgTypedPropertyAction;
    const char* GetClassName() const override { return "CsgSetStringPropertyAction"; }
    CztString GetLabel() const override { return CztString("Set String Property"); }
};

// A whole transform value of a node's property by data id; the old value is read at construction.
class CsgSetTransformPropertyAction : public CsgKernelAction {
public:
    CsgSetTransformPropertyAction(CztEntity* node, std::int32_t id, const CsgTransformValue& newValue);

    const char* GetClassName() const override { return "CsgSetTransformPropertyAction"; }
    CztString GetLabel() const override { return CztString("Set Transform Property"); }
    void Do() override;
    void Undo() override;
    void Redo() override { Do(); }

private:
    CztEntity* m_pNode;
    std::int32_t m_nId;
    CsgTransformValue m_oldValue;
    CsgTransformValue m_newValue;
};

// Assigns a node's transform outright, for the marker and locator edits: an empty entity update
// follows, but the node is not invalidated, no widget refreshed and the document not marked
// modified. Assignment leaves the node's edit pivots as they are.
class CsgGlobalTransformAction : public CsgKernelAction {
public:
    CsgGlobalTransformAction(CsgTransformed* node, const CsgTransformValue& newValue);

    const char* GetClassName() const override { return "CsgGlobalTransformAction"; }
    CztString GetLabel() const override { return CztString("Global Transform"); }
    void Do() override;
    void Undo() override;

private:
    void Assign(const CsgTransformValue& value);

    CsgTransformed* m_pNode;
    CsgTransformValue m_newValue;
    CsgTransformValue m_oldValue;
};

// Re-expresses the scene in the kernel's current world space. The frame and the scale ratio are
// taken at construction, so later edits of the world space do not change what the action applies.
// Without a kernel or a world space it changes nothing.
class CsgValidateWorldSpaceAction : public CsgKernelAction {
public:
    explicit CsgValidateWorldSpaceAction(CsgKernel* kernel);

    const char* GetClassName() const override { return "CsgValidateWorldSpaceAction"; }
    CztString GetLabel() const override { return CztString("Validate new WorldSpace"); }
    void Do() override;
    void Undo() override;

    const CsgTransformValue& GetCapturedTransform() const { return m_transform; }
    double GetScaleRatio() const { return m_dScaleRatio; }

private:
    CsgKernel* m_pKernel;
    CsgScene_Itf* m_pScene = nullptr;
    CsgWorldSpace* m_pWorldSpace = nullptr;
    CsgTransformValue m_transform;
    double m_dScaleRatio = 1.0;
};
