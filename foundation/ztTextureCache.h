#pragma once

#include "foundation/ztString.h"

#include <cstdint>
#include <map>

class CztImage;

// What the texture cache needs of the renderer's GL port. The renderer's port implements it, so that
// this layer never depends on GL.
class CztTexturePort_Itf {
public:
    virtual ~CztTexturePort_Itf() = default;
    // True when the name is an OpenGL texture.
    virtual bool IsTexture(std::uint32_t textureName) = 0;
    // Releases one use of a texture: a registered shared texture loses a reference (and is deleted at
    // the last one), any other texture is deleted. False when the name is no texture.
    virtual bool ReleaseTexture(std::uint32_t textureName) = 0;

protected:
    CztTexturePort_Itf() = default;
    CztTexturePort_Itf(const CztTexturePort_Itf&) = default;
    CztTexturePort_Itf& operator=(const CztTexturePort_Itf&) = default;
};

// A record of the GL port's registry of shared textures, keyed by the texture name.
struct CztTextureRecord {
    std::int32_t refCount = 0; // the port deletes the texture when its last user releases it
    CztString file;            // image file the texture was made from, when there is one
    std::int32_t fullSize = 0;
    std::int32_t sizeLimit = 0;
    std::uint32_t textureName = 0;
    double sScale = 0.0;
    double tScale = 0.0;
    bool callerFlag = false;
    CztImage* image = nullptr; // not owned
    std::int32_t wrapMode = -1;
    std::int32_t filter = -1;
    std::int32_t environmentMode = -1;
    std::int32_t byteCount = 0; // added to the port's total when registered
};

// The part of a renderer's texture entry that the cache reads; the renderer derives its entries.
struct CztTextureCacheEntry {
    std::uint32_t textureName = 0;
};

// The renderer's textures under one memory budget. The renderer adds the entries, counts the bytes
// used and owns the entries; the cache can release every texture at once through the GL port. Sizes
// are 64-bit so that budgets of 2048 MB and more hold.
class CztTextureCache {
public:
    using Entries = std::map<std::int64_t, CztTextureCacheEntry*>;

    static constexpr std::int64_t kDefaultBudget = std::int64_t{1} << 30;

    CztTextureCache() = default;
    CztTextureCache(const CztTextureCache&) = delete;
    CztTextureCache& operator=(const CztTextureCache&) = delete;
    // Forgets the entries; their textures are not released.
    ~CztTextureCache() = default;

    void SetBudget(std::int32_t megabytes) { m_nBudget = std::int64_t{megabytes} << 20; }
    std::int64_t GetBudget() const { return m_nBudget; }
    void SetUsed(std::int64_t bytes) { m_nUsed = bytes; }
    std::int64_t GetUsed() const { return m_nUsed; }
    void SetPort(CztTexturePort_Itf* port) { m_pPort = port; }
    CztTexturePort_Itf* GetPort() const { return m_pPort; }
    Entries& GetEntries() { return m_entries; }

    // Releases, in key order, every entry's texture that the port still knows as a texture, then
    // forgets every entry and counts nothing used. Without a port nothing is released.
    bool Flush();

private:
    Entries m_entries;
    CztTexturePort_Itf* m_pPort = nullptr;
    std::int64_t m_nUsed = 0;
    std::int64_t m_nBudget = kDefaultBudget;
};
