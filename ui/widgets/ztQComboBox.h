#pragma once

#include "ui/widgets/ztQTWidget.h"

#include <QComboBox>
#include <QVariant>

#include <vector>

// A combo box bound to a data id: its items carry the values stored in the document, its choices
// may come from a second (list) id, and picking an item writes that item's value.
class CztQComboBox : public QComboBox, public CztQTWidget {
    Q_OBJECT
    Q_INTERFACES(CztQTWidget)

public:
    explicit CztQComboBox(QWidget* parent = nullptr);

    void AddItem(int value, const QString& text, const QVariant& data = QVariant());
    virtual void SendValue();
    virtual void ClearItems();
    // The index of the first item with the value; the value itself when none has it, so that boxes
    // filled without values select by index.
    virtual int IndexOfValue(int value) const;
    // True while a reply is being applied; changes made meanwhile are not written.
    bool IsUpdating() const { return m_bUpdating; }

    void UpdateFromSecondValue() override;
    void UpdateFromControl() override;
    bool PrepareCommand() override;
    void RefreshFromData() override;

protected slots:
    void updateDataCoBox(int index);

private:
    void AddNamedValues(const CztDataControl& reply);

    std::vector<int> m_values;
    bool m_bUpdating = true; // an unbound box never writes
};
