#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CxmlFormatter;
class CxmlElementPool;

class CxmlAttribute {
public:
    CxmlAttribute(std::u16string name, std::u16string value)
        : m_name(std::move(name)), m_value(std::move(value)) {}

    const std::u16string& GetName() const { return m_name; }
    const std::u16string& GetValue() const { return m_value; }

private:
    friend class CxmlElement;
    // Reuses the storage of the strings.
    void Assign(std::u16string_view name, std::u16string_view value) {
        m_name.assign(name);
        m_value.assign(value);
    }

    std::u16string m_name;
    std::u16string m_value;
};

// One element of an XML tree: tag, attributes as text in the order added, owned children and text
// content. Readers of typed formats derive one class per tag and write their typed attributes and
// content themselves.
class CxmlElement {
public:
    explicit CxmlElement(std::u16string tag) : m_tag(std::move(tag)) {}
    CxmlElement(const CxmlElement&) = delete;
    CxmlElement& operator=(const CxmlElement&) = delete;
    virtual ~CxmlElement(); // deletes the whole subtree, however deep, without recursion

    // Elements made on a thread while a pool is in use there (CxmlElementPoolScope) take their
    // memory from the pool, which gives it back whole; the others from the heap.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* memory) noexcept;
    static void operator delete(void* memory, const std::nothrow_t&) noexcept;

    // True when the element carries nothing worth writing: the writer skips it with its children.
    virtual bool IsEmpty() const { return false; }
    virtual void WriteAttributes(CxmlFormatter&) const {}
    virtual bool HasText() const { return m_extras != nullptr && !m_extras->text.empty(); }
    // Writes the text escaped, so that it reads back unchanged.
    virtual void WriteContent(CxmlFormatter& formatter) const;
    // Appends the text with its white space normalised: leading white space dropped, each run of
    // tab, line feed and space made one separator, which is a line feed once a line of this chunk
    // has 80 characters.
    virtual void AddText(const std::u16string& text);

    const std::u16string& GetTag() const { return m_tag; }
    const std::u16string& GetText() const;

    CxmlAttribute* AddAttribute(std::u16string_view name, std::u16string_view value);
    CxmlAttribute* AddAttribute(const std::pair<std::u16string, std::u16string>& attribute);
    int GetAttributeCount() const { return m_extras != nullptr ? m_extras->count : 0; }
    // Null when i is out of range.
    CxmlAttribute* GetAttribute(int i) const;

    // Makes the element an empty one of the tag, without attributes, children or text, keeping the
    // storage of its attributes for the next ones: a reader that offers every start tag as an
    // element, and keeps few of them, reuses one instead of allocating each.
    void Recycle(std::u16string_view tag);

    // Takes ownership; null is ignored.
    void AddChild(CxmlElement* element);
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    CxmlElement* GetChild(int i) const;

private:
    // What few elements of a typed document hold, apart, so that the many that hold none stay small.
    struct Extras {
        std::vector<std::unique_ptr<CxmlAttribute>> attributes; // beyond the count: kept for reuse
        int count = 0;
        std::u16string text;
    };

    Extras& TheExtras();

    std::u16string m_tag;
    std::vector<std::unique_ptr<CxmlElement>> m_children;
    std::unique_ptr<Extras> m_extras; // null until an attribute or text is added

    // Deletes the subtree below the element, however deep, without recursion.
    void DeleteChildren();
};

// The memory of one document's elements: a read makes hundreds of thousands of them, which live
// and go together. Blocks grow as they are used and go back to the system with the pool.
class CxmlElementPool {
public:
    CxmlElementPool() = default;
    CxmlElementPool(const CxmlElementPool&) = delete;
    CxmlElementPool& operator=(const CxmlElementPool&) = delete;
    ~CxmlElementPool();

    // Aligned as the heap aligns; null when no memory is left.
    void* Allocate(std::size_t size) noexcept;

private:
    std::vector<void*> m_blocks;
    char* m_pNext = nullptr;
    char* m_pEnd = nullptr;
    std::size_t m_nBlockSize = std::size_t{64} << 10;
};

// While it lives, the elements made on this thread come from the pool (from the heap for null).
class CxmlElementPoolScope {
public:
    explicit CxmlElementPoolScope(CxmlElementPool* pool);
    CxmlElementPoolScope(const CxmlElementPoolScope&) = delete;
    CxmlElementPoolScope& operator=(const CxmlElementPoolScope&) = delete;
    ~CxmlElementPoolScope();

private:
    CxmlElementPool* m_pPrevious;
};

class CxmlDocument {
public:
    // The name is the document type the writer names in a DOCTYPE line; empty for none.
    explicit CxmlDocument(std::u16string name = {}) : m_name(std::move(name)) {}
    CxmlDocument(const CxmlDocument&) = delete;
    CxmlDocument& operator=(const CxmlDocument&) = delete;
    virtual ~CxmlDocument() = default;

    const std::u16string& GetName() const { return m_name; }
    // Takes ownership; false, and nothing taken, when the document has a root already.
    bool SetRoot(CxmlElement* element);
    CxmlElement* GetRoot() const { return m_root.get(); }
    // The pool a reader makes this document's elements from; it goes with the document, after
    // every element.
    CxmlElementPool& ElementPool();

private:
    std::u16string m_name;
    std::unique_ptr<CxmlElementPool> m_pool; // before the root: goes after it
    std::unique_ptr<CxmlElement> m_root;
};
