#pragma once

class CztDatabase;

// What the cloud job client needs of the command handler and the open project; the handler
// implements it one layer up.
class CwqProjectServices {
public:
    virtual ~CwqProjectServices() = default;
    // Saves the open project under its current name; whether it was saved.
    virtual bool SaveProject() = 0;
    // The open document; null when there is none.
    virtual CztDatabase* CurrentDatabase() = 0;
};
