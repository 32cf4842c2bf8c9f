#pragma once

// The project document stores some enumerated fields of database elements with numeric codes of
// its own. Writer tables map a database code to a document code, reader tables the other way;
// codes a table does not list map to its default.

// Cross-reference part kinds; the writer applies the same permutation (it is its own inverse).
int ZtXrefKindFromDocument(int code);

int ZtDeviceStatusToDocument(int code);
int ZtDeviceStatusFromDocument(int code);
int ZtDeviceLensKindToDocument(int code);
int ZtDeviceLensKindFromDocument(int code);
int ZtLocatorKindToDocument(int code);
// Shot kind to image-plane kind and back.
int ZtShotKindToDocument(int code);
int ZtShotKindFromDocument(int code);
// The three render codes of the panorama render parameters.
int ZtRenderCodeAToDocument(int code);
int ZtRenderCodeAFromDocument(int code);
int ZtRenderCodeBToDocument(int code);
int ZtRenderCodeBFromDocument(int code);
int ZtRenderCodeCToDocument(int code);
int ZtRenderCodeCFromDocument(int code);
int ZtHotSpotLinkToDocument(int code);
int ZtHotSpotLinkFromDocument(int code);
// The hot spot's second code, both ways: 1-5 pass, anything else is 0.
int ZtHotSpotCodeCheck(int code);
