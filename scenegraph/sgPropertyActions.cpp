/*
 * Carries out the undoable edits of properties, transforms and the world space. The typed and
 * transform-property actions hand the new or the old value to the kernel's setters, while the
 * global transform action writes into the node itself and then notifies. Apart from the typed
 * action, whose caller supplies the old value, state is captured in the constructor, so an action
 * has to be built before its edit is made.
 */
#include "scenegraph/sgPropertyActions.h"

#include "scenegraph/sgKernel.h"
#include "scenegraph/sgTransformed.h"
#include "scenegraph/sgWorldSpace.h"

#include <type_traits>

template <typename T>
void CsgTypedPropertyAction<T>::Apply(const T& value) {
    CsgKernel* kernel = GetKernel();
    if (!kernel) {
        return;
    }
    const bool byName = m_nId == kNamedPropertyId;
    // Just the branch for T is compiled, so an instantiation needs only its own pair of setters to
    // accept the value. Types other than these three fall to the string setters.
    if constexpr (std::is_same_v<T, double>) {
        byName ? kernel->SetDoubleProperty(m_pNode, m_sName, value)
               : kernel->SetDoublePropertyById(m_pNode, m_nId, value);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        byName ? kernel->SetIntProperty(m_pNode, m_sName, value)
               : kernel->SetIntPropertyById(m_pNode, m_nId, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        byName ? kernel->SetBoolProperty(m_pNode, m_sName, value)
               : kernel->SetBoolPropertyById(m_pNode, m_nId, value);
    } else {
        byName ? kernel->SetStringProperty(m_pNode, m_sName, value)
               : kernel->SetStringPropertyById(m_pNode, m_nId, value);
    }
}

// Apply's body is visible only here, so a new T needs a line in this list as well as the extern
// declaration in the header.
template class CsgTypedPropertyAction<double>;
template class CsgTypedPropertyAction<std::int32_t>;
template class CsgTypedPropertyAction<bool>;
template class CsgTypedPropertyAction<CztString>;

CsgSetTransformPropertyAction::CsgSetTransformPropertyAction(CztEntity* node, std::int32_t id,
                                                             const CsgTransformValue& newValue)
    : m_pNode(node), m_nId(id), m_newValue(newValue) {
    // A null node, or an id whose property is no transform, leaves m_oldValue default-constructed.
    if (auto* property =
            dynamic_cast<CsgTransformProperty*>(node ? node->GetPropertyByDataId(id) : nullptr)) {
        m_oldValue = property->m_value;
    }
}

void CsgSetTransformPropertyAction::Do() {
    if (CsgKernel* kernel = GetKernel()) {
        kernel->SetTransformPropertyById(m_pNode, m_nId, m_newValue);
    }
}

void CsgSetTransformPropertyAction::Undo() {
    if (CsgKernel* kernel = GetKernel()) {
        kernel->SetTransformPropertyById(m_pNode, m_nId, m_oldValue);
    }
}

CsgGlobalTransformAction::CsgGlobalTransformAction(CsgTransformed* node, const CsgTransformValue& newValue)
    : m_pNode(node), m_newValue(newValue) {
    if (node) {
        m_oldValue = node->GetTransform();
    }
}

void CsgGlobalTransformAction::Do() { Assign(m_newValue); }

void CsgGlobalTransformAction::Undo() { Assign(m_oldValue); }

void CsgGlobalTransformAction::Assign(const CsgTransformValue& value) {
    if (m_pNode) {
        m_pNode->GetTransform() = value;
    }
    NotifyUpdate();
}

CsgValidateWorldSpaceAction::CsgValidateWorldSpaceAction(CsgKernel* kernel) : m_pKernel(kernel) {
    if (!kernel) {
        return;
    }
    m_pScene = kernel->GetScene();
    m_pWorldSpace = kernel->GetWorldSpace();
    if (m_pWorldSpace) {
        m_transform = m_pWorldSpace->GetTransform();
        // A unit scale of 2 over a reference distance of 4 gives 0.5; without a world space the
        // ratio stays 1.
        m_dScaleRatio = m_pWorldSpace->GetUnitScale() / m_pWorldSpace->GetReferenceDistance();
    }
}

void CsgValidateWorldSpaceAction::Do() {
    if (m_pKernel) {
        m_pKernel->ApplyWorldSpace(m_pScene, m_pWorldSpace, m_transform, m_dScaleRatio, false);
    }
}

// Passes the same captured frame and ratio as Do; only the last argument differs.
void CsgValidateWorldSpaceAction::Undo() {
    if (m_pKernel) {
        m_pKernel->ApplyWorldSpace(m_pScene, m_pWorldSpace, m_transform, m_dScaleRatio, true);
    }
}
