#include "foundation/xmlElement.h"

#include "foundation/xmlFormatter.h"

CxmlElement::~CxmlElement() { DeleteChildren(); }

void CxmlElement::DeleteChildren() {
    // A tree read from a deeply nested file would overflow the stack if destroyed recursively:
    // descendants are detached and deleted one at a time.
    std::vector<std::unique_ptr<CxmlElement>> pending = std::move(m_children);
    m_children.clear();
    while (!pending.empty()) {
        std::unique_ptr<CxmlElement> element = std::move(pending.back());
        pending.pop_back();
        for (std::unique_ptr<CxmlElement>& child : element->m_children) {
            pending.push_back(std::move(child));
        }
        element->m_children.clear();
    }
}

void CxmlElement::WriteContent(CxmlFormatter& formatter) const {
    formatter.WriteText(ZtXmlEscapeText(m_text));
}

void CxmlElement::AddText(const std::u16string& text) {
    constexpr int kLineLength = 80;
    std::u16string normalised;
    normalised.reserve(text.size());
    int lineCount = 0; // characters emitted since the last line feed of this chunk
    bool keptBefore = false;
    bool pendingSeparator = false;
    const auto emitSeparator = [&] {
        if (lineCount < kLineLength) {
            normalised += u' ';
            ++lineCount;
        } else {
            normalised += u'\n';
            lineCount = 0;
        }
    };
    for (const char16_t c : text) {
        if (c == u'\t' || c == u'\n' || c == u' ') {
            pendingSeparator = keptBefore;
            continue;
        }
        if (pendingSeparator) {
            emitSeparator();
            pendingSeparator = false;
        }
        normalised += c;
        ++lineCount;
        keptBefore = true;
    }
    if (pendingSeparator) {
        emitSeparator();
    }
    m_text += normalised;
}

CxmlAttribute* CxmlElement::AddAttribute(std::u16string_view name, std::u16string_view value) {
    const auto used = static_cast<std::size_t>(m_nAttributes);
    if (used < m_attributes.size()) {
        m_attributes[used]->Assign(name, value);
    } else {
        m_attributes.push_back(std::make_unique<CxmlAttribute>(std::u16string(name), std::u16string(value)));
    }
    ++m_nAttributes;
    return m_attributes[used].get();
}

void CxmlElement::Recycle(std::u16string_view tag) {
    m_tag.assign(tag);
    m_nAttributes = 0;
    DeleteChildren();
    m_text.clear();
}

CxmlAttribute* CxmlElement::AddAttribute(const std::pair<std::u16string, std::u16string>& attribute) {
    return AddAttribute(attribute.first, attribute.second);
}

CxmlAttribute* CxmlElement::GetAttribute(int i) const {
    return i >= 0 && i < GetAttributeCount() ? m_attributes[static_cast<std::size_t>(i)].get() : nullptr;
}

void CxmlElement::AddChild(CxmlElement* element) {
    if (element != nullptr) {
        m_children.emplace_back(element);
    }
}

CxmlElement* CxmlElement::GetChild(int i) const {
    return i >= 0 && i < GetChildCount() ? m_children[static_cast<std::size_t>(i)].get() : nullptr;
}

bool CxmlDocument::SetRoot(CxmlElement* element) {
    if (m_root != nullptr) {
        return false;
    }
    m_root.reset(element);
    return true;
}
