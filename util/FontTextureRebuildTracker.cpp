/*
 * Turns font-rebuild notifications into at most one text refresh per font and frame. Awake claims
 * the shared instance handle, Start subscribes and looks up the refresh routine, and a
 * notification only flags its font's node. LateUpdate then works through the flagged nodes, so
 * several notifications for one font before it cost one refresh.
 */
#include "util/FontTextureRebuildTracker.h"

#include <array>

#include "platform/engine/Format.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

eng::Handle<FontTextureRebuildTracker> FontTextureRebuildTracker::m_Instance;

FontTextureRebuildTracker::FontUpdateNode::FontUpdateNode(eng::Font* font) : m_FontRebuilt(font) {
    Validate();
}

void FontTextureRebuildTracker::FontUpdateNode::Validate() {
    if (!m_FontRebuilt) {
        m_FontTextureRebuilt = false;
        eng::Log::Warning("You need a actual font to validate!");
        return;
    }
    m_FontTextureRebuilt = true;
}

void FontTextureRebuildTracker::Awake() {
    // A tracker whose destroy is waiting for the end of the frame no longer counts: its replacement, made in
    // the same frame, becomes the live one.
    FontTextureRebuildTracker* live = m_Instance.Get();
    // A duplicate leaves m_Instance alone, so its IsLive stays false and the later methods stay
    // idle.
    if (live && live != this && !eng::DestroyRequested(live)) {
        eng::Log::Error("There is only one DynamicFontTextureRebuildTracker instance allowed!");
        eng::Destroy(gameObject());
        return;
    }
    m_Instance = eng::Handle<FontTextureRebuildTracker>(this);
}

void FontTextureRebuildTracker::Start() {
    // A duplicate is destroyed at the end of its first frame: it neither subscribes nor looks anything up.
    if (!IsLive()) return;
    // The listener holds a weak handle instead of a raw this, so a call arriving after destruction
    // finds null; IsLive also silences a tracker that was replaced.
    subscription_ = eng::Font::AddTextureRebuiltListener(
        [self = eng::Handle<FontTextureRebuildTracker>(this)](eng::Font* font) {
            if (FontTextureRebuildTracker* t = self.Get(); t && t->IsLive()) t->OnFontTextureRebuilt(font);
        });
    m_RebuildForFont =
        eng::Reflection::GetMethod("FontUpdateTracker", "RebuildForFont", eng::kStatic | eng::kNonPublic);
    eng::Log::Info(std::string("Get RebuildForFont method is: ") +
                   (m_RebuildForFont ? m_RebuildForFont->ToString() : std::string()));
}

void FontTextureRebuildTracker::LateUpdate() {
    if (!m_RebuildForFont || !IsLive()) return;
    // The size is read again on each turn, so a node appended during a refresh is handled in this
    // same pass.
    for (size_t i = 0; i < m_FontUpdateList.size(); ++i) {
        if (!m_FontUpdateList[i].NeedUpdate()) continue;
        eng::Font* font = m_FontUpdateList[i].font();
        const std::array<eng::Value, 1> args{eng::Value(static_cast<eng::Object*>(font))};
        m_RebuildForFont->Invoke(nullptr, args);
        // The rebuild may have run listeners that added nodes: index again.
        if (!m_FontUpdateList[i].NeedUpdate()) continue;
        // The check above also covers a font destroyed by the refresh, whose pointer must not be
        // used here.
        const eng::Texture2D* texture = font->material()->mainTexture;
        const std::string fontName = font->name();
        const int width = texture ? texture->width() : 0;
        const int height = texture ? texture->height() : 0;
        eng::Log::Info(eng::FormatArgs("Texture of dynamic font \"{0}\" is enlarged to {1}x{2}.", fontName,
                                       width, height));
        // Cleared after the refresh, so a notification for this font raised inside Invoke does not
        // cause another one next frame.
        m_FontUpdateList[i].Invalidate();
    }
}

void FontTextureRebuildTracker::OnDestroy() {
    if (subscription_ != 0) eng::Font::RemoveTextureRebuiltListener(subscription_);
    subscription_ = 0;
}

void FontTextureRebuildTracker::OnFontTextureRebuilt(eng::Font* font) {
    for (FontUpdateNode& node : m_FontUpdateList) {
        // The null test keeps a null argument from matching a node whose font was destroyed, since
        // its font() is null too.
        if (node.font() == font && font != nullptr) {
            node.Validate();
            return;
        }
    }
    m_FontUpdateList.emplace_back(font);
}
