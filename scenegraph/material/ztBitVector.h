#pragma once

#include <cstdint>
#include <memory>

// A bit set of 32-bit words with a bit count, cleared at construction. Bit i is bit 31 - (i mod 32)
// of word i / 32: each word fills from its most significant bit.
template <typename Word>
class CztBitVector {
public:
    static constexpr int kBitsPerWord = 32;

    explicit CztBitVector(int count = 0) { Allocate(count); }
    CztBitVector(const CztBitVector& other) { *this = other; }
    CztBitVector& operator=(const CztBitVector& other) {
        if (this != &other) {
            Allocate(other.m_nCount);
            for (int i = 0; i < WordCount(); ++i) {
                m_pWords[i] = other.m_pWords[i];
            }
        }
        return *this;
    }
    virtual ~CztBitVector() = default;

    int GetCount() const { return m_nCount; }
    int GetBitsPerWord() const { return m_nBitsPerWord; }
    // A new count clears every bit.
    void Resize(int count) { Allocate(count); }
    bool Get(int i) const {
        return i >= 0 && i < m_nCount && (m_pWords[i / kBitsPerWord] >> Shift(i) & 1u) != 0;
    }
    void Set(int i, bool on) {
        if (i < 0 || i >= m_nCount) {
            return;
        }
        const std::uint32_t bit = 1u << Shift(i);
        m_pWords[i / kBitsPerWord] =
            on ? m_pWords[i / kBitsPerWord] | bit : m_pWords[i / kBitsPerWord] & ~bit;
    }
    std::uint32_t GetWord(int w) const { return w >= 0 && w < WordCount() ? m_pWords[w] : 0u; }
    int WordCount() const { return (m_nCount + kBitsPerWord - 1) / kBitsPerWord; }

private:
    static int Shift(int i) { return kBitsPerWord - 1 - i % kBitsPerWord; }
    void Allocate(int count) {
        m_nCount = count > 0 ? count : 0;
        m_pWords = WordCount() > 0 ? std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(WordCount()))
                                   : nullptr;
    }

    std::unique_ptr<std::uint32_t[]> m_pWords;
    int m_nBitsPerWord = kBitsPerWord;
    int m_nCount = 0;
};
