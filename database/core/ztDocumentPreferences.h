#pragma once

#include "foundation/ztString.h"

#include <array>
#include <cstdint>
#include <map>

class CztmlValueContainer;

// The camera of a view as the document preferences keep it: frustum, aspect ratio (width over
// height) and the 4×4 transform, row-major, the translation in the fourth row.
struct CztCameraValue {
    double left = -1.0;
    double right = 1.0;
    double bottom = -1.0;
    double top = 1.0;
    double nearPlane = 1.0;
    double farPlane = 1000.0;
    double aspect = 1.0;
    std::array<double, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    void SetTranslation(double x, double y, double z);
    // Three angles in radians, as the scene graph's transform takes them.
    void SetRotation(double x, double y, double z);
};

// What the document preferences need of a scene-graph camera; the scene-graph camera implements it.
class CztSceneCamera_Itf {
public:
    virtual ~CztSceneCamera_Itf() = default;
    virtual CztCameraValue GetCameraValue() const = 0;
    virtual void SetFrustum(double left, double right, double bottom, double top, double nearPlane,
                            double farPlane) = 0;
    virtual void SetTransformMatrix(const std::array<double, 16>& matrix) = 0;
};

// The view settings a project document keeps of its own: named integers, flags, reals, texts and
// cameras, each in a map of its own. Written as the PREFS element of the document.
class CztDocumentPreferences {
public:
    virtual ~CztDocumentPreferences() = default;

    bool SetInt(const CztString& name, std::int32_t value);
    bool SetBool(const CztString& name, bool value);
    bool SetDouble(const CztString& name, double value);
    bool SetString(const CztString& name, const CztString& value);
    bool SetCamera(const CztString& name, const CztSceneCamera_Itf& camera);
    bool SetCameraValue(const CztString& name, const CztCameraValue& camera);

    // False when the name is absent; the output is then left as it was.
    bool GetInt(const CztString& name, std::int32_t& value) const;
    bool GetBool(const CztString& name, bool& value) const;
    bool GetDouble(const CztString& name, double& value) const;
    bool GetString(const CztString& name, CztString& value) const;
    // Fits the stored camera onto the target: field of view, principal point and transform carry
    // over; near, far and aspect ratio stay the target's.
    bool GetCamera(const CztString& name, CztSceneCamera_Itf& target) const;
    const CztCameraValue* FindCamera(const CztString& name) const;

    bool IsEmpty() const;
    void Clear();

    // The camera from which a camera read from a document starts; the scene graph gives its default.
    void SetDefaultCamera(const CztCameraValue& camera) { m_defaultCamera = camera; }

    bool WriteToDocument(CztmlValueContainer* prefs) const;
    bool ReadFromDocument(const CztmlValueContainer* prefs);

    static bool WriteInt(CztmlValueContainer* element, const CztString& name, std::int32_t value);
    static bool WriteReal(const CztString& name, double value, CztmlValueContainer* element);
    static bool WriteString(CztmlValueContainer* element, const CztString& name, const CztString& value);
    static bool WriteCamera(CztmlValueContainer* element, const CztCameraValue& camera,
                            const CztString& name);

private:
    std::map<CztString, std::int32_t> m_integers;
    std::map<CztString, bool> m_flags;
    std::map<CztString, double> m_reals;
    std::map<CztString, CztString> m_texts;
    std::map<CztString, CztCameraValue> m_cameras;
    CztCameraValue m_defaultCamera;
};
