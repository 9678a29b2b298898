using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using KorEngine;
using KorEngine.EventSystems;

// Helpers over scene objects (native). The walks visit the transform itself first, then its descendants depth
// first, inactive ones included; names compare exactly.
public static class UnityExpand
{
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_FindRecurive(long transform, string name);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern int INTERNAL_FindMultiCount(long transform, string name);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_FindMultiAt(long transform, string name, int index);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetLayerRecurive(long go, int layer);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_DonDestoryOnLoad(long go);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_Reset(long transform);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_GetOrAddNative(long go, string typeName);

    private static long IdOf(KorEngine.Object o) { return ReferenceEquals(o, null) ? 0 : o.m_NativeId; }

    public static Vector3 YZero(Vector3 vec) { return new Vector3(vec.x, 0, vec.z); }

    public static void Reset(Transform transform) { INTERNAL_Reset(IdOf(transform)); }

    public static Transform FindRecurive(Transform transform, string name)
    {
        return Transform.FromId(INTERNAL_FindRecurive(IdOf(transform), name));
    }

    // A new list of every match in walk order; empty when none matches.
    public static List<Transform> FindMultiRecurive(Transform transform, string name)
    {
        var list = new List<Transform>();
        int n = INTERNAL_FindMultiCount(IdOf(transform), name);
        for (int i = 0; i < n; ++i)
        {
            Transform t = Transform.FromId(INTERNAL_FindMultiAt(IdOf(transform), name, i));
            if (t != null) list.Add(t);
        }
        return list;
    }

    public static void SetLayerRecurive(GameObject go, int layer) { INTERNAL_SetLayerRecurive(IdOf(go), layer); }

    public static void DonDestoryOnLoad(GameObject go) { INTERNAL_DonDestoryOnLoad(IdOf(go)); }

    // The object's component of type T, added when it has none: a hot-fix behaviour, or one of the native
    // helper components (UIAdapter, DonDestroy, Framework.PressedBtn, Framework.CollisionPasser,
    // Framework.UIPointEventHelper, Framework.ClientTag, Framework.ClientServerBothTag).
    public static T GetOrAddCmpt<T>(GameObject go) where T : Component
    {
        if (ReferenceEquals(go, null)) return null;
        if (typeof(KorBehaviour).IsAssignableFrom(typeof(T)))
        {
            T found = go.GetComponent<T>();
            return found != null ? found : (T)(Component)go.AddComponent(typeof(T).FullName);
        }
        long id = INTERNAL_GetOrAddNative(go.m_NativeId, typeof(T).FullName);
        return id == 0 ? null : (T)NativeHelperComponents.Wrap(typeof(T), id);
    }
}

internal static class NativeHelperComponents
{
    internal static Component Wrap(Type type, long id)
    {
        if (type == typeof(UIAdapter)) return new UIAdapter(id);
        if (type == typeof(DonDestroy)) return new DonDestroy(id);
        if (type == typeof(Framework.PressedBtn)) return new Framework.PressedBtn(id);
        if (type == typeof(Framework.CollisionPasser)) return new Framework.CollisionPasser(id);
        if (type == typeof(Framework.UIPointEventHelper)) return new Framework.UIPointEventHelper(id);
        if (type == typeof(Framework.ClientTag)) return new Framework.ClientTag(id);
        if (type == typeof(Framework.ClientServerBothTag)) return new Framework.ClientServerBothTag(id);
        throw new ArgumentException(type.FullName + " is not a native helper component");
    }

    // Managed copies of the slots set from this process, by native id (the wrappers are made per lookup).
    private static readonly Dictionary<long, Delegate[]> s_Slots = new Dictionary<long, Delegate[]>();

    internal static Delegate Get(long id, int slot)
    {
        Delegate[] slots;
        return s_Slots.TryGetValue(id, out slots) ? slots[slot] : null;
    }
    internal static void Put(long id, int slot, Delegate value)
    {
        Delegate[] slots;
        if (!s_Slots.TryGetValue(id, out slots)) s_Slots[id] = slots = new Delegate[10];
        slots[slot] = value;
    }
}

// Fits its canvas to the screen's aspect ratio (native); see the engine's UIAdapter.
public sealed class UIAdapter : Component
{
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_GetExpand(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetExpand(long id, bool expand);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_Init(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetDepth(long id, int depth);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetRenderMode(long id, int mode);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetReSolution(long id, ref Vector2 resolution);

    internal UIAdapter(long id) : base(id) { }

    public bool expand { get { return INTERNAL_GetExpand(m_NativeId); } set { INTERNAL_SetExpand(m_NativeId, value); } }
    public void Init() { INTERNAL_Init(m_NativeId); }
    public void SetDepth(int depth) { INTERNAL_SetDepth(m_NativeId, depth); }
    // 0 screen space overlay, 1 screen space camera, 2 world space.
    public void SetRenderMode(int mode) { INTERNAL_SetRenderMode(m_NativeId, mode); }
    public void SetReSolution(Vector2 resolution) { INTERNAL_SetReSolution(m_NativeId, ref resolution); }
}

public sealed class DonDestroy : Component
{
    internal DonDestroy(long id) : base(id) { }
}

namespace Framework
{
    // A press-and-hold button (native): down, up and exit callbacks.
    public sealed class PressedBtn : Component
    {
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetSlot(long id, int slot, Action callback);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_GetButton(long id);

        internal PressedBtn(long id) : base(id) { }

        private Action Slot(int slot) { return (Action)NativeHelperComponents.Get(m_NativeId, slot); }
        private void Slot(int slot, Action value)
        {
            INTERNAL_SetSlot(m_NativeId, slot, value);
            NativeHelperComponents.Put(m_NativeId, slot, value);
        }

        public Action OnBtnPressedDown { get { return Slot(0); } set { Slot(0, value); } }
        public Action OnBtnPressedUp { get { return Slot(1); } set { Slot(1, value); } }
        public Action OnBtnPressedExit { get { return Slot(2); } set { Slot(2, value); } }

        // The button component of the object, or null.
        public Component button
        {
            get { long id = INTERNAL_GetButton(m_NativeId); return id == 0 ? null : new Component(id); }
        }
    }

    // Hands the physics contacts of its object to callbacks (native). No slots for the 2D stay notifications.
    public sealed class CollisionPasser : Component
    {
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetSlot(long id, int slot, Delegate callback);

        internal CollisionPasser(long id) : base(id) { }

        private T Slot<T>(int slot) where T : class { return NativeHelperComponents.Get(m_NativeId, slot) as T; }
        private void Slot(int slot, Delegate value)
        {
            INTERNAL_SetSlot(m_NativeId, slot, value);
            NativeHelperComponents.Put(m_NativeId, slot, value);
        }

        public Action<Collision> OnCollisionEnterCallback { get { return Slot<Action<Collision>>(0); } set { Slot(0, value); } }
        public Action<Collision> OnCollisionExitCallback { get { return Slot<Action<Collision>>(1); } set { Slot(1, value); } }
        public Action<Collision> OnCollisionStayCallback { get { return Slot<Action<Collision>>(2); } set { Slot(2, value); } }
        public Action<Collider> OnTriggerEnterCallback { get { return Slot<Action<Collider>>(3); } set { Slot(3, value); } }
        public Action<Collider> OnTriggerExitCallback { get { return Slot<Action<Collider>>(4); } set { Slot(4, value); } }
        public Action<Collider> OnTriggerStayCallback { get { return Slot<Action<Collider>>(5); } set { Slot(5, value); } }
        public Action<Collision2D> OnCollisionEnter2DCallback { get { return Slot<Action<Collision2D>>(6); } set { Slot(6, value); } }
        public Action<Collision2D> OnCollisionExit2DCallback { get { return Slot<Action<Collision2D>>(7); } set { Slot(7, value); } }
        public Action<Collider2D> OnTriggerEnter2DCallback { get { return Slot<Action<Collider2D>>(8); } set { Slot(8, value); } }
        public Action<Collider2D> OnTriggerExit2DCallback { get { return Slot<Action<Collider2D>>(9); } set { Slot(9, value); } }
    }

    // Hands every pointer notification of its UI element to callbacks (native).
    public sealed class UIPointEventHelper : Component
    {
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetSlot(long id, int slot, Action<PointerEventData> callback);

        internal UIPointEventHelper(long id) : base(id) { }

        private Action<PointerEventData> Slot(int slot) { return NativeHelperComponents.Get(m_NativeId, slot) as Action<PointerEventData>; }
        private void Slot(int slot, Action<PointerEventData> value)
        {
            INTERNAL_SetSlot(m_NativeId, slot, value);
            NativeHelperComponents.Put(m_NativeId, slot, value);
        }

        public Action<PointerEventData> OnPointerEnterCallback { get { return Slot(0); } set { Slot(0, value); } }
        public Action<PointerEventData> OnPointerExitCallback { get { return Slot(1); } set { Slot(1, value); } }
        public Action<PointerEventData> OnPointerClickCallback { get { return Slot(2); } set { Slot(2, value); } }
        public Action<PointerEventData> OnPointerDownCallback { get { return Slot(3); } set { Slot(3, value); } }
        public Action<PointerEventData> OnPointerUpCallback { get { return Slot(4); } set { Slot(4, value); } }
    }

    public sealed class ClientTag : Component
    {
        internal ClientTag(long id) : base(id) { }
    }

    public sealed class ClientServerBothTag : Component
    {
        internal ClientServerBothTag(long id) : base(id) { }
    }
}
