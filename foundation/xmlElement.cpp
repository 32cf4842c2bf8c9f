#include "foundation/xmlElement.h"

#include "foundation/xmlFormatter.h"

#include <algorithm>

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

CxmlElement::Extras& CxmlElement::TheExtras() {
    if (m_extras == nullptr) {
        m_extras = std::make_unique<Extras>();
    }
    return *m_extras;
}

const std::u16string& CxmlElement::GetText() const {
    static const std::u16string kNone;
    return m_extras != nullptr ? m_extras->text : kNone;
}

void CxmlElement::WriteContent(CxmlFormatter& formatter) const {
    formatter.WriteText(ZtXmlEscapeText(GetText()));
}

void CxmlElement::AddText(const std::u16string& text) {
    constexpr int kLineLength = 80;
    // The white space between the elements of an indented document adds nothing.
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u'\t' || c == u'\n' || c == u' '; })) {
        return;
    }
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
    if (!normalised.empty()) {
        TheExtras().text += normalised;
    }
}

CxmlAttribute* CxmlElement::AddAttribute(std::u16string_view name, std::u16string_view value) {
    Extras& extras = TheExtras();
    const auto used = static_cast<std::size_t>(extras.count);
    if (used < extras.attributes.size()) {
        extras.attributes[used]->Assign(name, value);
    } else {
        extras.attributes.push_back(
            std::make_unique<CxmlAttribute>(std::u16string(name), std::u16string(value)));
    }
    ++extras.count;
    return extras.attributes[used].get();
}

void CxmlElement::Recycle(std::u16string_view tag) {
    m_tag.assign(tag);
    DeleteChildren();
    if (m_extras != nullptr) {
        m_extras->count = 0;
        m_extras->text.clear();
    }
}

CxmlAttribute* CxmlElement::AddAttribute(const std::pair<std::u16string, std::u16string>& attribute) {
    return AddAttribute(attribute.first, attribute.second);
}

CxmlAttribute* CxmlElement::GetAttribute(int i) const {
    return i >= 0 && i < GetAttributeCount() ? m_extras->attributes[static_cast<std::size_t>(i)].get() : nullptr;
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
