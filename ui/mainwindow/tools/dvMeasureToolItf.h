#pragma once

// What the commands ask of the measuring tools, which live in a layer above them.
class CdvRulerTool_Itf {
public:
    virtual ~CdvRulerTool_Itf() = default;
    // 0 pick and edit, 1 new distance ruler, 2 new angle ruler.
    virtual void SetMode(int mode) = 0;
    virtual void SetOwnsRuler(bool owns) = 0;
};

class CdvReferenceTool_Itf {
public:
    virtual ~CdvReferenceTool_Itf() = default;
    // Asks before a defined scale is replaced; false when the user declines.
    virtual bool ConfirmRedefineScale() = 0;
    virtual bool AskReferenceDistance() = 0;
    virtual void ResetReference() = 0;
};
