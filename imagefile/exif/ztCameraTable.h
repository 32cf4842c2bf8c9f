#pragma once

#include "foundation/ztString.h"

#include <span>

// What the camera table holds per EXIF "Model" string.
struct CztCameraSpec {
    double cropFactor = -1.0; // 35 mm equivalent focal length / focal length
    double reserved = 15.0;   // 15.0 in every record; nothing reads it
    bool flag = false;        // false for phones and tablets, whose focal is less trusted
};

// One assignment of the built-in table.
struct ZtCameraAssignment {
    const char16_t* model;
    double cropFactor;
    bool flag;
};

// The process-wide camera table: exact model strings (case and spaces matter) to their records.
// Assigning a model that is present replaces its record.

// Assigns the built-in records in order, so that a later assignment of a model wins; overrides
// read before are lost for the built-in models.
void buildBuiltInCameraTable();
// {cropFactor, 15.0, true}, as a two-field line of "cameradb.txt".
void addCameraTableEntry(const CztString& model, double cropFactor);
void addCameraTableEntryWithFlag(const CztString& model, const CztCameraSpec& entry);
// -1.0 for a model the table lacks.
double cameraCropFactor(const CztString& model);
// {-1.0, 15.0, false} for a model the table lacks.
CztCameraSpec cameraTableEntry(const CztString& model);

// The assignments buildBuiltInCameraTable makes, in order.
std::span<const ZtCameraAssignment> ZtBuiltInCameraAssignments();
