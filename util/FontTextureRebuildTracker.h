// FontTextureRebuildTracker: refreshes the UI texts of dynamic fonts whose texture the engine rebuilt.
//
// One live tracker per process (a scene carries it): a second one logs an error and destroys its own scene
// object, and until it is gone it neither subscribes nor refreshes. A tracker whose destroy is pending (asked
// for in this frame) no longer counts as live: a replacement made in the same frame becomes the live one, and
// the old one stops refreshing. Before its first frame the tracker subscribes to the engine's
// font-texture-rebuilt notification and looks up the UI system's static, non-public per-font rebuild routine
// "RebuildForFont" by name. Each notification marks its font (one node per font, in order of first rebuild,
// kept for the tracker's life); once per frame, after all per-frame updates, every marked font that still
// exists is rebuilt once and the size of its texture is logged. Main thread only.
#pragma once

#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Font.h"
#include "platform/engine/Handle.h"
#include "platform/engine/Reflection.h"

class FontTextureRebuildTracker : public eng::Component {
  public:
    class FontUpdateNode {
      public:
        explicit FontUpdateNode(eng::Font* font);
        // Sets the flag, or clears it with a warning when the font no longer exists.
        void Validate();
        void Invalidate() { m_FontTextureRebuilt = false; }
        bool NeedUpdate() const { return m_FontTextureRebuilt && m_FontRebuilt; }
        eng::Font* font() const { return m_FontRebuilt.Get(); }

      private:
        bool m_FontTextureRebuilt = false;
        eng::Handle<eng::Font> m_FontRebuilt;
    };

    // The live tracker, or nullptr.
    static FontTextureRebuildTracker* Instance() { return m_Instance.Get(); }

    void Awake() override;
    void Start() override;
    void LateUpdate() override;
    void OnDestroy() override;

    void OnFontTextureRebuilt(eng::Font* font);

    const std::vector<FontUpdateNode>& nodes() const { return m_FontUpdateList; }

  private:
    bool IsLive() const { return m_Instance.Get() == this; }

    static eng::Handle<FontTextureRebuildTracker> m_Instance;
    const eng::MethodInfo* m_RebuildForFont = nullptr;
    std::vector<FontUpdateNode> m_FontUpdateList;
    int subscription_ = 0;
};
