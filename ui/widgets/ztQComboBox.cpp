/*
 * A combo box whose m_values runs parallel to its items, so that the value at an index belongs to
 * the item there. RefreshFromData fills the list, selects the current value and starts listening
 * for picks. While m_bUpdating is set, index changes made by the code itself are not written.
 */
#include "ui/widgets/ztQComboBox.h"

#include <QString>

#include <cstdint>

CztQComboBox::CztQComboBox(QWidget* parent) : QComboBox(parent) {}

void CztQComboBox::AddItem(int value, const QString& text, const QVariant& data) {
    // The value goes in first: the first item added to an empty box becomes current at once, and a
    // listener may then look its value up.
    m_values.push_back(value);
    addItem(QIcon(), text, data);
}

void CztQComboBox::SendValue() { SendCommand(); }

void CztQComboBox::ClearItems() {
    m_values.clear();
    clear();
}

int CztQComboBox::IndexOfValue(int value) const {
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        if (m_values[i] == value) {
            return static_cast<int>(i);
        }
    }
    // With values 10, 20 and 30, asking for 20 gives index 1, while 99 gives 99, which is past the
    // end and leaves the box without a current item.
    return value;
}

void CztQComboBox::updateDataCoBox(int) {
    if (!m_bUpdating) {
        SendCommand();
    }
}

bool CztQComboBox::PrepareCommand() {
    CztDataControl* request = GetControl();
    const int index = currentIndex();
    // No current item, or one filled without a value: there is nothing to write.
    if (request == nullptr || index < 0 || static_cast<std::size_t>(index) >= m_values.size()) {
        return false;
    }
    // The pointer is only a carrier for the number; widening through intptr_t keeps the sign of a
    // negative value.
    request->SetPointer(reinterpret_cast<void*>(static_cast<std::intptr_t>(m_values[index])));
    return true;
}

void CztQComboBox::AddNamedValues(const CztDataControl& reply) {
    for (const auto& [key, text] : reply.GetNamedValues()) {
        AddItem(key, text ? QString::fromStdU16String(text->GetText().Text()) : QString());
    }
}

void CztQComboBox::UpdateFromSecondValue() {
    const CztDataControl* reply = GetControl();
    if (reply == nullptr) {
        return;
    }
    m_bUpdating = true;
    ClearItems();
    if (reply->HasVisible()) {
        setVisible(reply->GetVisible());
    }
    AddNamedValues(*reply);
    m_bUpdating = false;
}

void CztQComboBox::UpdateFromControl() {
    const CztDataControl* reply = GetControl();
    if (reply == nullptr) {
        return;
    }
    m_bUpdating = true;
    if (ApplyServed(this, *reply)) {
        setEnabled(reply->GetEnabled());
        if (isEnabled()) {
            setCurrentIndex(IndexOfValue(reply->GetInt()));
        }
    }
    m_bUpdating = false;
}

void CztQComboBox::RefreshFromData() {
    m_bUpdating = true;
    CztDataControl list;
    Ask(list, GetListId());
    if (list.HasVisible()) {
        setVisible(list.GetVisible());
    }
    if (list.GetUnhandled()) {
        setEnabled(false);
        ClearItems();
    } else {
        // The list must be complete before the value is selected, because IndexOfValue searches
        // the values filled in here.
        ClearItems();
        AddNamedValues(list);
        CztDataControl value;
        Ask(value);
        if (ApplyServed(this, value)) {
            setCurrentIndex(value.GetInt() < 0 ? 0 : IndexOfValue(value.GetInt()));
            setEnabled(value.GetEnabled());
        }
    }
    // Disconnecting first keeps a single connection however often the box is refreshed; otherwise
    // one pick would be written several times.
    disconnect(this, &QComboBox::currentIndexChanged, this, &CztQComboBox::updateDataCoBox);
    connect(this, &QComboBox::currentIndexChanged, this, &CztQComboBox::updateDataCoBox);
    m_bUpdating = false;
}
