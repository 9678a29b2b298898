using System.Runtime.CompilerServices;

namespace KorEngine
{
    public sealed class GameObject : Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern long INTERNAL_Create(string name);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern long INTERNAL_Find(string nameOrPath);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool INTERNAL_GetActiveSelf(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool INTERNAL_GetActiveInHierarchy(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_SetActive(long id, bool active);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern long INTERNAL_GetTransform(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern object INTERNAL_AddComponent(long id, string typeName);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern object INTERNAL_GetComponent(long id, string typeName);

        public GameObject() : this("New Game Object") { }
        public GameObject(string name) : base(INTERNAL_Create(name)) { }
        internal GameObject(long nativeId, bool existing) : base(nativeId) { }

        internal static GameObject FromId(long id) { return id == 0 ? null : new GameObject(id, true); }

        public static GameObject Find(string nameOrPath) { return FromId(INTERNAL_Find(nameOrPath)); }

        public bool activeSelf { get { return INTERNAL_GetActiveSelf(m_NativeId); } }
        public bool activeInHierarchy { get { return INTERNAL_GetActiveInHierarchy(m_NativeId); } }
        public void SetActive(bool value) { INTERNAL_SetActive(m_NativeId, value); }

        public Transform transform { get { return Transform.FromId(INTERNAL_GetTransform(m_NativeId)); } }

        // Adds a hot-fix behaviour by its full type name (a KorBehaviour subclass of a loaded assembly).
        public KorBehaviour AddComponent(string typeName)
        {
            return (KorBehaviour)INTERNAL_AddComponent(m_NativeId, typeName);
        }
        public T AddComponent<T>() where T : KorBehaviour { return (T)AddComponent(typeof(T).FullName); }

        // The first behaviour of that type name (or a subclass), the transform for "KorEngine.Transform", or null.
        public Component GetComponent(string typeName)
        {
            if (typeName == "Transform" || typeName == typeof(Transform).FullName) return transform;
            return (Component)INTERNAL_GetComponent(m_NativeId, typeName);
        }
        public T GetComponent<T>() where T : Component { return GetComponent(typeof(T).FullName) as T; }
    }

    public class Component : Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern long INTERNAL_GetGameObject(long id);

        protected Component() { }
        internal Component(long nativeId) : base(nativeId) { }

        public GameObject gameObject { get { return GameObject.FromId(INTERNAL_GetGameObject(m_NativeId)); } }
        public Transform transform { get { GameObject go = gameObject; return go == null ? null : go.transform; } }

        public Component GetComponent(string typeName) { GameObject go = gameObject; return go == null ? null : go.GetComponent(typeName); }
        public T GetComponent<T>() where T : Component { GameObject go = gameObject; return go == null ? null : go.GetComponent<T>(); }
    }

    // Which vector of a transform an internal call reads or writes (native twin: platform/hotfix/EngineEnums.h).
    internal enum TransformVector { Position = 0, LocalPosition = 1, EulerAngles = 2, LocalEulerAngles = 3, LocalScale = 4 }

    public sealed class Transform : Component
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_GetVector(long id, TransformVector which, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_SetVector(long id, TransformVector which, ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_GetRotation(long id, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_SetRotation(long id, ref Quaternion value);

        private Transform(long nativeId) : base(nativeId) { }
        internal static Transform FromId(long id) { return id == 0 ? null : new Transform(id); }

        private Vector3 Get(TransformVector which) { Vector3 v; INTERNAL_GetVector(m_NativeId, which, out v); return v; }
        private void Set(TransformVector which, Vector3 v) { INTERNAL_SetVector(m_NativeId, which, ref v); }

        public Vector3 position { get { return Get(TransformVector.Position); } set { Set(TransformVector.Position, value); } }
        public Vector3 localPosition { get { return Get(TransformVector.LocalPosition); } set { Set(TransformVector.LocalPosition, value); } }
        public Vector3 eulerAngles { get { return Get(TransformVector.EulerAngles); } set { Set(TransformVector.EulerAngles, value); } }
        public Vector3 localEulerAngles { get { return Get(TransformVector.LocalEulerAngles); } set { Set(TransformVector.LocalEulerAngles, value); } }
        public Vector3 localScale { get { return Get(TransformVector.LocalScale); } set { Set(TransformVector.LocalScale, value); } }
        public Quaternion rotation
        {
            get { Quaternion q; INTERNAL_GetRotation(m_NativeId, out q); return q; }
            set { INTERNAL_SetRotation(m_NativeId, ref value); }
        }
        public void Translate(Vector3 delta) { localPosition = localPosition + delta; }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern long INTERNAL_GetParent(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_SetParent(long id, long parent, bool worldPositionStays);

        // The parent transform, null at the root; setting it keeps the world position (SetParent(p, true)).
        public Transform parent { get { return FromId(INTERNAL_GetParent(m_NativeId)); } set { SetParent(value, true); } }
        // Null detaches. With worldPositionStays the object keeps where it is in the world, else its local values.
        public void SetParent(Transform newParent, bool worldPositionStays)
        {
            INTERNAL_SetParent(m_NativeId, ReferenceEquals(newParent, null) ? 0 : newParent.m_NativeId, worldPositionStays);
        }
        public void SetParent(Transform newParent) { SetParent(newParent, true); }
    }
}
