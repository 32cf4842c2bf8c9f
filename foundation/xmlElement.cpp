/*
 * Builds, refills and frees the element trees of XML documents, with memory from a pool or from
 * the heap. A CxmlElementPoolScope names the pool for its thread, operator new takes from it and
 * notes it in a header before the element, and operator delete reads that header to decide whether
 * to free. Pool memory goes back only when the pool dies, so its elements must be deleted first.
 * Attributes and text sit in an Extras block made on first use, which Recycle empties but keeps.
 */
#include "foundation/xmlElement.h"

#include "foundation/xmlFormatter.h"

#include "foundation/ztHugePages.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Each element's memory starts with the pool it came from, null for the heap, in a header that
// keeps the heap's alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(void*));

// Per thread, so a pool chosen on one thread leaves allocation on the others unchanged.
thread_local CxmlElementPool* t_pPool = nullptr;

void* AllocateElement(std::size_t size) noexcept {
    if (size > static_cast<std::size_t>(-1) - kHeader) {
        return nullptr;
    }
    CxmlElementPool* pool = t_pPool;
    void* raw = pool != nullptr ? pool->Allocate(size + kHeader) : std::malloc(size + kHeader);
    // A pool that cannot serve the request is not backed up by the heap: the throwing operator new
    // turns this null into bad_alloc, the other passes it on.
    if (raw == nullptr) {
        return nullptr;
    }
    *static_cast<CxmlElementPool**>(raw) = pool;
    return static_cast<char*>(raw) + kHeader;
}

} // namespace

void* CxmlElement::operator new(std::size_t size) {
    void* memory = AllocateElement(size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void* CxmlElement::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateElement(size);
}

void CxmlElement::operator delete(void* memory) noexcept {
    if (memory == nullptr) {
        return;
    }
    // The header decides, not t_pPool, so an element may be deleted after its scope has ended or
    // on another thread.
    void* raw = static_cast<char*>(memory) - kHeader;
    // A pool's elements go back with the pool.
    if (*static_cast<CxmlElementPool**>(raw) == nullptr) {
        std::free(raw);
    }
}

void CxmlElement::operator delete(void* memory, const std::nothrow_t&) noexcept { operator delete(memory); }

CxmlElementPool::~CxmlElementPool() {
    for (void* block : m_blocks) {
        std::free(block);
    }
}

void* CxmlElementPool::Allocate(std::size_t size) noexcept {
    constexpr std::size_t kAlign = alignof(std::max_align_t);
    constexpr std::size_t kLargestBlock = std::size_t{8} << 20;
    // This bound also keeps the rounding below from overflowing.
    if (size > kLargestBlock) {
        return nullptr;
    }
    // Rounds up to the alignment: with 16, a size of 40 becomes (40 + 15) & ~15 = 48, so m_pNext
    // stays aligned for the next request.
    size = (size + kAlign - 1) & ~(kAlign - 1);
    // Both pointers start null, so the first request gets a block too. What is left of the old
    // block is given up.
    if (static_cast<std::size_t>(m_pEnd - m_pNext) < size) {
        try {
            // Reserving before the malloc means the push_back below cannot throw, which would lose
            // the block and break noexcept.
            m_blocks.reserve(m_blocks.size() + 1);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        const std::size_t blockSize = std::max(m_nBlockSize, size);
        void* block = std::malloc(blockSize);
        if (block == nullptr) {
            return nullptr;
        }
        // Filled right away as the document is read.
        ZtAdviseHugePages(block, blockSize);
        m_blocks.push_back(block);
        m_pNext = static_cast<char*>(block);
        m_pEnd = m_pNext + blockSize;
        // Blocks double from 64 KiB up to 8 MiB, so a small document stays cheap and a large one
        // needs few blocks.
        m_nBlockSize = std::min(2 * m_nBlockSize, kLargestBlock);
    }
    void* memory = m_pNext;
    m_pNext += size;
    return memory;
}

// Scopes nest by remembering the pool before them, so they must end in reverse order on the thread
// that made them.
CxmlElementPoolScope::CxmlElementPoolScope(CxmlElementPool* pool) : m_pPrevious(t_pPool) { t_pPool = pool; }

CxmlElementPoolScope::~CxmlElementPoolScope() { t_pPool = m_pPrevious; }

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
        // The element dies at the end of this pass without children, so its destructor's own
        // DeleteChildren has nothing to do and the stack stays flat.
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
    // Shared by elements without text, so that reading never creates an Extras block.
    static const std::u16string kNone;
    return m_extras != nullptr ? m_extras->text : kNone;
}

void CxmlElement::WriteContent(CxmlFormatter& formatter) const {
    formatter.WriteText(ZtXmlEscapeText(GetText()));
}

void CxmlElement::AddText(const std::u16string& text) {
    constexpr int kLineLength = 80;
    // The white space between the elements of an indented document adds nothing.
    if (std::all_of(text.begin(), text.end(),
                    [](char16_t c) { return c == u'\t' || c == u'\n' || c == u' '; })) {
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
            // Stays false until a character has been kept, which drops leading white space.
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
    // Trailing white space is kept as one separator, since the next chunk is appended directly: "a
    // " and then "b" give "a b", not "ab".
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
    // Slots past the count are left over from before a Recycle and are overwritten in place, so an
    // attribute pointer obtained before it then shows the new name and value.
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
        // Only the count is reset; the attribute objects stay for AddAttribute to refill.
        m_extras->count = 0;
        m_extras->text.clear();
    }
}

CxmlAttribute* CxmlElement::AddAttribute(const std::pair<std::u16string, std::u16string>& attribute) {
    return AddAttribute(attribute.first, attribute.second);
}

CxmlAttribute* CxmlElement::GetAttribute(int i) const {
    // Checked against the count, not the vector's size, so leftovers of a recycled element stay
    // hidden.
    return i >= 0 && i < GetAttributeCount() ? m_extras->attributes[static_cast<std::size_t>(i)].get()
                                             : nullptr;
}

void CxmlElement::AddChild(CxmlElement* element) {
    if (element != nullptr) {
        m_children.emplace_back(element);
    }
}

CxmlElement* CxmlElement::GetChild(int i) const {
    return i >= 0 && i < GetChildCount() ? m_children[static_cast<std::size_t>(i)].get() : nullptr;
}

CxmlElementPool& CxmlDocument::ElementPool() {
    if (m_pool == nullptr) {
        m_pool = std::make_unique<CxmlElementPool>();
    }
    return *m_pool;
}

bool CxmlDocument::SetRoot(CxmlElement* element) {
    if (m_root != nullptr) {
        // The caller still owns the element here and must delete it.
        return false;
    }
    m_root.reset(element);
    return true;
}
